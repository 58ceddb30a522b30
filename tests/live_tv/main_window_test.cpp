// The main window's start-up, channel tree, search and choice, and the session
// watchdog, in whole program runs against the stand-in service.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/levels.h"
#include "app/settings_store.h"
#include "tests/support/files.h"
#include "tests/support/program_fixture.h"
#include "live_tv/live_tv.h"
#include "live_tv/state.h"
#include "runtime/layout.h"
#include "standin/chat_server.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ProgramTest;

// Adds to ProgramTest the steps these tests share: putting a channel database in place, signing in
// up to the main window, and reading its lists as plain strings that can be compared.
class MainWindowTest : public ProgramTest {
 protected:
  // Tv.dll is the channel database despite its extension. Call this before open_main, because the
  // start-up fills the tree from the file it finds; a file already there is replaced.
  void use_database(const std::string& fixture) {
    fs::copy_file(fs::path(JET_DATA_DIR) / "fixtures" / (fixture + ".mdb"), folder.path() / "Tv.dll",
                  fs::copy_options::overwrite_existing);
  }
  // Looks the window up afresh on each call, which matters in tests that start the program twice:
  // a reference kept from the first run must not be used in the second. Throwing allows a
  // reference to be returned.
  rt::Window& main() {
    rt::Window* w = d().window("main_window");
    if (!w) throw std::runtime_error("no main window");
    return *w;
  }
  // A failed ASSERT in here leaves just this helper and the calling test goes on; its next call of
  // main() then throws.
  void open_main() {
    start_program();
    sign_in("abc", "secret", false);
    ASSERT_NE(d().window("main_window"), nullptr);
  }
  std::vector<std::string> items(const std::string& unit) {
    std::vector<std::string> out;
    // The level becomes a row of dashes, so one string holds depth and text: the category 直播频道
    // stays as it is, its channel becomes -CCTV-1.
    for (auto& i : main().unit(unit).items()) out.push_back(std::string(i.level, '-') + i.text);
    return out;
  }
  // Takes the text without the dashes and finds the first match, so a name listed twice gives its
  // upper place. The result is -1 when nothing matches.
  int index_of(const std::string& unit, const std::string& text) {
    auto& list = main().unit(unit).items();
    for (size_t i = 0; i < list.size(); ++i)
      if (list[i].text == text) return static_cast<int>(i);
    return -1;
  }
  // The address handed to 播放器1 is how the tests see which channel was chosen.
  std::string url() { return main().unit("播放器1").str("url"); }
};

TEST(MainWindowRules, VersionTextsCompareByteWise) {
  struct Case {
    const char* local;
    const char* server;
    bool update;
  } cases[] = {
      {"9", "10", false},  // the text 9 sorts after the text 10
      {"20261201", "20261201", false},
      {"", "1", true},
      {"", "", false},
      {"20261201", "20261201 ", true},  // a beginning of the reply is older
      {"20261201\r\n", "20261201", false},
      {"a", "\xE4\xB8\x80", true},  // bytes compare unsigned
      {"啊", "一", true},           // by GBK bytes (B0A1 < D2BB), not UTF-8 (E5... > E4...)
      {"一", "啊", false},
  };
  // True means that an update is due. The texts are not read as numbers, and a longer text that
  // begins with the other is the newer one, so a local version with a trailing line break is not
  // older than the bare reply.
  for (auto& c : cases) EXPECT_EQ(live_tv::version_older(c.local, c.server), c.update) << c.local << " / " << c.server;
}

TEST(MainWindowRules, LoginCountPassesThresholdsByMoreThan1e7) {
  struct Case {
    float count;
    int level;
  } cases[] = {{0, 0},     {-5, 0},  {1e-8f, 0}, {0.001f, 1},    {50, 1},
               {50.5f, 2}, {100, 2}, {12800, 9}, {12800.5f, 10}, {1e9f, 10}};
  // A count right on a threshold stays on the lower level: 50 gives 1, 50.5 gives 2. Zero,
  // negative and tiny counts such as 1e-8 give level 0, and 10 is the highest level however large
  // the count.
  for (auto& c : cases) EXPECT_EQ(app::level_for_login_count(c.count), c.level) << c.count;
}

