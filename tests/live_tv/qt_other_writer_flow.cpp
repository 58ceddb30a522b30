// The main window in real widgets on a Tv.dll that another Access writer wrote
// (it keeps empty memos in its catalog): the tree shows its channels, clicks on
// them choose them, and the search finds them, each twice. Screenshots go into
// the folder given. Exit code 0 when every step held.
#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "program.h"
#include "platform/config.h"
#include "runtime/engines/standard_engines.h"
#include "runtime/qt/qt_backend.h"
#include "runtime/qt/tree_view.h"
#include "runtime/runtime.h"
#include "runtime/services.h"
#include "standin/service.h"
#include "tests/support/qt_steps.h"

namespace {

namespace fs = std::filesystem;
using qt_steps::check;
using qt_steps::fail;
using qt_steps::shown;
using qt_steps::widget;
std::string out_dir;

rt::Unit& unit(const char* name) { return rt::find_window("main_window")->unit(name); }
rt::qt::TreeView* view(const char* name) { return dynamic_cast<rt::qt::TreeView*>(widget("main_window", name)); }
// What a tree view shows, by flat number.
std::vector<std::string> shown_items(const char* name) {
  std::vector<std::string> out;
  rt::qt::TreeItemModel* m = view(name)->items();
  for (int i = 0; i < m->item_count(); ++i)
    out.push_back(m->data(m->index_of(i), Qt::DisplayRole).toString().toStdString());
  return out;
}
int flat_of(const char* name, const std::string& text) {
  std::vector<std::string> items = shown_items(name);
  for (size_t i = 0; i < items.size(); ++i)
    if (items[i] == text) return int(i);
  fail("no item " + text + " in " + name);
}
void click_item(const char* name, const std::string& text) {
  rt::qt::TreeView* t = view(name);
  QTest::mouseClick(t->viewport(), Qt::LeftButton, {}, t->item_rect(flat_of(name, text)).center());
}
// As a person starts a new search: focus away (the avatar takes none) and a
// click into the box, which empties it and the results.
void search(const QString& text) {
  auto* box = qobject_cast<QLineEdit*>(widget("main_window", "搜索框"));
  QTest::mouseClick(widget("main_window", "图片框7"), Qt::LeftButton);
  box->clearFocus();
  QTest::mouseClick(box, Qt::LeftButton);
  check(box->text().isEmpty(), "a click empties the box");
  check(unit("读取搜索列表框").item_count() == 0, "and the results");  // the view follows on the next loop turn
  qt_steps::type_keys(box, text);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) fail("usage: qt_other_writer_flow OUTPUT_DIR TV_DLL");
  setvbuf(stdout, nullptr, _IOLBF, 0);
  out_dir = argv[1];
  standin::Service svc;
  qt_steps::set_up_program("zolva-qt-other-writer-", svc);
  fs::copy_file(argv[2], fs::path(platform::program_folder()) / "Tv.dll", fs::copy_options::overwrite_existing);
  platform::set_setting("chat_connect_timeout_ms", "300");

  rt::Services process;
  rt::qt::install(process, argc, argv);
  auto& steps = qt_steps::steps();
  steps.push_back(qt_steps::sign_in_step());
  steps.push_back({"main window shown", [] { return shown("main_window") && view("列表1") != nullptr; },
                   [] {
                     std::vector<std::string> items = shown_items("列表1");
                     check(items.size() == 19, "the tree shows 6 categories and 13 channel items");
                     check(items[0] == "直播频道" && items[1] == "CCTV-1 综合" && items[6] == "体育'频道" &&
                               items[7] == "O'Neil体育",
                           "categories and channels in their stored order");
                   }});
  struct Choice {
    const char* item;
    const char* address;
  };
  for (Choice c : {Choice{"O'Neil体育", "sports'1&x=2"}, Choice{"重名", "second"},
                   Choice{"龘龘电影", "http://127.0.0.1/a b"}, Choice{"O'Neil体育", "sports'1&x=2"}}) {
    steps.push_back({std::string("click ") + c.item, [] { return true; },
                     [c] {
                       click_item("列表1", c.item);
                       check(unit("电视地址").text() == c.address,
                             std::string(c.item) + " chosen: " + unit("电视地址").text());
                       check(unit("标签2").text() == c.item, "its name shown");
                     }});
  }
  steps.push_back({"tree screenshot", [] { return true; },
                   [] { qt_steps::screenshot("main_window", out_dir, "other_writer_tree.png"); }});
  // Each typed character searches again and appends its matches.
  const std::vector<std::string> cctv = {"CCTV-1 综合", "cctv-5 体育", "CCTV-1 综合", "cctv-5 体育",
                                         "CCTV-1 综合", "cctv-5 体育", "CCTV-1 综合", "cctv-5 体育"};
  struct Search {
    const char* text;
    std::vector<std::string> found;
  };
  for (const Search& s :
       {Search{"cctv", cctv}, Search{"龘", {"龘龘电影"}}, Search{"'", {"O'Neil体育"}}, Search{"cctv", cctv}}) {
    steps.push_back(
        {std::string("search ") + s.text, [] { return true; }, [s] { search(QString::fromStdString(s.text)); }});
    steps.push_back({std::string("the results of ") + s.text + " drawn",
                     [s] { return shown_items("读取搜索列表框").size() == s.found.size(); },
                     [s] {
                       check(view("读取搜索列表框")->isVisible() && !view("列表1")->isVisible(),
                             "the results replace the tree");
                       check(shown_items("读取搜索列表框") == s.found, std::string("the results of ") + s.text);
                     }});
  }
  steps.push_back({"choose a result", [] { return true; },
                   [] {
                     qt_steps::screenshot("main_window", out_dir, "other_writer_search.png");
                     click_item("读取搜索列表框", "cctv-5 体育");
                     check(unit("电视地址").text() == "CCTV5", "the result chosen");
                     std::printf("every step held; screenshots in %s\n", out_dir.c_str());
                     QWidget* close = widget("main_window", "图形按钮9");
                     QTimer::singleShot(0, [close] { QTest::mouseClick(close, Qt::LeftButton); });
                   }});
  QTimer::singleShot(qt_steps::scaled_ms(30000), [] { fail("timed out at step " + qt_steps::waiting_for()); });
  QTimer::singleShot(0, qt_steps::poll);
  rt::register_standard_engines(process);
  program::start();
}
