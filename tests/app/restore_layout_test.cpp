// The "退出全屏" button of the hidden panel: nothing shows it, yet its routine is written.
#include <gtest/gtest.h>

#include "tests/support/program_fixture.h"
#include "runtime/runtime.h"

namespace {

using testing_support::ProgramTest;

class RestoreLayoutTest : public ProgramTest {};

TEST_F(RestoreLayoutTest, TheSmallerLayoutInItsOrderAndThePanelGone) {
  start_program();
  sign_in("abc", "secret", false);
  ASSERT_NE(d().window("main_window"), nullptr);
  // The refused click also shows that the checks below cannot owe anything to this call.
  EXPECT_FALSE(d().click("main_window", "超级按钮5")) << "the panel never shows, so its button takes no click";
  rt::Window& w = *d().window("main_window");
  // Firing the event straight at the button runs its routine without the driver's click.
  d().gui([&] {
    w.unit("图片框3").set_visible(true);  // as if something had shown the panel
    rt::Event e;
    e.name = "clicked";
    e.window = &w;
    e.unit = &w.unit("超级按钮5");
    w.unit("超级按钮5").fire(e);
  });
  // Order is left, top, width, height: {5, 33, 483, 398} ends at 488 across and 431 down.
  auto place = [&](const char* unit) {
    rt::Unit& u = w.unit(unit);
    return std::vector<int>{u.left(), u.top(), u.width(), u.height()};
  };
  EXPECT_TRUE(w.unit("图片框1").visible());
  EXPECT_TRUE(w.get("drag_anywhere") == rt::Value(true));
  EXPECT_EQ(place("播放器1"), (std::vector<int>{5, 33, 483, 398}));
  EXPECT_EQ(place("FLASH播放器"), (std::vector<int>{5, 33, 483, 398}));
  for (const char* name : {"外形框2", "图片框2", "画板1"}) EXPECT_TRUE(w.unit(name).visible()) << name;
  // The panel was set visible just before the event, so only the routine can have hidden it again.
  EXPECT_FALSE(w.unit("图片框3").visible());
  // The window's own place is compared in the same order: at 50, 50, sized 752 by 502.
  EXPECT_EQ((std::vector<int>{w.left(), w.top(), w.width(), w.height()}), (std::vector<int>{50, 50, 752, 502}));
  EXPECT_EQ(w.unit("图片框9").left(), 32);
  EXPECT_EQ(w.unit("图片框9").top(), 128);
}

}  // namespace
