// The video-on-demand window headless, on a film database written by our Jet writer:
// categories, film lists, parts, the page written for a part and the browser's loads.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/globals.h"
#include "platform/config.h"
#include "platform/text.h"
#include "runtime/engine.h"
#include "program.h"
#include "runtime/engines/standard_engines.h"
#include "runtime/headless/headless.h"
#include "runtime/headless/web_recorder.h"
#include "runtime/layout.h"
#include "runtime/runtime.h"
#include "runtime/services.h"
#include "tests/support/files.h"
#include "tests/support/jet_patches.h"
#include "tests/support/program_setup.h"
#include "tests/support/temp_dir.h"
#include "vod/page.h"
#include "vod/state.h"

namespace {

namespace fs = std::filesystem;
using testing_support::read_file;

const fs::path fixture = fs::path(JET_DATA_DIR) / "fixtures" / "heepm.mdb";

class VodWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing_support::prepare_program_folder(folder.path());
    old_dir = fs::current_path();
    fs::current_path(folder.path());  // the window opens heepm.dll by its relative name
  }
  // The driver goes first, while the working directory is still the test folder. The old directory
  // comes back before the folder member is destroyed, which happens after TearDown.
  void TearDown() override {
    driver.reset();
    fs::current_path(old_dir);
  }
  void install(const std::string& bytes) { testing_support::write_file(folder.path() / "heepm.dll", bytes); }
  // copy_file throws when the target exists, so a test calls this once; the damaged database test
  // removes the file and uses install instead.
  void install_fixture() { fs::copy_file(fixture, folder.path() / "heepm.dll"); }

  // The window opened on its own, as its launchers open it: modal, from the program's routines.
  void open() {
    driver = std::make_unique<rt::headless::Driver>(runtime);
    rt::register_standard_engines(runtime);
    driver->start([this] {
      program::register_routines();
      app::init_globals();
      // The terminator looks for a name no process has: a test never ends another program.
      runtime.set_layout_source([](const std::string& name) -> std::optional<std::string> {
        if (name != "process_window") return std::nullopt;
        const rt::Bytes* b = rt::resource("layouts/process_window.json");
        std::string text(b->begin(), b->end());
        text.replace(text.find("\"zolva\""), 7, "\"no-such-process-here\"");
        return text;
      });
      rt::load_modal("vod_window");
      rt::end_program(0);
      return 0;
    });
  }
  rt::headless::Driver& d() { return *driver; }
  rt::Unit& unit(const std::string& name) { return d().unit("vod_window", name); }
  std::vector<std::string> items(const std::string& name) {
    std::vector<std::string> out;
    for (auto& i : unit(name).items()) out.push_back(i.text);
    return out;
  }
  std::vector<rt::headless::WebLoad> loads() {
    std::vector<rt::headless::WebLoad> out;
    d().gui([&] { out = rt::headless::web_loads(unit("WebBrowser1")); });
    return out;
  }
  int category(const std::string& name) {
    auto names = items("组合框1");
    return static_cast<int>(std::find(names.begin(), names.end(), name) - names.begin());
  }
  void choose_film(const std::string& category_name, const std::string& film) {
    ASSERT_TRUE(d().choose("vod_window", "组合框1", category(category_name)));
    auto films = items("超级列表框1");
    auto at = std::find(films.begin(), films.end(), film);
    ASSERT_NE(at, films.end()) << film;
    ASSERT_TRUE(d().choose("vod_window", "超级列表框1", static_cast<int>(at - films.begin())));
    ASSERT_TRUE(d().double_click("vod_window", "超级列表框1"));
  }
  std::string page_for(const std::string& address) {
    return vod::vod_page_bytes(vod::vod_page_template(platform::setting("vendor_download_page")), address);
  }

  rt::Services runtime;  // first made and last gone
  testing_support::TempDir folder;
  fs::path old_dir;
  std::unique_ptr<rt::headless::Driver> driver;
};

TEST_F(VodWindowTest, CategoriesInOrderAndFilmsOfEachWithEmptyNamesSkipped) {
  install_fixture();
  open();
  EXPECT_TRUE(d().messages().empty());
  EXPECT_EQ(items("组合框1"), (std::vector<std::string>{"选择节目类别", "喜剧", "动作", "爱情", "恐怖", "战争", "教育",
                                                        "综艺", "科幻", "动画", "其他", "连续剧", "连载区"}));
  for (int i = 0; i < 13; ++i) EXPECT_EQ(unit("组合框1").items()[i].data, i);
  EXPECT_EQ(unit("组合框1").current(), 0);
  EXPECT_TRUE(items("超级列表框1").empty());

  struct Case {
    const char* category;
    std::vector<std::string> films;
  } cases[] = {
      {"喜剧", {"三部曲", "喜剧爱情片"}},  // the NULL and the empty name are skipped
      {"爱情", {"无地址", "空地址", "喜剧爱情片"}},
      {"连载区", {}},
      {"选择节目类别", {"提示类"}},  // the prompt queries like any name: only a type holding it
      {"动作", {"O'Brien's Day", "无斜杠", "斜杠结尾"}},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(d().choose("vod_window", "组合框1", category(c.category)));
    EXPECT_EQ(items("超级列表框1"), c.films) << c.category;
  }
}

