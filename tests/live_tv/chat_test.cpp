// The chat page in whole program runs: the bytes on the wire, what deliveries show,
// the send checks and their order, lock and clear, the pushed count, a server that is
// down, goes away or never reads, and a flood of deliveries.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <thread>

#include "live_tv/live_tv.h"
#include "platform/text.h"
#include "standin/chat_server.h"
#include "tests/support/program_fixture.h"
#include "ui/date_time.h"

namespace {

using namespace std::chrono_literals;
using standin::ChatPort;
using testing_support::ProgramTest;

std::string gbk(const std::string& utf8) { return platform::gbk_from_utf8(utf8); }

class ChatTest : public ProgramTest {
 protected:
  void TearDown() override {
    ProgramTest::TearDown();
    chat.stop();
  }

  // Signs in as "abc" with the chat server listening on an address of the test's own,
  // or, without it, at an address where every chat port refuses.
  void open_main(bool with_server = true) {
    if (with_server)
      platform::set_setting("chat_host",
                            testing_support::on_free_loopback([&](const std::string& a) { chat.start(a); }));
    start_program();
    sign_in("abc", "secret", false);
    ASSERT_NE(d().window("main_window"), nullptr);
    if (with_server) {
      ASSERT_TRUE(chat.wait_for_connections(ChatPort::online, 1, 3s));
    }
    ASSERT_TRUE(d().select_tab("main_window", "高级选择夹1", 1));  // the chat page
  }

  // Units are read on the GUI thread: deliveries may be writing them meanwhile.
  std::string text_of(const std::string& unit) {
    std::string t;
    d().gui([&] { t = d().unit("main_window", unit).text(); });
    return t;
  }
  bool flag_of(const std::string& unit, const std::string& prop) {
    bool f = false;
    d().gui([&] { f = d().unit("main_window", unit).flag(prop); });
    return f;
  }
  void set_nickname(const std::string& name) {
    d().gui([&] { d().unit("main_window", "交流角色名2").set_text(name); });
  }
  bool display_becomes(const std::string& expected) {
    return d().wait_until([&] { return d().unit("main_window", "交流显示").text() == expected; });
  }
  void write(const std::string& message) { ASSERT_TRUE(d().type("main_window", "交流发送显示框", message)); }
  void press_send() { ASSERT_TRUE(d().click("main_window", "发送")); }
  std::string sent() { return chat.received(ChatPort::chat); }

  // Sends what the input box holds and returns the one line the server got for it.
  std::string send_and_receive(const std::string& name, const std::string& message, std::string& earliest,
                               std::string& latest) {
    const size_t before = sent().size();
    const size_t size = gbk(name + "：" + message + "\r\n发送时间：").size() + 19 + 2;
    earliest = ui::date_time_text();
    press_send();
    latest = ui::date_time_text();
    EXPECT_TRUE(chat.wait_for_received(ChatPort::chat, before + size, 3s));
    std::this_thread::sleep_for(50ms);  // nothing more may follow
    return sent().substr(before);
  }

