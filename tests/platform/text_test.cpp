#include "platform/text.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <random>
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
  EXPECT_EQ(reply_text(std::string_view("\xD5\xC5\xC8\xFD"
                                        "ok")),
            "张三ok");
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
      {"1.8", 1.8}, {"  1.7abc", 1.7}, {"", 0},     {"abc", 0}, {"1.7.1", 1.7}, {"2", 2},         {"-1.5", -1.5},
      {".5", 0.5},  {"inf", 0},        {"0x10", 0}, {".", 0},   {"  ", 0},      {"1.7\r\n", 1.7},
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(leading_number(c.text), c.value) << "text: '" << c.text << "'";
}

TEST(TrimAndUpper, AsciiOnly) {
  EXPECT_EQ(trim_blanks("  a b  "), "a b");
  EXPECT_EQ(trim_blanks("   "), "");
  EXPECT_EQ(trim_blanks("\ta\t"), "\ta\t");  // only blanks are trimmed
  EXPECT_EQ(ascii_upper("[xingXi]张"), "[XINGXI]张");
}

// iconv as the reference: one replacement character for each byte it refuses.
std::string iconv_utf8_from_gbk(const std::string& in) {
  iconv_t cd = iconv_open("UTF-8", "GB18030");
  std::string out;
  char* src = const_cast<char*>(in.data());
  size_t left = in.size();
  while (left > 0) {
    char buf[8];
    char* dst = buf;
    size_t room = sizeof buf;
    size_t r = iconv(cd, &src, &left, &dst, &room);
    out.append(buf, static_cast<size_t>(dst - buf));
    if (r == static_cast<size_t>(-1) && errno != E2BIG) {
      out += "\xEF\xBF\xBD";
      ++src;
      --left;
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
  }
  iconv_close(cd);
  return out;
}

TEST(TextConversion, ReadsEveryByteAsIconvDoes) {
  std::mt19937 random(7);
  // Random bytes, bytes biased to lead and trail ranges (four-byte codes included),
  // and text: each cut anywhere, as deliveries are.
  std::string noise, biased;
  for (int i = 0; i < 200000; ++i) noise += static_cast<char>(random() & 0xFF);
  const unsigned char picks[] = {0x81, 0x82, 0xA1, 0xD5, 0xFE, 0x30, 0x39, 0x40, 0x7F, 0x80, 0xFF, 0x00, 'a', 0xE3};
  for (int i = 0; i < 200000; ++i) biased += static_cast<char>(picks[random() % sizeof picks]);
  std::string text;
  for (int i = 0; i < 2000; ++i) text += gbk_from_utf8("用户" + std::to_string(i) + "：大家好 € 𠀀 ⅷ\r\n");
  // Every two bytes alone: a line break is never part of a code, so each pair reads as if by itself.
  std::string pairs;
  for (unsigned pair = 0; pair < 65536; ++pair) {
    pairs += static_cast<char>(pair >> 8);
    pairs += static_cast<char>(pair & 0xFF);
    pairs += '\n';
  }
  EXPECT_EQ(utf8_from_gbk(pairs), iconv_utf8_from_gbk(pairs));
  // Short pieces, and pieces that end inside a code, across the eight-byte steps of ASCII.
  const std::string mixed = gbk_from_utf8("ab用户12345678：大家好𠀀xyz€") + "\x81\x30\x81" + "\xA1";
  for (size_t from = 0; from < 12; ++from)
    for (size_t length = 0; from + length <= mixed.size(); ++length) {
      const std::string piece = mixed.substr(from, length);
      ASSERT_EQ(utf8_from_gbk(piece), iconv_utf8_from_gbk(piece)) << "from " << from << " length " << length;
    }
  for (const std::string* s : {&noise, &biased, &text}) {
    EXPECT_EQ(utf8_from_gbk(*s), iconv_utf8_from_gbk(*s));
    for (size_t cut : {size_t{1}, size_t{7}, s->size() / 3}) {
      const std::string piece = s->substr(cut, 65536);
      EXPECT_EQ(utf8_from_gbk(piece), iconv_utf8_from_gbk(piece)) << "cut at " << cut;
    }
  }
  // Texts far larger than any buffer convert whole, both ways.
  std::string big;
  while (big.size() < 3'000'000) big += "大家好，今天的节目很好看 line\r\n";
  EXPECT_EQ(utf8_from_gbk(gbk_from_utf8(big)), big);
}