TEST_F(MainWindowTest, FirstStartWritesTheSeedAndTheNextStartHidesIt) {
  open_main();
  const rt::Bytes* seed = rt::resource("data/channel_database_seed");
  ASSERT_NE(seed, nullptr);
  // Compared as a whole, so the first start must not change the database after writing it.
  EXPECT_EQ(testing_support::read_file(folder.file("Tv.dll")), std::string(seed->begin(), seed->end()))
      << "byte for byte";
  EXPECT_FALSE(platform::has_hidden_attribute(folder.file("Tv.dll")));
  auto tree = items("列表1");
  std::vector<std::string> categories;
  int channels = 0;
  // Items with a dash are counted as channels; the others are appended to the categories. The
  // comma expression only gives both branches a value.
  for (auto& t : tree) (t[0] == '-' ? ++channels : (categories.push_back(t), 0));
  EXPECT_EQ(categories, (std::vector<std::string>{"直播频道", "电视剧场", "电影频道", "综艺娱乐", "音乐频道",
                                                  "体育频道", "资讯频道", "广播电台"}));
  EXPECT_EQ(channels, 18);
  // This button ends the program, which has to happen before the same folder can be used for a
  // second start.
  d().click("main_window", "图形按钮9");
  ASSERT_TRUE(d().ended());
  EXPECT_EQ(d().exit_code(), 0);

  // The second start finds the file of the first one, so it sets the hidden attribute and must
  // still read the same tree.
  open_main();
  EXPECT_TRUE(platform::has_hidden_attribute(folder.file("Tv.dll")));
  EXPECT_EQ(items("列表1"), tree);
}

TEST_F(MainWindowTest, StartUpFillsTheDisplaysAndShowsTheWindowLast) {
  std::vector<std::string> seen;
  // Runs when the update window is created and notes whether the main window can be seen at that
  // moment. It then destroys the update window, as nobody else would close it and the start-up
  // would not go on.
  rt::register_routine("test_update_probe", [&](rt::Event& e) {
    rt::Window* m = rt::find_window("main_window");
    seen.push_back(std::string("update window; main visible: ") + (m && m->visible() ? "yes" : "no"));
    rt::destroy_window(*e.window);
  });
  // Replaces the layout of the update window alone with one that has no units and just the probe.
  // For other names it gives nothing, and the main window still opens with its usual layout.
  runtime.set_layout_source([](const std::string& name) -> std::optional<std::string> {
    if (name != "database_update_window") return std::nullopt;
    return R"({"name":"database_update_window","events":{"created":"test_update_probe"},"units":[]})";
  });
  // Without this file the local version is empty, which is older than the server's 20261201, so
  // the update window has to open.
  fs::remove(folder.path() / "Configuration file" / "Local version.ini");
  service.set_value("TxT", "20261201");
  // This one value is expected in three places below: the text of 标签3, the badge and the global
  // login count.
  service.set_value("Grsz", "50.5");
  service.set_value("cs/fwq.txt", "服务器: 测试");
  open_main();
  // The replacement was needed during the start-up alone; the checks that follow use the window
  // already built.
  runtime.set_layout_source(nullptr);
  EXPECT_EQ(seen, (std::vector<std::string>{"update window; main visible: no"})) << "empty local version: update";
  rt::Window& w = main();
  EXPECT_TRUE(w.visible());
  // The layout gives 565; the start-up lowers it to 544.
  EXPECT_EQ(w.height(), 544);
  EXPECT_EQ(w.unit("透明标签9").text(), "abc");
  EXPECT_EQ(w.unit("透明标签6").text(), "服务器: 测试");
  EXPECT_EQ(w.unit("标签1").text(), "abc");
  EXPECT_EQ(w.unit("标签3").text(), "经验:50.5");
  // 50.5 is past the threshold of 50, so the level is 2 and badge 2 takes the place of the
  // laid-out badge 1.
  EXPECT_EQ(w.unit("图片框6").picture(), *rt::resource("layouts/pictures/main_badge_2.jpg"));
  EXPECT_EQ(w.unit("音量滚动条").position(), 100);
  EXPECT_FLOAT_EQ(app::globals().login_count, 50.5f);
  auto trays = d().trays();
  ASSERT_FALSE(trays.empty());
  EXPECT_EQ(trays.back().tip, "ZOLVA网络电视");
}