  // A chat line exactly: name, "：", message, the time head, a time of the send, CR LF.
  void expect_chat_line(const std::string& bytes, const std::string& name, const std::string& message,
                        const std::string& earliest, const std::string& latest) {
    const std::string head = gbk(name + "：" + message + "\r\n发送时间：");
    ASSERT_EQ(bytes.size(), head.size() + 19 + 2) << bytes;
    EXPECT_EQ(bytes.substr(0, head.size()), head);
    const std::string time = bytes.substr(head.size(), 19);
    EXPECT_TRUE(std::regex_match(time, std::regex(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2})"))) << time;
    EXPECT_LE(earliest, time);
    EXPECT_LE(time, latest);
    EXPECT_EQ(bytes.substr(bytes.size() - 2), "\r\n");
  }

  standin::ChatServer chat;
};

TEST_F(ChatTest, AccountNameAndChatLinesAreExactlyTheBytesOnTheWire) {
  open_main();
  ASSERT_TRUE(chat.wait_for_received(ChatPort::name, 3, 3s));
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(chat.received(ChatPort::name), "abc");
  EXPECT_EQ(chat.names_received(), std::vector<std::string>{"abc"});
  EXPECT_EQ(text_of("交流角色名2"), "abc");

  // The message goes as typed, line breaks and all; the input keeps it.
  const std::string message = "你好 world\r\n第二行";
  write(message);
  std::string earliest, latest;
  const std::string first = send_and_receive("abc", message, earliest, latest);
  expect_chat_line(first, "abc", message, earliest, latest);
  EXPECT_EQ(text_of("交流发送显示框"), message);
  // The display shows the line once: as the server relays it, nothing locally.
  EXPECT_TRUE(display_becomes(platform::utf8_from_gbk(first) + "\r\n"));

  write("");
  const std::string empty = send_and_receive("abc", "", earliest, latest);
  expect_chat_line(empty, "abc", "", earliest, latest);
  EXPECT_TRUE(d().messages().empty());
  EXPECT_EQ(chat.received(ChatPort::online), "");
  EXPECT_EQ(chat.received(ChatPort::warn), "");
}

TEST_F(ChatTest, DeliveriesAreCutAtNulAndEachEndsItsOwnLine) {
  open_main();
  chat.send_raw_to_chat_clients(std::string("abc\0def", 7));
  EXPECT_TRUE(display_becomes("abc\r\n"));
  // One line in two deliveries: two lines, GBK read as it comes.
  chat.send_raw_to_chat_clients(gbk("大家"));
  EXPECT_TRUE(display_becomes("abc\r\n大家\r\n"));
  chat.send_raw_to_chat_clients(gbk("好！\r\n"));
  EXPECT_TRUE(display_becomes("abc\r\n大家\r\n好！\r\n\r\n"));
  // A delivery that is only a NUL adds an empty line.
  chat.send_raw_to_chat_clients(std::string("\0x", 2));
  EXPECT_TRUE(display_becomes("abc\r\n大家\r\n好！\r\n\r\n\r\n"));
}

TEST_F(ChatTest, RefusedWordsAnywhereStopTheSendWithOneMessage) {
  open_main();
  for (const char* message : {"今天我们干你们的活", "你妈", "说日你", "干你\r\n"}) {
    d().clear_effects();
    write(message);
    d().script_message_answer(rt::IDOK);
    press_send();
    auto m = d().messages();
    ASSERT_EQ(m.size(), 1u) << message;
    EXPECT_EQ(m[0].text, "请不要发送带脏话的信息！");
    EXPECT_EQ(m[0].flags, 0);
    EXPECT_EQ(m[0].title, "错误");
  }
  // The words apart are no word; and the refusals above sent nothing at all.
  d().clear_effects();
  write("干 你");
  std::string earliest, latest;
  expect_chat_line(send_and_receive("abc", "干 你", earliest, latest), "abc", "干 你", earliest, latest);
  EXPECT_TRUE(d().messages().empty());
  EXPECT_EQ(sent().size(), gbk("abc：干 你\r\n发送时间：").size() + 21);

  // The refusal comes before the empty-name check.
  set_nickname("");
  d().clear_effects();
  write("你妈");
  d().script_message_answer(rt::IDOK);
  press_send();
  ASSERT_EQ(d().messages().size(), 1u);
  EXPECT_EQ(d().messages()[0].text, "请不要发送带脏话的信息！");
}

TEST_F(ChatTest, NicknameWithBracketAtAnEndIsRenamedOnceAndTheChecksKeepTheirOrder) {
  struct Case {
    const char* nickname;
    bool refused;
    std::optional<std::string> rename;  // the box's answer; nullopt = cancel
    const char* sent_as;                // nullptr: nothing is sent (empty name)
  } cases[] = {
      {"【abc", true, "new1", "new1"},
      {"abc】", true, "new2", "new2"},
      {"【x】", true, "new3", "new3"},
      {"a【b】c", false, std::nullopt, "a【b】c"},
      {"】abc【", false, std::nullopt, "】abc【"},
      {"【x", true, "【again】", "【again】"},  // the new name is not tested again
      {"x】", true, std::nullopt, nullptr},
      {"x】", true, "", nullptr},
  };
  open_main();
  write("hi");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.nickname);
    set_nickname(c.nickname);
    d().clear_effects();
    d().script_message_answer(rt::IDOK);
    d().script_message_answer(rt::IDOK);
    if (c.refused) d().script_input_answer(c.rename);
    const size_t before = sent().size();
    std::string earliest = ui::date_time_text();
    press_send();
    std::string latest = ui::date_time_text();