// heepm.dll with empty memos in its catalog, as other Access writers leave
// them: the window lists the films and their parts.
TEST_F(VodWindowTest, AnotherWritersEmptyMemosStillListTheFilms) {
  std::string bytes = read_file(fixture);
  testing_support::put_empty_memos_in_catalog(bytes);
  install(bytes);
  open();
  EXPECT_TRUE(d().messages().empty());
  ASSERT_TRUE(d().choose("vod_window", "组合框1", category("喜剧")));
  EXPECT_EQ(items("超级列表框1"), (std::vector<std::string>{"三部曲", "喜剧爱情片"}));
  choose_film("动作", "O'Brien's Day");
  EXPECT_EQ(items("组合框2"), (std::vector<std::string>{"obrien.rmvb"}));
  EXPECT_EQ(loads().back().text, page_for("qvod://films.example/2/obrien.rmvb"));
}

TEST_F(VodWindowTest, AFilmShowsItsPartsSelectsTheLastAndPlaysIt) {
  install_fixture();
  open();
  struct Case {
    const char* category;
    const char* film;
    std::vector<std::string> captions;
    std::string played;  // empty: nothing plays
  } cases[] = {
      {"喜剧", "三部曲", {"第一部.rmvb", "第二部.rmvb", "第三部.rmvb"}, "qvod://films.example/1/第三部.rmvb"},
      {"动作", "无斜杠", {"part-without-slash.rmvb"}, "part-without-slash.rmvb"},
      {"动作", "斜杠结尾", {""}, "qvod://films.example/4/"},
      {"动作", "O'Brien's Day", {"obrien.rmvb"}, "qvod://films.example/2/obrien.rmvb"},
      // Empty pieces are no parts: the trailing bar does not make an empty part play.
      {"科幻", "空段", {"a.rmvb", "b.rmvb"}, "qvod://films.example/9/b.rmvb"},
      {"爱情", "无地址", {}, ""},
      {"爱情", "空地址", {}, ""},
  };
  const std::string page = folder.file("1.htm");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.film);
    const std::size_t before = loads().size();
    choose_film(c.category, c.film);
    EXPECT_FALSE(unit("图片框9").visible());
    EXPECT_EQ(items("组合框2"), c.captions);
    const auto& parts = unit("组合框2").items();
    for (std::size_t i = 0; i < parts.size(); ++i) EXPECT_EQ(parts[i].data, static_cast<std::int64_t>(i + 1));
    EXPECT_EQ(vod::state().part_addresses.size(), c.captions.size());
    auto now = loads();
    if (c.played.empty()) {
      EXPECT_EQ(now.size(), before);  // the browser keeps its page
      continue;
    }
    EXPECT_EQ(unit("组合框2").current(), static_cast<int>(c.captions.size()) - 1);
    ASSERT_EQ(now.size(), before + 2);
    EXPECT_EQ(now[before].address, "about:blank");
    EXPECT_EQ(now[before + 1].address, page);
    EXPECT_TRUE(now[before + 1].found);
    EXPECT_EQ(now[before + 1].text, page_for(c.played));
  }
}

TEST_F(VodWindowTest, ChoosingAPartPlaysItAndThePageEscapesTheAddress) {
  install_fixture();
  open();
  choose_film("喜剧", "三部曲");
  for (int part : {0, 1, 0}) {  // again and back: each choice rewrites the page
    ASSERT_TRUE(d().choose("vod_window", "组合框2", part));
    EXPECT_EQ(loads().back().text,
              page_for("qvod://films.example/1/" + std::string(part ? "第二部" : "第一部") + ".rmvb"));
  }
  choose_film("其他", "特殊字符");
  const std::string bytes = read_file(folder.path() / "1.htm");
  const std::string utf8 = platform::utf8_from_gbk(bytes);
  EXPECT_NE(utf8.find("<PARAM NAME='URL' VALUE='http://127.0.0.1/x?a=&#39;1&#39;&amp;b=&lt;2&gt;&quot;3&quot;'>"),
            std::string::npos);
  EXPECT_NE(utf8.find("<title>{标题}</title>"), std::string::npos);
  EXPECT_EQ(utf8.find("{地址}"), std::string::npos);
  EXPECT_EQ(bytes, page_for("http://127.0.0.1/x?a='1'&b=<2>\"3\""));
  // The layout's hidden box carries the page template itself.
  EXPECT_EQ(unit("编辑框1").text(), vod::vod_page_template(platform::setting("vendor_download_page")));
}