TEST_F(MainWindowTest, AnOverlongChatTimeOutSettingStillOpensTheWindow) {
  const struct {
    const char* setting;
    std::int64_t timeout_ms;
  } cases[] = {{"123456789012345678901234", 2147483647}, {"12345678901", 2147483647}, {"-1", 3000}, {"abc", 3000}};
  // Numbers that are too large are cut to 2147483647, the largest 32-bit value, whether they still
  // fit into 64 bits (11 digits) or not (24 digits). A negative number or a text that is no number
  // falls back to 3000.
  for (const auto& c : cases) {
    // Set before the start, because the time-out is given to 交流客户1 while the main window starts
    // up.
    platform::set_setting("chat_connect_timeout_ms", c.setting);
    open_main();
    EXPECT_EQ(main().unit("交流客户1").num("timeout_ms"), c.timeout_ms) << c.setting;
  }
}

TEST_F(MainWindowTest, EqualVersionsOpenNoUpdateAndNoConnectionIsShown) {
  // Written with the application's own writer and password, so the start-up can read it back. It
  // equals the server's text below, hence no update is due.
  app::write_settings_value(folder.file("Configuration file/Local version.ini"), app::settings_password(), "xingxi",
                            "版本", "20261201");
  service.set_value("TxT", "20261201");
  service.set_value("Grsz", "0");
  fs::path routes = folder.path() / "route";
  // A routing table with its heading line and no routes, which stands for a computer without a
  // network connection.
  std::ofstream(routes) << "Iface\tDestination\tGateway\tFlags\n";
  platform::set_setting("route_table_file", routes.string());
  // Both tables point to the same empty list; a route in either one could otherwise count as a
  // connection.
  platform::set_setting("route6_table_file", routes.string());
  open_main();
  // The settings are put back to empty once the start-up has read them.
  platform::set_setting("route_table_file", "");
  platform::set_setting("route6_table_file", "");
  EXPECT_EQ(main().unit("编辑框2").text(), "假");
  EXPECT_EQ(main().unit("透明标签15").text(), "未检测到有网络连接.");
  // A count of 0 gives level 0, for which there is no badge, so the picture of the layout stays.
  EXPECT_EQ(main().unit("图片框6").picture(), *rt::resource("layouts/pictures/main_badge_1.jpg")) << "as laid out";
}

TEST_F(MainWindowTest, ChatServerDownShowsTheTextAndUpGetsTheAccountOnce) {
  open_main();
  // No chat server runs during this first start. The window opens all the same and the text tells
  // the user about it.
  EXPECT_EQ(main().unit("交流显示").text(), "【系统】服务器暂未开放，请您稍后重试.");
  EXPECT_TRUE(main().unit("交流角色名1").visible());
  d().click("main_window", "图形按钮9");

  standin::ChatServer chat;
  // The server has to be listening and its address set before the program starts, since the
  // connections are made during the start-up.
  platform::set_setting("chat_host", testing_support::on_free_loopback([&](const std::string& a) { chat.start(a); }));
  open_main();
  // Waits for three bytes, the length of the account abc, for up to three seconds.
  ASSERT_TRUE(chat.wait_for_received(standin::ChatPort::name, 3, std::chrono::seconds(3)));
  // Leaves time for anything sent too much, a second abc or bytes on another port, to arrive
  // before the exact comparisons.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(chat.received(standin::ChatPort::name), "abc");
  EXPECT_EQ(chat.received(standin::ChatPort::chat), "");
  EXPECT_EQ(chat.received(standin::ChatPort::online), "");
  EXPECT_EQ(chat.received(standin::ChatPort::warn), "");
  // The port gets a connection although nothing is sent on it.
  EXPECT_EQ(chat.accepted(standin::ChatPort::warn), 1);
  EXPECT_EQ(main().unit("交流角色名2").text(), "abc");
  EXPECT_EQ(main().unit("交流显示").text(), "");
  d().click("main_window", "图形按钮9");
  // Stopped after the program has ended, so the program does not see the connection break.
  chat.stop();
}

TEST_F(MainWindowTest, TreeListsCategoriesInOrderAndChannelsUnderEveryEqualCategory) {
  use_database("channels_edge");
  open_main();
  auto tree = items("列表1");
  std::vector<std::string> top;
  for (auto& t : tree)
    if (t[0] != '-') top.push_back(t);
  EXPECT_EQ(top, (std::vector<std::string>{"直播频道", "电影频道", "空分类", "直播频道"}));
  // Both 直播频道 items carry the same children; the orphan is in neither.
  int first = 0, second = index_of("列表1", "空分类") + 1;
  // From behind the first 直播频道 up to the next category; the other range runs from behind the
  // second one to the end of the tree.
  std::vector<std::string> a(tree.begin() + first + 1, tree.begin() + index_of("列表1", "电影频道"));
  std::vector<std::string> b(tree.begin() + second + 1, tree.end());
  EXPECT_EQ(a, b);
  EXPECT_EQ(a.front(), "-CCTV-1");
  EXPECT_EQ(std::count(tree.begin(), tree.end(), "-孤儿频道"), 0);
  EXPECT_EQ(tree[index_of("列表1", "空分类") + 1], "直播频道") << "a category without channels has no children";
  EXPECT_EQ(live_tv::state().current_tree_item_text, "直播频道") << "the first category is filled last";
}