    auto m = d().messages();
    auto in = d().inputs();
    size_t next = 0;
    if (c.refused) {
      ASSERT_GE(m.size(), 1u);
      EXPECT_EQ(m[0].text, "您的角色名中不能包含【】！");
      EXPECT_EQ(m[0].flags, 0);
      EXPECT_EQ(m[0].title, "名称错误");
      ASSERT_EQ(in.size(), 1u);
      EXPECT_EQ(in[0].prompt, "请重新输入您的角色名称！");
      EXPECT_EQ(in[0].title, "名称错误");
      EXPECT_EQ(in[0].initial, "在这里重新输入您的名称");
      EXPECT_EQ(text_of("交流角色名2"), c.rename.value_or(""));
      next = 1;
    } else {
      EXPECT_TRUE(in.empty());
    }
    if (c.sent_as) {
      EXPECT_EQ(m.size(), next);
      const size_t size = gbk(std::string(c.sent_as) + "：hi\r\n发送时间：").size() + 21;
      ASSERT_TRUE(chat.wait_for_received(ChatPort::chat, before + size, 3s));
      expect_chat_line(sent().substr(before), c.sent_as, "hi", earliest, latest);
    } else {
      ASSERT_EQ(m.size(), next + 1);
      EXPECT_EQ(m[next].text, "您的角色名不能为空，请正确填写您的角色名！");
      EXPECT_EQ(m[next].flags, 16);
      EXPECT_EQ(m[next].title, "名称错误");
      std::this_thread::sleep_for(50ms);
      EXPECT_EQ(sent().size(), before);
    }
  }

  // Bracket test, rename, then the word test: the rename stays although nothing is sent.
  set_nickname("【abc");
  write("干你");
  d().clear_effects();
  d().script_message_answer(rt::IDOK);
  d().script_message_answer(rt::IDOK);
  d().script_input_answer("renamed");
  const size_t before = sent().size();
  press_send();
  auto m = d().messages();
  ASSERT_EQ(m.size(), 2u);
  EXPECT_EQ(m[0].text, "您的角色名中不能包含【】！");
  EXPECT_EQ(m[1].text, "请不要发送带脏话的信息！");
  EXPECT_EQ(text_of("交流角色名2"), "renamed");
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(sent().size(), before);
}

