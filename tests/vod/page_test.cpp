// The film page written for a play address: the template line for line, and
// the address reaching the player's URL parameter as an attribute value.
#include <gtest/gtest.h>

#include <string>

#include "platform/text.h"
#include "vod/page.h"

namespace {

// The page as a browser gets it: CR LF between the lines, none at the end.
std::string lines(std::initializer_list<std::string> ls) {
  std::string s;
  for (const std::string& l : ls) s += l + "\r\n";
  return s.substr(0, s.size() - 2);
}

std::string expected_page(const std::string& vendor, const std::string& value) {
  return lines({
      "<html>",
      "<head>",
      "<title>{\xB1\xEA\xCC\xE2}</title>",  // "{标题}" in GBK, left as it is
      "</head>",
      "",
      "<BODY onselectstart=\"return false\" ",
      "onkeydown=onKeyDown() ondragstart=\"return false\" bottomMargin=10 bgColor=black topMargin=10 "
      "marginheight=\"0\" marginwidth=\"0\">",
      "       <object classid=\"clsid:F3D0D36F-23F8-4682-A195-74C92B03D4AF\" width=\"100%\" "
      "height=\"100%\" id=\"QvodPlayer\" name=\"QvodPlayer\" onError=if(window.confirm('"
      "\xC7\xEB\xC4\xFA\xCF\xC8\xB0\xB2\xD7\xB0Qvod\xB2\xA5\xB7\xC5\xC6\xF7..."   // 请您先安装Qvod播放器...
      "\xB2\xC5\xBF\xC9\xD2\xD4\xCF\xED\xCA\xDC\xD2\xBB\xB1\xDF\xB8\xDF\xCB\xD9"  // 才可以享受一边高速
      "\xB2\xA5\xB7\xC5\xD2\xBB\xB1\xDF\xCF\xC2\xD4\xD8\xB5\xC4\xBF\xEC\xB8\xD0"  // 播放一边下载的快感
      "\xC5\xB6...')){window.open('" +
          vendor + "')}else{self.location}>",  // 哦...
      "          <PARAM NAME='URL' VALUE='" + value + "'>",
      "          <PARAM NAME='Autoplay' VALUE='1'>",
      "        </object>",
      "</BODY></HTML>",
  });
}

TEST(VodPage, TemplateAndPageByteForByte) {
  // 599 bytes of fixed text; with a 32-byte vendor address it is the 631 bytes
  // of the stored page.
  const std::string vendor = "http://www.example.com/qvod.html";
  ASSERT_EQ(vendor.size(), 32u);
  const std::string tmpl = vod::vod_page_template(vendor);
  EXPECT_EQ(platform::gbk_from_utf8(tmpl).size(), 631u);
  EXPECT_EQ(tmpl.find("{地址}"), tmpl.rfind("{地址}")) << "one placeholder in the template";

  struct Case {
    std::string address;
    std::string value;  // as the URL parameter carries it, GBK
  } cases[] = {
      {"qvod://a.example/1/part1.rmvb", "qvod://a.example/1/part1.rmvb"},
      {"http://h/x?a=1&b='2'", "http://h/x?a=1&amp;b=&#39;2&#39;"},
      {"<\"q\">&amp;", "&lt;&quot;q&quot;&gt;&amp;amp;"},
      {"http://h/电影/第1集.rmvb",
       "http://h/\xB5\xE7\xD3\xB0/\xB5\xDA"
       "1\xBC\xAF.rmvb"},
      // Characters that GBK cannot hold go as references; the page stays GBK.
      {"http://h/🎬/𠀀?t=一", "http://h/&#127916;/&#131072;?t=\xD2\xBB"},
      {"", ""},
      // An address holding the placeholder is not replaced again.
      {"{地址}", "{\xB5\xD8\xD6\xB7}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    EXPECT_EQ(vod::vod_page_bytes(tmpl, c.address), expected_page(vendor, c.value));
  }
}

TEST(VodPage, EveryPlaceholderReplacedAndNothingElse) {
  EXPECT_EQ(vod::vod_page_bytes("{地址}-{地址}{地址}", "a'b"), "a&#39;b-a&#39;ba&#39;b");
  EXPECT_EQ(vod::vod_page_bytes("{地址 {地址 }", "x"), "{\xB5\xD8\xD6\xB7 {\xB5\xD8\xD6\xB7 }")
      << "only the whole placeholder";
  EXPECT_EQ(vod::vod_page_bytes("no placeholder {标题}", "x"), "no placeholder {\xB1\xEA\xCC\xE2}");
}

}  // namespace