TEST_F(MainWindowTest, EmptyCategoryTableGivesAnEmptyTree) {
  use_database("channels_no_categories");
  open_main();
  // Without categories the channels have no place in the tree, but the search below still finds
  // them, because it does not go through the tree.
  EXPECT_EQ(main().unit("列表1").item_count(), 0);
  d().type("main_window", "搜索框", "经典");
  EXPECT_EQ(items("读取搜索列表框"), (std::vector<std::string>{"经典影院"}));
}

TEST_F(MainWindowTest, SearchAppendsSwitchesAndKeepsLikeMeaning) {
  use_database("channels_edge");
  open_main();
  rt::Window& w = main();
  EXPECT_EQ(w.unit("搜索框").text(), "           频道搜索") << "the preset raised no search";
  EXPECT_TRUE(w.unit("列表1").visible());
  d().focus("main_window", "搜索框");
  // Getting the focus clears the preset text, so typing starts in an empty box.
  EXPECT_EQ(w.unit("搜索框").text(), "");
  d().type("main_window", "搜索框", "C");
  auto after_c = items("读取搜索列表框");
  EXPECT_EQ(after_c, (std::vector<std::string>{"CCTV-1", "CC频道", "cctv-2"})) << "letter case is ignored";
  EXPECT_TRUE(w.unit("读取搜索列表框").visible());
  EXPECT_FALSE(w.unit("列表1").visible());
  d().type("main_window", "搜索框", "CC");
  // C and CC both match the same three channels. The second search adds its results to the first,
  // so 3 + 3 = 6 items stand in the list.
  EXPECT_EQ(items("读取搜索列表框").size(), 6u) << "the matches of CC follow those of C";
  // An empty text brings the tree back and runs no search, so the old results stay in the hidden
  // list.
  d().type("main_window", "搜索框", "");
  EXPECT_FALSE(w.unit("读取搜索列表框").visible());
  EXPECT_TRUE(w.unit("列表1").visible());
  EXPECT_EQ(items("读取搜索列表框").size(), 6u) << "clearing keeps the items";
  d().focus("main_window", "搜索框");
  // It is the focus, not the clearing of the text, that empties the results.
  EXPECT_EQ(items("读取搜索列表框").size(), 0u);

  struct Case {
    const char* text;
    std::vector<std::string> found;
  } cases[] = {
      {"'", {"O'Brien's Movies"}},
      {"A_B", {"A_B台", "AxB台"}},
      {"孤儿", {"孤儿频道"}},
      {"电影频道", {"O'Brien's Movies", "100%音乐", "A_B台", "AxB台", "重名频道"}},
  };
  // The focus comes first in each round, or the results of the round before would still be in the
  // list. A quote is found as a plain character, the underscore stands for any one character (A_B
  // also finds AxB台), and a category name finds its channels.
  for (auto& c : cases) {
    d().focus("main_window", "搜索框");
    d().type("main_window", "搜索框", c.text);
    EXPECT_EQ(items("读取搜索列表框"), c.found) << c.text;
  }
  d().focus("main_window", "搜索框");
  d().type("main_window", "搜索框", "%");
  EXPECT_EQ(items("读取搜索列表框").size(), 15u) << "% matches every channel with a name or category";
}