TEST_F(VodWindowTest, DoubleClickWithoutASelectedFilmOnlyHidesTheCover) {
  install_fixture();
  open();
  choose_film("喜剧", "三部曲");
  const auto before = loads().size();
  ASSERT_TRUE(d().choose("vod_window", "组合框1", category("动作")));  // a new list, no row selected
  ASSERT_EQ(unit("超级列表框1").current(), -1);
  ASSERT_TRUE(d().double_click("vod_window", "超级列表框1"));
  EXPECT_EQ(items("组合框2").size(), 3u);
  EXPECT_EQ(vod::state().part_addresses.size(), 3u);
  EXPECT_EQ(loads().size(), before);

  driver.reset();
  open();  // a fresh window: the cover goes at the first double click, with nothing chosen
  EXPECT_TRUE(unit("图片框9").visible());
  ASSERT_TRUE(d().double_click("vod_window", "超级列表框1"));
  EXPECT_FALSE(unit("图片框9").visible());
  EXPECT_TRUE(items("组合框2").empty());
  EXPECT_TRUE(loads().empty());
}

// A missing or unreadable film database: the message, empty lists, a window that still works.
TEST_F(VodWindowTest, MissingOrDamagedDatabaseGivesTheMessageOrEmptyLists) {
  const std::string real = read_file(fixture);
  // nullopt means no file, while an empty string writes a file of no bytes. The last case
  // overwrites bytes 4096 to 8191, page 1, where the Jet writer keeps the usage maps.
  struct Case {
    const char* what;
    std::optional<std::string> bytes;
  } cases[] = {
      {"missing", std::nullopt},
      {"empty file", std::string()},
      {"not a database", std::string(4096, 'x')},
      {"cut short", real.substr(0, real.size() / 3)},
      {"page damaged", real.substr(0, 4096) + std::string(4096, '\xff') + real.substr(8192)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(folder.path() / "heepm.dll");
    if (c.bytes) install(*c.bytes);
    open();
    ASSERT_EQ(d().failure(), "");
    if (d().message_pending()) d().answer_message();
    auto messages = d().messages();
    // Only the missing file must give the message; damaged files may open without one, and the
    // lists are then tried below for failures. When the message does come, the category list stays
    // empty.
    if (!messages.empty()) {
      ASSERT_EQ(messages.size(), 1u);
      EXPECT_EQ(messages[0].text, "没有找到数据库,不能保存数据!");
      EXPECT_EQ(messages[0].flags, 0);
      EXPECT_EQ(messages[0].title, "");
      EXPECT_EQ(unit("组合框1").item_count(), 0);
    }
    if (!c.bytes) {
      EXPECT_EQ(messages.size(), 1u);
    }
    for (int i = 0; i < unit("组合框1").item_count(); ++i) d().choose("vod_window", "组合框1", i);
    d().double_click("vod_window", "超级列表框1");
    EXPECT_EQ(d().failure(), "");
    ASSERT_NE(d().window("vod_window"), nullptr);
    EXPECT_TRUE(d().close("vod_window"));
    EXPECT_TRUE(d().ended());
    driver.reset();
  }
}

TEST_F(VodWindowTest, TitleBarButtonsMinimiseOpenTheTerminatorAndThePluginWindowAndCloseEnds) {
  install_fixture();
  open();
  rt::Window* w = d().window("vod_window");
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->get("borderless"), rt::Value(true));
  ASSERT_TRUE(d().click("vod_window", "图形按钮8"));
  EXPECT_EQ(w->get("minimised"), rt::Value(true));
  ASSERT_TRUE(d().click("vod_window", "图形按钮10"));  // no handler: nothing happens
  ASSERT_TRUE(d().press("vod_window", "图片框1", 1));
  // The second round checks that both windows can be opened again after they were closed.
  for (int round = 0; round < 2; ++round) {
    ASSERT_TRUE(d().click("vod_window", "图形按钮9"));
    ASSERT_NE(d().window("process_window"), nullptr);
    EXPECT_FALSE(d().click("vod_window", "按钮6"));  // modal: the film window takes no input
    EXPECT_EQ(d().unit("process_window", "编辑框2").text(), "");
    ASSERT_TRUE(d().close("process_window"));
    ASSERT_TRUE(d().click("vod_window", "按钮6"));
    ASSERT_NE(d().window("plugin_download_window"), nullptr);
    ASSERT_TRUE(d().close("plugin_download_window"));
  }
  rt::Unit* db = &unit("外部数据库1");
  bool open_before = false;
  d().gui([&] { open_before = rt::engine(*db) != nullptr; });
  EXPECT_TRUE(open_before);
  ASSERT_TRUE(d().close("vod_window"));
  EXPECT_TRUE(d().ended());
  EXPECT_EQ(d().exit_code(), 0);
}

}  // namespace
