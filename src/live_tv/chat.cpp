// The chat page: sending lines, showing deliveries and the pushed online count,
// locking and clearing the display.
#include <cstddef>
#include <string>
#include <string_view>

#include "live_tv/live_tv.h"
#include "platform/config.h"
#include "platform/text.h"
#include "runtime/runtime.h"
#include "runtime/units.h"
#include "ui/date_time.h"

namespace live_tv {
namespace {

// The chat display keeps the newest few megabytes of the conversation (UTF-8).
constexpr std::size_t transcript_limit_bytes = 4 * 1024 * 1024;

// The checks run on the UTF-8 side: "【" at the start or "】" at the end is exactly where the
// GBK bytes A1 BE / A1 BF stand first or last, and a word found here is a whole-character
// match, never one made from the halves of two neighbouring characters.
bool starts_with(std::string_view s, std::string_view head) { return s.substr(0, head.size()) == head; }
bool ends_with(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

bool has_bracket_at_an_end(const std::string& name) { return starts_with(name, "【") || ends_with(name, "】"); }

bool has_refused_word(const std::string& message) {
  for (const char* word : {"你妈", "日你", "干你"})
    if (message.find(word) != std::string::npos) return true;
  return false;
}

// One chat line on the wire: no framing beyond the text itself.
std::string chat_message_bytes(const std::string& name, const std::string& message, const std::string& time) {
  return platform::gbk_from_utf8(name + "：" + message + "\r\n发送时间：" + time + "\r\n");
}

// A delivery's text: decoded on the reader thread when the program set its decoder.
std::string delivery_text(rt::Event& e) { return e.data_as_text ? std::move(e.text) : platform::reply_text(e.data); }

}  // namespace

void send_chat_message(rt::Event& e) {
  rt::Window& w = *e.window;
  rt::Unit& nickname = w.unit("交流角色名2");
  if (has_bracket_at_an_end(nickname.text())) {
    rt::message_box("您的角色名中不能包含【】！", rt::MB_OK, "名称错误");
    // The new name is taken as it comes back, brackets or not.
    nickname.set_text(rt::input_box("请重新输入您的角色名称！", "名称错误", "在这里重新输入您的名称").value_or(""));
  }
  const std::string message = w.unit("交流发送显示框").text();
  if (has_refused_word(message)) {
    rt::message_box("请不要发送带脏话的信息！", rt::MB_OK, "错误");
    return;
  }
  const std::string name = nickname.text();
  if (name.empty()) {
    rt::message_box("您的角色名不能为空，请正确填写您的角色名！", rt::MB_ICONERROR, "名称错误");
    return;
  }
  // A connection that never opened or that the server closed drops the line silently.
  rt::tcp_send(w.unit("交流客户1"), chat_message_bytes(name, message, ui::date_time_text()));
}

void append_received_chat_text(rt::Event& e) {
  rt::Unit& display = e.window->unit("交流显示");
  // In place: the transcript grows by the delivery, never copied whole.
  std::string text = delivery_text(e);
  text += "\r\n";
  display.append_text(text);
  // A server that never stops would otherwise fill the memory: the oldest lines go.
  display.cap_text(transcript_limit_bytes);
}

void show_online_count(rt::Event& e) { e.window->unit("在线标签").set_text("当前在线：" + delivery_text(e) + "人"); }

void clear_chat_display(rt::Event& e) { e.window->unit("交流显示").set_text(""); }

// The two buttons lie on each other and act as one toggle; arriving text is still appended.
void lock_chat_display(rt::Event& e) {
  rt::Window& w = *e.window;
  w.unit("交流显示").set_enabled(false);
  w.unit("超级按钮12").set_visible(false);
  w.unit("超级按钮13").set_visible(true);
}

void unlock_chat_display(rt::Event& e) {
  rt::Window& w = *e.window;
  w.unit("交流显示").set_enabled(true);
  w.unit("超级按钮12").set_visible(true);
  w.unit("超级按钮13").set_visible(false);
}

void open_official_site_from_chat(rt::Event&) { rt::backend().open_url(platform::setting("product_site_root")); }

void register_chat_routines() {
  rt::register_routines({
      {"send_chat_message", send_chat_message},
      {"append_received_chat_text", append_received_chat_text},
      {"show_online_count", show_online_count},
      {"clear_chat_display", clear_chat_display},
      {"lock_chat_display", lock_chat_display},
      {"unlock_chat_display", unlock_chat_display},
      {"open_official_site_from_chat", open_official_site_from_chat},
  });
}

}  // namespace live_tv