// Tv.dll as another Access writer leaves it (empty memos in its catalog):
// the tree, the search and the choice show its channels.
TEST_F(MainWindowTest, AnotherWritersDatabaseFillsTheTreeAndTheSearch) {
  fs::copy_file(OTHER_WRITER_FIXTURE, folder.path() / "Tv.dll", fs::copy_options::overwrite_existing);
  open_main();
  // The channels of 直播频道, kept apart because that category is listed twice and each of its items
  // must carry all of them.
  const std::vector<std::string> live = {"-CCTV-1 综合", "-凤凰卫视", "-重名", "-100%_纯", "-cctv-5 体育"};
  std::vector<std::string> tree = {"直播频道"};
  tree.insert(tree.end(), live.begin(), live.end());
  for (const char* t : {"体育'频道", "-O'Neil体育", "空类", "电影%频道", "-重名", "-龘龘电影", "直播频道"})
    tree.push_back(t);
  tree.insert(tree.end(), live.begin(), live.end());
  tree.push_back("");  // the NULL category: an item with no channels
  EXPECT_EQ(items("列表1"), tree);
  // index_of gives the first 重名 in the tree, but the address is looked up by name, so the place
  // chosen does not decide which row is taken.
  d().choose("main_window", "列表1", index_of("列表1", "重名"));
  EXPECT_EQ(main().unit("电视地址").text(), "second") << "the last row of the name wins";
  d().choose("main_window", "列表1", index_of("列表1", "凤凰卫视"));
  // A channel without an address still counts as chosen: the address field is emptied and the
  // label shows the new name.
  EXPECT_EQ(main().unit("电视地址").text(), "");
  EXPECT_EQ(main().unit("标签2").text(), "凤凰卫视");

  struct Case {
    const char* text;
    std::vector<std::string> found;
  } cases[] = {
      {"cctv", {"CCTV-1 综合", "cctv-5 体育"}},
      {"'", {"O'Neil体育"}},
      {"龘", {"龘龘电影"}},
      {"孤儿", {"孤儿频道"}},  // its category is listed nowhere
      {"电影%", {"重名", "龘龘电影"}},
      {"%",
       {"CCTV-1 综合", "凤凰卫视", "O'Neil体育", "重名", "重名", "孤儿频道", "100%_纯", "龘龘电影", "cctv-5 体育"}},
  };
  // The results are rows and not distinct names, so % lists 重名 twice. Channels that the tree
  // cannot show, such as 孤儿频道, are found as well.
  for (auto& c : cases) {
    d().focus("main_window", "搜索框");
    d().type("main_window", "搜索框", c.text);
    EXPECT_EQ(items("读取搜索列表框"), c.found) << c.text;
  }
  // The list still holds the results of the last case, %, where index 2 is O'Neil体育. Its address
  // follows the base URL as it is, with quote and ampersand unescaped.
  d().choose("main_window", "读取搜索列表框", 2);
  EXPECT_EQ(url(), service.base_url() + "sports'1&x=2");
}

TEST_F(MainWindowTest, ChoicesBuildTheirTwoUrlFormsAndTheLastRowWins) {
  use_database("channels_edge");
  open_main();
  const std::string base = service.base_url();
  d().choose("main_window", "列表1", index_of("列表1", "地址123"));
  // A choice in the tree passes the address as the ID of url.asp; a choice in the search results,
  // at the end of this test, appends it to the base URL directly.
  EXPECT_EQ(url(), base + "url.asp?ID=123");
  EXPECT_EQ(main().unit("标签2").text(), "地址123");
  EXPECT_EQ(live_tv::state().current_tree_item_text, "地址123");
  d().choose("main_window", "列表1", index_of("列表1", "CCTV-1"));
  // In the ID form the address is percent-encoded: the colon becomes %3A and the slash %2F, while
  // letters, digits and dots stay.
  EXPECT_EQ(url(), base + "url.asp?ID=mms%3A%2F%2Flive.example.com%2Fcctv1");
  d().choose("main_window", "列表1", index_of("列表1", "重名频道"));
  // Several rows have this name; the address of the last one is kept.
  EXPECT_EQ(main().unit("电视地址").text(), "mms://live.example.com/second");
  d().choose("main_window", "列表1", index_of("列表1", "无地址频道"));
  EXPECT_EQ(main().unit("电视地址").text(), "");
  // An empty address still gives a new URL, with nothing after ID=.
  EXPECT_EQ(url(), base + "url.asp?ID=");
  // A category item: looked up as a channel, nothing found, nothing changes.
  d().choose("main_window", "列表1", index_of("列表1", "电影频道"));
  EXPECT_EQ(url(), base + "url.asp?ID=");
  // The label keeps the last channel that was found, while the state below already holds the
  // category's text: the state follows the choice itself, the display follows a successful lookup.
  EXPECT_EQ(main().unit("标签2").text(), "无地址频道");
  EXPECT_EQ(live_tv::state().current_tree_item_text, "电影频道");

  d().focus("main_window", "搜索框");
  d().type("main_window", "搜索框", "地址123");
  d().choose("main_window", "读取搜索列表框", 0);
  EXPECT_EQ(url(), base + "123");
  EXPECT_EQ(live_tv::state().current_tree_item_text, "电影频道") << "a search choice leaves it";
}

