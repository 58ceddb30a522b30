// The web views module loaded as the executable loads it: exported symbols, the
// module found by path on the first web unit, its views behind both web kinds,
// and navigations through the run time reaching them (one run-time state).
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QUrl>
#include <QWidget>
#include <cstdio>
#include <map>
#include <string>

#include "runtime/mpv_engine.h"
#include "runtime/qt/qt_backend.h"
#include "runtime/qt/web_units_qt.h"
#include "runtime/runtime.h"
#include "runtime/services.h"
#include "runtime/web_units.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"
#include "tests/support/terminal_capture.h"

namespace {

const char* kLayout = R"J({"title": "w", "left": 0, "top": 0, "width": 300, "height": 200, "units": [
  {"name": "browser", "kind": "web_browser", "place": [0, 0, 150, 200]},
  {"name": "hypertext", "kind": "hypertext_view", "place": [150, 0, 150, 200]}]})J";

TEST(WebViewsModule, LoadsOnTheFirstWebUnitAndShowsItsPages) {
  testing_support::TempDir dir;
  // Made and shown quietly: WebEngine's settings dump, its notes on the sandbox and
  // on the share context, Qt's on XDG_RUNTIME_DIR tell a person nothing.
  testing_support::TerminalCapture terminal((dir.path() / "terminal").string());
  rt::Services runtime;
  runtime.set_backend(rt::qt::installed());
  rt::install_mpv_player_engine(runtime);  // the module's players come from the executable, as in main
  rt::qt::install_web_views_from(runtime, ZOLVA_WEB_VIEWS_MODULE);
  runtime.set_layout_source([](const std::string& name) -> std::optional<std::string> {
    if (name == "w") return kLayout;
    return std::nullopt;
  });
  auto w = rt::create_window("w");
  ASSERT_TRUE(w);
  rt::qt::QtBackend& qt = *rt::qt::installed();
  const std::string page = (dir.path() / "page.html").string();
  testing_support::write_file(page, "<html><body>web views</body></html>");
  for (const char* name : {"browser", "hypertext"}) {
    SCOPED_TRACE(name);
    rt::Unit& u = w->unit(name);
    QWidget* view = qt.unit_widget(u);
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(view->inherits("QWebEngineView"));
    ASSERT_NE(rt::web_engine(u), nullptr);
    // Twice: a second navigation of the same view must load as well.
    for (const std::string& address : {page, "file://" + page + "?again"}) {
      rt::web_navigate(u, address);
      const QUrl want = address.starts_with("file:") ? QUrl(QString::fromStdString(address))
                                                     : QUrl::fromLocalFile(QString::fromStdString(page));
      EXPECT_TRUE(QTest::qWaitFor([&] { return view->property("url").toUrl() == want; }, 20000)) << address;
    }
  }
  rt::destroy_window(*w);
  EXPECT_EQ(terminal.end(), "");
}

}  // namespace

int main(int argc, char** argv) {
  rt::qt::prepare_web_engine();
  ::testing::InitGoogleTest(&argc, argv);
  rt::Services process;
  rt::qt::install(process, argc, argv);
  return RUN_ALL_TESTS();
}
