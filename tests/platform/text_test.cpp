#include "platform/text.h"

#include <gtest/gtest.h>

#include <string>

using namespace platform;

struct EncodeCase {
  const char* value;  // UTF-8
  const char* encoded;
};

TEST(PercentEncode, ValuesAreEncodedFromTheirGbkBytes) {
  const EncodeCase cases[] = {
      {"&", "%26"},
      {"=", "%3D"},
      {"%", "%25"},
      {"+", "%2B"},
      {" ", "%20"},
      {"张三", "%D5%C5%C8%FD"},
      {"a b&c=d", "a%20b%26c%3Dd"},
      {"AZaz09-._~", "AZaz09-._~"},
      {"/?#", "%2F%3F%23"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(percent_encode(c.value), c.encoded) << "value: " << c.value;
}

TEST(PercentEncode, HexDigitsAreUpperCase) {
  EXPECT_EQ(percent_encode_bytes("\xAB\xCD\xEF\x0A"), "%AB%CD%EF%0A");
  EXPECT_EQ(percent_encode_bytes(std::string("\0", 1)), "%00");
}

TEST(ReplyText, CutAtFirstNulAndDecodedFromGbk) {
  // "前" NUL "后" in GBK
  Bytes b = {0xC7, 0xB0, 0x00, 0xBA, 0xF3};
  EXPECT_EQ(reply_text(b), "前");
  EXPECT_EQ(reply_text(Bytes{}), "");
  EXPECT_EQ(reply_text(Bytes{0x00, 'a'}), "");
  EXPECT_EQ(reply_text(std::string_view("\xD5\xC5\xC8\xFD" "ok")), "张三ok");
}

TEST(ReplyText, InvalidGbkBecomesReplacementCharacter) {
  // A lead byte with nothing after it: the text before it survives.
  EXPECT_EQ(reply_text(std::string_view("ab\xC7")), "ab\xEF\xBF\xBD");
}

TEST(TextConversion, RoundTripsThroughGbk) {
  const std::string s = "[xingxi] 版本=真 ~";
  EXPECT_EQ(utf8_from_gbk(gbk_from_utf8(s)), s);
  EXPECT_EQ(gbk_from_utf8("真"), "\xD5\xE6");
}

TEST(LeadingNumber, NumberAtStartOfText) {
  struct Case {
    const char* text;
    double value;
  };
  const Case cases[] = {
      {"1.8", 1.8}, {"  1.7abc", 1.7}, {"", 0},    {"abc", 0},        {"1.7.1", 1.7},
      {"2", 2},     {"-1.5", -1.5},    {".5", 0.5}, {"inf", 0},       {"0x10", 0},
      {".", 0},          {"  ", 0},   {"1.7\r\n", 1.7},
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(leading_number(c.text), c.value) << "text: '" << c.text << "'";
}

TEST(TrimAndUpper, AsciiOnly) {
  EXPECT_EQ(trim_blanks("  a b  "), "a b");
  EXPECT_EQ(trim_blanks("   "), "");
  EXPECT_EQ(trim_blanks("\ta\t"), "\ta\t");  // only blanks are trimmed
  EXPECT_EQ(ascii_upper("[xingXi]张"), "[XINGXI]张");
}