TEST_F(MainWindowTest, TabSwitchAndFeedbackFromTheTree) {
  open_main();
  rt::Window& w = main();
  EXPECT_TRUE(d().select_tab("main_window", "高级选择夹1", 1));
  EXPECT_FALSE(w.unit("直播").visible());
  EXPECT_TRUE(w.unit("聊天").visible());
  // The tree's own flag is not touched by the tab; it is out of sight because its container 直播 is
  // hidden.
  EXPECT_FALSE(w.unit("列表1").shown()) << "the channel list is not shown on the second tab";
  EXPECT_TRUE(d().select_tab("main_window", "高级选择夹1", 0));
  EXPECT_TRUE(w.unit("直播").visible());
  EXPECT_FALSE(w.unit("聊天").visible());
  EXPECT_TRUE(d().press("main_window", "列表1", 2));
  ASSERT_NE(d().window("feedback_window"), nullptr);
  // The refusal shows that feedback_window blocks the main window. After it is closed, the same
  // choice is accepted.
  EXPECT_FALSE(d().choose("main_window", "列表1", 0)) << "the tree takes no input meanwhile";
  EXPECT_TRUE(d().close("feedback_window"));
  EXPECT_TRUE(d().choose("main_window", "列表1", 0));
}

TEST_F(MainWindowTest, WatchdogEndsTheProgramOnItsPhrasesOnly) {
  open_main();
  // Requests made during the start-up must not count in the numbers below.
  service.clear_log();
  // The clock is driven by hand: 2999 ms bring no request, one more brings the first.
  d().advance(2999);
  EXPECT_EQ(requests_to("LogIns"), 0) << "the first request comes no earlier than 3000 ms";
  d().advance(1);
  EXPECT_EQ(requests_to("LogIns"), 1);
  // An empty reply, the phrases in other letter case and an ordinary page must all pass without a
  // message. Each round moves the clock by one interval and so causes one request.
  for (const char* reply : {"", "login.no LOGIN.LOCK", "<html>fine</html>"}) {
    service.set_reply("User.Asp?QPvx=LogIns", reply);
    d().advance(3000);
    EXPECT_FALSE(d().message_pending()) << reply;
    EXPECT_FALSE(d().ended());
  }
  // One request from the first tick and three from the loop.
  EXPECT_EQ(requests_to("LogIns"), 4);
  // The reply holds both phrases, with LogIn.Lock first. The message expected below is the one for
  // LogIn.No, so the order within the reply does not decide.
  service.set_reply("User.Asp?QPvx=LogIns", "<html>...LogIn.Lock...LogIn.No...</html>");
  d().advance(3000);
  ASSERT_TRUE(d().message_pending());
  // Two more intervals pass while the box is open; the count of messages must stay at one.
  d().advance(6000);  // ticks while the box is open show no second box
  auto m = d().messages();
  ASSERT_EQ(m.size(), 1u);
  EXPECT_EQ(m[0].text, "注意!您的帐号以在别的计算机登录,如果不是您的操作请您注意您的密码可能已经泄漏.");
  EXPECT_EQ(m[0].flags, 16);
  EXPECT_EQ(m[0].title, "提示");
  // The program ends when the box is answered, not when the phrase arrives.
  d().answer_message();
  EXPECT_TRUE(d().ended());
  EXPECT_EQ(d().exit_code(), 0);
  // The globals are released exactly once on this way out.
  EXPECT_EQ(app::globals_release_count(), 1);
}

TEST_F(MainWindowTest, WatchdogLockedMessageNamesTheAdministrator) {
  platform::set_setting("admin_contact", "13579");
  // The account is locked from the beginning, yet signing in still opens the main window; the lock
  // takes effect with the watchdog's first request after 3000 ms.
  service.set_account("abc", "secret", "", "LogIn.Lock");
  open_main();
  d().advance(3000);
  ASSERT_TRUE(d().message_pending());
  // The contact comes from the setting made above and is placed inside the text. The title differs
  // too: 错误 here, 提示 for a sign-in elsewhere.
  EXPECT_EQ(d().messages()[0].text, "您的帐号已被锁定,请您联系管理员QQ:13579,解除锁定.");
  EXPECT_EQ(d().messages()[0].title, "错误");
  d().answer_message();
  EXPECT_TRUE(d().ended());
}

}  // namespace
