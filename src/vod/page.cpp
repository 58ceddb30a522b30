#include "vod/page.h"

#include "platform/text.h"

namespace vod {

std::string vod_page_template(std::string_view vendor_page) {
  std::string t;
  t += "<html>\r\n";
  t += "<head>\r\n";
  t += "<title>{标题}</title>\r\n";
  t += "</head>\r\n";
  t += "\r\n";
  t += "<BODY onselectstart=\"return false\" \r\n";
  t += "onkeydown=onKeyDown() ondragstart=\"return false\" bottomMargin=10 bgColor=black topMargin=10 "
       "marginheight=\"0\" marginwidth=\"0\">\r\n";
  t += std::string(7, ' ');
  t += "<object classid=\"clsid:";
  t += player_class_id;
  t += "\" width=\"100%\" height=\"100%\" id=\"QvodPlayer\" name=\"QvodPlayer\" "
       "onError=if(window.confirm('请您先安装Qvod播放器...才可以享受一边高速播放一边下载的快感哦...'))"
       "{window.open('";
  t += vendor_page;
  t += "')}else{self.location}>\r\n";
  t += std::string(10, ' ') + "<PARAM NAME='URL' VALUE='{地址}'>\r\n";
  t += std::string(10, ' ') + "<PARAM NAME='Autoplay' VALUE='1'>\r\n";
  t += std::string(8, ' ') + "</object>\r\n";
  t += "</BODY></HTML>";
  return t;
}

std::string html_attribute_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '\'':
        out += "&#39;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string vod_page_bytes(std::string_view template_utf8, std::string_view address) {
  constexpr std::string_view placeholder = "{地址}";
  const std::string value = html_attribute_escape(address);
  std::string page;
  size_t from = 0;
  for (size_t at; (at = template_utf8.find(placeholder, from)) != std::string_view::npos;
       from = at + placeholder.size()) {
    page.append(template_utf8.substr(from, at - from));
    page += value;
  }
  page.append(template_utf8.substr(from));
  return platform::gbk_page_from_utf8(page);
}

}  // namespace vod