TEST_F(ChatTest, LockClearOnlineCountSiteAndAServerThatCloses) {
  open_main();
  ASSERT_TRUE(d().click("main_window", "超级按钮12"));
  EXPECT_FALSE(flag_of("交流显示", "enabled"));
  EXPECT_FALSE(flag_of("超级按钮12", "visible"));
  EXPECT_TRUE(flag_of("超级按钮13", "visible"));
  EXPECT_FALSE(d().click("main_window", "超级按钮12"));  // hidden under its twin

  chat.send_raw_to_chat_clients("one");
  EXPECT_TRUE(display_becomes("one\r\n"));
  ASSERT_TRUE(d().click("main_window", "超级按钮9"));
  EXPECT_EQ(text_of("交流显示"), "");
  chat.send_raw_to_chat_clients("two");
  EXPECT_TRUE(display_becomes("two\r\n"));
  EXPECT_FALSE(flag_of("交流显示", "enabled"));

  ASSERT_TRUE(d().click("main_window", "超级按钮13"));
  EXPECT_TRUE(flag_of("交流显示", "enabled"));
  EXPECT_TRUE(flag_of("超级按钮12", "visible"));
  EXPECT_FALSE(flag_of("超级按钮13", "visible"));
  ASSERT_TRUE(d().click("main_window", "超级按钮9"));  // clear works unlocked too
  EXPECT_EQ(text_of("交流显示"), "");

  // Each push replaces the hidden label's caption; text after a NUL is dropped.
  chat.push_online_count("37");
  EXPECT_TRUE(d().wait_until([&] { return d().unit("main_window", "在线标签").text() == "当前在线：37人"; }));
  chat.push_online_count(std::string("1024\0xx", 7));
  EXPECT_TRUE(d().wait_until([&] { return d().unit("main_window", "在线标签").text() == "当前在线：1024人"; }));
  EXPECT_FALSE(flag_of("在线标签", "visible"));
  EXPECT_EQ(text_of("在线标签1"), "111");

  ASSERT_TRUE(d().click("main_window", "超级按钮10"));
  EXPECT_EQ(d().opened_urls(), std::vector<std::string>{platform::setting("product_site_root")});

  // The server goes away: sends are silent, nothing more arrives, nothing reconnects.
  chat.close_all();
  std::this_thread::sleep_for(100ms);
  d().clear_effects();
  write("hello");
  for (int i = 0; i < 3; ++i) press_send();
  chat.send_raw_to_chat_clients("lost");
  std::this_thread::sleep_for(100ms);
  d().advance(1000);
  EXPECT_TRUE(d().messages().empty());
  EXPECT_EQ(text_of("交流显示"), "");
  EXPECT_EQ(sent(), "");
  EXPECT_EQ(chat.accepted(ChatPort::chat), 1);
  EXPECT_FALSE(d().ended());
}

TEST_F(ChatTest, ServerDownAtStartEverySendStopsAtTheEmptyName) {
  open_main(false);
  EXPECT_EQ(text_of("交流显示"), "【系统】服务器暂未开放，请您稍后重试.");
  EXPECT_TRUE(flag_of("交流角色名1", "visible"));
  EXPECT_EQ(text_of("交流角色名2"), "");
  for (const char* message : {"hello", ""}) {
    write(message);
    d().clear_effects();
    d().script_message_answer(rt::IDOK);
    press_send();
    auto m = d().messages();
    ASSERT_EQ(m.size(), 1u) << message;
    EXPECT_EQ(m[0].text, "您的角色名不能为空，请正确填写您的角色名！");
    EXPECT_EQ(m[0].flags, 16);
    EXPECT_EQ(m[0].title, "名称错误");
    EXPECT_TRUE(d().inputs().empty());
  }
  EXPECT_EQ(text_of("交流显示"), "【系统】服务器暂未开放，请您稍后重试.");
}

// A chat server that accepts and never reads: once its socket buffers are full, a
// send gives up within its bound and the connection counts as closed.
TEST_F(ChatTest, ASendToAServerThatNeverReadsGivesUpQuietly) {
  int listener = chat_unreachable.listen(8080, 4);
  int peer = -1;
  std::thread accepting([&] { peer = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC); });
  open_main(false);
  accepting.join();
  ASSERT_GE(peer, 0);
  ASSERT_EQ(text_of("交流角色名2"), "abc");

  // Far more than the loopback buffers hold, so the send must wait for a reader that never comes.
  write(std::string(16 * 1024 * 1024, 'x'));
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    auto start = std::chrono::steady_clock::now();
    press_send();
    auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    // Bounded at 300 ms; the bound here leaves room for a loaded machine.
    EXPECT_LT(took.count(), 3000);
  }
  EXPECT_TRUE(d().messages().empty());
  EXPECT_FALSE(d().ended());
  // The connection was given up as a closed one is: what the server sends now is never shown.
  const std::string before = text_of("交流显示");
  ASSERT_EQ(::send(peer, "late", 4, MSG_NOSIGNAL), 4);
  std::this_thread::sleep_for(200ms);
  d().advance(100);
  EXPECT_EQ(text_of("交流显示"), before);
  ::close(peer);
}

// Resident and peak resident set of this process, in bytes.
long status_kb(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(key, 0) == 0) return std::stol(line.substr(std::string(key).size()));
  return -1;
}

