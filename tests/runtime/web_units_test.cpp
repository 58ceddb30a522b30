// Web units headless: navigations reach the recorder with the local page's bytes,
// other kinds are left alone; the double click and the window resize a person makes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/headless/headless.h"
#include "runtime/headless/web_recorder.h"
#include "runtime/input.h"
#include "runtime/runtime.h"
#include "runtime/services.h"
#include "runtime/web_units.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace {

// The hidden label names the same handler as the visible one, so a double click that wrongly got
// through would add a second "double" entry to the events list.
constexpr const char* layout = R"({"name":"w","width":300,"height":200,"events":{"resized":"on_resized"},"units":[
  {"name":"web","kind":"web_browser","place":[0,0,40,30]},
  {"name":"hyper","kind":"hypertext_view","place":[0,0,40,30]},
  {"name":"label","kind":"label","place":[0,0,3,2],"events":{"double_clicked":"on_double_click"}},
  {"name":"hidden","kind":"label","visible":false,"events":{"double_clicked":"on_double_click"}}]})";

// Filled by the registered handlers and compared whole, in order, at the end of the test, which
// clears it before registering them.
std::vector<std::string> events;

TEST(WebUnits, NavigationsAreRecordedWithTheLocalPageAndOtherKindsAreLeftAlone) {
  testing_support::TempDir dir;
  const std::string page = dir.file("1.htm");
  // The length is given by hand: 3 bytes of tag, 2 high bytes, 4 of closing tag, 2 of line end
  // make 11. The high bytes are not valid UTF-8, so re-encoding or line-end conversion would show
  // in the recorded text.
  ASSERT_TRUE(testing_support::write_file(page, std::string("<b>\xC4\xE3</b>\r\n", 11)));
  rt::Services runtime;
  runtime.set_layout_source([](const std::string& name) -> std::optional<std::string> {
    if (name == "w") return std::string(layout);
    return std::nullopt;
  });
  events.clear();
  rt::register_routines({{"on_resized",
                          [](rt::Event& e) {
                            events.push_back("resized " + std::to_string(e.window->width()) + "x" +
                                             std::to_string(e.window->height()));
                          }},
                         {"on_double_click", [](rt::Event& e) { events.push_back("double " + e.unit->name()); }}});
  rt::headless::Driver d{runtime};
  std::shared_ptr<rt::Window> w;
  // The window lives inside the started routine, which stays in run_until_destroyed until
  // destroy_window is called near the end. Sharing it through w lets the later steps reach it.
  d.start([&] {
    w = rt::create_window("w");
    rt::run_until_destroyed(*w);
    return 0;
  });
  d.gui([&] {
    rt::Unit& web = w->unit("web");
    rt::Unit& hyper = w->unit("hyper");
    rt::web_navigate(web, "about:blank");
    rt::web_navigate(web, page);
    rt::web_navigate(web, "file://" + page);
    // A file that isn't there still counts as a navigation: it becomes the unit's address and
    // takes the fourth place in the record, with found false and no text.
    rt::web_navigate(web, dir.file("missing.htm"));
    rt::web_navigate(hyper, "http://127.0.0.1:9/popup.html");
    EXPECT_EQ(web.str("address"), dir.file("missing.htm"));
    auto loads = rt::headless::web_loads(web);
    ASSERT_EQ(loads.size(), 4u);
    EXPECT_EQ(loads[0].address, "about:blank");
    EXPECT_FALSE(loads[0].found);
    for (int i : {1, 2}) {
      EXPECT_TRUE(loads[i].found) << i;
      EXPECT_EQ(loads[i].text, std::string("<b>\xC4\xE3</b>\r\n", 11)) << i;
    }
    EXPECT_FALSE(loads[3].found);
    EXPECT_EQ(loads[3].text, "");
    auto other = rt::headless::web_loads(hyper);
    ASSERT_EQ(other.size(), 1u);
    EXPECT_EQ(other[0].address, "http://127.0.0.1:9/popup.html");
    EXPECT_EQ(other[0].text, "");  // nothing is fetched

    rt::Unit& label = w->unit("label");
    rt::web_navigate(label, page);
    EXPECT_FALSE(label.has("address"));
    EXPECT_EQ(rt::web_engine(label), nullptr);
    EXPECT_TRUE(rt::headless::web_loads(label).empty());
  });
  EXPECT_TRUE(d.double_click("w", "label"));
  EXPECT_FALSE(d.double_click("w", "hidden"));
  EXPECT_TRUE(d.resize("w", 640, 480));
  EXPECT_TRUE(d.resize("w", 1, 1));
  EXPECT_EQ(events, (std::vector<std::string>{"double label", "resized 640x480", "resized 1x1"}));
  EXPECT_EQ(w->width(), 1);
  d.gui([&] { rt::destroy_window(*w); });
  // The shared pointer keeps the object alive after the window is destroyed, so this call is still
  // valid and must report that nothing was resized.
  d.gui([&] { EXPECT_FALSE(rt::user::resize(*w, 5, 5)); });
}

}  // namespace