TEST_F(ChatTest, FloodKeepsTimersRunningAndMemoryBounded) {
  open_main();
  std::string flood;
  const std::string filler = " the quick brown fox jumps over the lazy dog 0123456789\r\n";
  for (int i = 0; flood.size() < 10 * 1024 * 1024; ++i) flood += "line " + std::to_string(1000000 + i) + filler;
  std::string expected = flood;
  std::erase_if(expected, [](char c) { return c == '\r' || c == '\n'; });

  { std::ofstream("/proc/self/clear_refs") << "5"; }  // restarts the peak count
  const long rss_before = status_kb("VmRSS:");

  auto label = [&] {
    std::string s;
    d().gui([&] {
      rt::Unit& l = d().unit("main_window", "消息标签");
      s = l.text() + "@" + std::to_string(l.top());
    });
    return s;
  };
  chat.send_raw_to_chat_clients(flood);
  // Virtual time goes on in steps while the flood arrives: the ticker moves with it.
  auto arrived = [&] {  // flood bytes in the display, the deliveries' own line ends left out
    size_t n = 0;
    d().gui([&] {
      const std::string& t = d().unit("main_window", "交流显示").text();
      n = static_cast<size_t>(std::count_if(t.begin(), t.end(), [](char c) { return c != '\r' && c != '\n'; }));
    });
    return n;
  };
  int moves = 0, steps = 0;
  std::string last = label();
  size_t after_first_step = 0;
  auto complete_now = [&] {  // the flood's last line is in, the transcript's end
    std::string t = text_of("交流显示");
    std::erase_if(t, [](char c) { return c == '\r' || c == '\n'; });
    return t.ends_with(expected.substr(expected.size() - 4096));
  };
  for (bool complete = false; steps < 60 || !complete; ++steps) {
    ASSERT_LT(steps, 20000) << "the flood was not absorbed";
    d().advance(100);
    std::string now = label();
    if (now != last) ++moves;
    last = now;
    size_t n = arrived();
    if (steps == 0) after_first_step = n;
    complete = complete_now();
    std::this_thread::sleep_for(1ms);
  }
  // In 6 s the ticker rests 3 s at most: it moved at least 25 times.
  EXPECT_GE(moves, 25);
  EXPECT_FALSE(d().ended());
  EXPECT_EQ(d().failure(), "");

  // The display keeps the newest few megabytes, from a line start, in order.
  std::string transcript = text_of("交流显示");
  EXPECT_LE(transcript.size(), 4u * 1024 * 1024);
  EXPECT_GE(transcript.size(), 2u * 1024 * 1024);
  EXPECT_EQ(transcript.substr(0, 5), "line ");
  std::erase_if(transcript, [](char c) { return c == '\r' || c == '\n'; });
  EXPECT_TRUE(expected.ends_with(transcript)) << "the transcript lost or reordered bytes";

  const long peak_growth = (status_kb("VmHWM:") - rss_before) * 1024;
  const long bound = 10L * static_cast<long>(flood.size()) + 64L * 1024 * 1024;
  EXPECT_LT(peak_growth, bound) << "peak growth " << peak_growth / (1024 * 1024) << " MB";
  std::printf(
      "flood: %zu bytes, %zu in after the first step, %d steps of 100 ms, ticker moved %d times, "
      "peak RSS growth %ld MB\n",
      flood.size(), after_first_step, steps, moves, peak_growth / (1024 * 1024));
}

}  // namespace

#if defined(__SANITIZE_ADDRESS__)
// Under AddressSanitizer freed memory waits in a 256 MB quarantine before reuse, so
// the flood's memory bound cannot hold with it; a small quarantine keeps the bound
// meaningful and still catches a use after free.
extern "C" const char* __asan_default_options() { return "quarantine_size_mb=8"; }
#endif
#if defined(__SANITIZE_THREAD__)
// ThreadSanitizer keeps four bytes of shadow for every byte the flood touches;
// flushing it often keeps the resident memory measured close to the program's own.
extern "C" const char* __tsan_default_options() { return "flush_memory_ms=20"; }
#endif
