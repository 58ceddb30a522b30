// The channel player on the real libmpv engine against the stand-in's test streams.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/support/files.h"
#include "tests/support/program_fixture.h"
#include "live_tv/live_tv.h"
#include "runtime/mpv_engine.h"
#include "runtime/player_units.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ProgramTest;

// One snapshot per run of the display routine, taken right after it. The three values belong to
// the same moment, and the position in seen_ gives the order, so tests compare indexes instead of
// times. idle is the visibility of 图片框9.
struct Seen {
  int state;
  std::string text;
  bool idle;
};

// MPEG-2 in MPEG-TS: any width, decodes fast; long enough to be still playing when looked at.
std::string make_clip(const std::string& colour) {
  fs::path out = fs::path(PLAYER_UI_OUT) / ("clip_" + colour + ".ts");
  // An existing clip is reused as it is, so a change to the ffmpeg arguments below takes effect
  // only once the old file has been deleted.
  if (!fs::exists(out)) {
    // Test processes run side by side: each writes its own part file, the rename is atomic.
    const std::string part = out.string() + ".part" + std::to_string(::getpid());
    std::string cmd =
        "ffmpeg -nostdin -v error -y -f lavfi -i color=c=" + colour +
        ":s=320x240:r=25 -f lavfi -i sine=frequency=440 -t 20 -c:v mpeg2video -q:v 5 -c:a mp2 -f mpegts '" + part +
        "' && mv '" + part + "' '" + out.string() + "'";
    // The rename runs only if ffmpeg succeeds, so a failed encode never leaves a broken clip under
    // the final name. The empty string returned here is what SetUp() checks for.
    if (std::system(cmd.c_str()) != 0) return {};
  }
  return out.string();
}

using testing_support::read_file;

class MpvFlowTest : public ProgramTest {
 protected:
  // The base SetUp() comes first because service and runtime are used below. A fatal assertion
  // here keeps the test body from running, so a machine that can't make the clips fails early and
  // plainly.
  void SetUp() override {
    ProgramTest::SetUp();
    red_ = make_clip("red");
    blue_ = make_clip("blue");
    ASSERT_FALSE(red_.empty());
    ASSERT_FALSE(blue_.empty());
    service.set_media_file(red_);
    platform::MediaPlayerOptions o;
    // mpv's null output needs no sound device but still keeps playback time.
    o.audio_output = "null";
    o.open_timeout = std::chrono::milliseconds(3000);
    o.network_timeout = std::chrono::seconds(3);
    rt::install_mpv_player_engine(runtime, o);
  }
  rt::Window& main() { return *d().window("main_window"); }
  rt::Unit& unit(const std::string& n) { return main().unit(n); }

  void open_main() {
    start_program();
    sign_in("abc", "secret", false);
    ASSERT_NE(d().window("main_window"), nullptr);
    // Every display the handler makes, as it leaves it.
    d().gui([this] {
      // Registers a wrapper under the routine's own name, on the GUI thread. Displays made before
      // this point, during start-up and sign-in, are not in seen_.
      rt::register_routine("show_player_state", [this](rt::Event& e) {
        // The real display routine must run first; read before it, the caption and the idle
        // picture would still be those of the previous state.
        live_tv::show_player_state(e);
        seen_.push_back({static_cast<int>(e.window->unit("播放器1").num("play_state")),
                         e.window->unit("显示_标签").text(), e.window->unit("图片框9").visible()});
      });
    });
  }
  int first_channel() {
    auto& items = unit("列表1").items();
    // Level 1 entries are channels and the entries above them are categories. The result is an
    // index into the whole list, as choose() expects it, not a count of channels.
    for (size_t i = 0; i < items.size(); ++i)
      if (items[i].level == 1) return static_cast<int>(i);
    return -1;
  }
  // Waits until the display has shown `state` at or after `from`; its index, or -1.
  int wait_for(int state, size_t from, int timeout_ms) {
    int at = -1;
    d().wait_until(
        [&] {
          // Scans from the start of the range each time and so yields the first match. The comma
          // expression stores the index and then returns true. With a timeout of 0 the tests use
          // this to look up a state that is already recorded.
          for (size_t i = from; i < seen_.size(); ++i)
            if (seen_[i].state == state) return at = static_cast<int>(i), true;
          return false;
        },
        timeout_ms);
    return at;
  }
  // The end is exclusive, so a caller that wants the last state included passes its index plus
  // one.
  std::vector<int> states(size_t from, size_t to) {
    std::vector<int> out;
    for (size_t i = from; i < to; ++i) out.push_back(seen_[i].state);
    return out;
  }
  // The colour in the middle of the player's picture, as 0xRRGGBB; -1 when there is none.
  long centre_colour_now() {
    int w = 0, h = 0, stride = 0;
    rt::PlayerEngine* e = rt::player_engine(unit("播放器1"));
    rt::Bytes px = e ? e->latest_frame(w, h, stride) : rt::Bytes{};
    if (px.empty()) return -1;
    // Rows are stride bytes apart and a pixel takes 4 bytes. For a 320x240 frame with a stride of
    // 1280 the offset is 120 * 1280 + 160 * 4 = 154240.
    const std::uint8_t* p = px.data() + (h / 2) * stride + (w / 2) * 4;
    // The bytes lie blue, green, red, so pure red (0, 0, 255) becomes 0xFF0000.
    return (long{p[2]} << 16) | (long{p[1]} << 8) | p[0];
  }
  // The same through the unit's picture, which a window capture reads: at the unit's size.
  long unit_centre_colour_now() {
    rt::Picture p;
    rt::Unit& u = unit("播放器1");
    if (!rt::unit_picture(u, p) || p.width != u.width() || p.height != u.height()) return -1;
    const std::uint8_t* c = p.pixels.data() + (p.height / 2) * p.stride + (p.width / 2) * 4;
    return (long{c[2]} << 16) | (long{c[1]} << 8) | c[0];
  }
  long centre_colour() {
    long c = -1;
    d().gui([&] { c = centre_colour_now(); });
    return c;
  }
  // The limits are wide because lossy encoding and colour conversion shift the values a little.
  static bool reddish(long c) { return c >= 0 && (c >> 16) > 180 && ((c >> 8) & 255) < 80 && (c & 255) < 80; }
  // The test for c >= 0 matters here: without it the "no picture" value would pass as blue, since
  // -1 & 255 is 255 and -1 >> 16 is -1, which is below 80.
  static bool bluish(long c) { return c >= 0 && (c & 255) > 180 && (c >> 16) < 80; }

  std::string red_, blue_;
  std::vector<Seen> seen_;  // GUI thread
};

TEST_F(MpvFlowTest, ChosenChannelGoesThroughTransitioningBufferingPlayingAndStops) {
  open_main();
  int channel = first_channel();
  ASSERT_GE(channel, 0);
  d().choose("main_window", "列表1", channel);
  const std::string name = unit("标签2").text();
  int playing = wait_for(3, 0, 15000);
  ASSERT_GE(playing, 0) << "never played";
  // Both states come before playing, so they are already recorded and need no waiting time.
  int transitioning = wait_for(9, 0, 0), buffering = wait_for(6, 0, 0);
  ASSERT_GE(transitioning, 0);
  ASSERT_GE(buffering, 0);
  EXPECT_LT(transitioning, buffering);
  EXPECT_LT(buffering, playing);
  EXPECT_EQ(seen_[transitioning].text, "开始认证频道资源");
  EXPECT_TRUE(seen_[transitioning].idle);
  EXPECT_EQ(seen_[buffering].text, "正在缓存频道,请稍等.");
  EXPECT_EQ(seen_[playing].text, "正在播放:" + name);
  EXPECT_FALSE(seen_[playing].idle);
  EXPECT_TRUE(unit("播放器1").visible());
  EXPECT_FALSE(unit("FLASH播放器").visible());
  ASSERT_TRUE(d().wait_until([&] { return reddish(centre_colour_now()); }, 5000)) << "no picture of the stream";
  EXPECT_TRUE(d().wait_until([&] { return reddish(unit_centre_colour_now()); }, 5000));

  // Remembers where the record ends now, so that wait_for() can't be satisfied by a state from
  // before the stop.
  size_t mark = seen_.size();
  ASSERT_TRUE(d().choose_menu("main_window", "播放_2"));
  int stopped = wait_for(1, mark, 5000);
  ASSERT_GE(stopped, 0);
  EXPECT_EQ(seen_[stopped].text, "");
  EXPECT_TRUE(unit("图片框9").visible()) << "the idle picture is back";
  EXPECT_TRUE(d().wait_until([&] { return centre_colour_now() == -1; }, 3000)) << "the picture is cleared";
  // 0 is the colour black and -1 means no picture: the engine has no frame left, yet the unit
  // still supplies a picture of its own size.
  EXPECT_EQ(unit_centre_colour_now(), 0) << "a stopped player's picture is black";
}

TEST_F(MpvFlowTest, UnplayableAddressesEndInReadyWithinTheBound) {
  open_main();
  // Three different failures: data that isn't a stream despite its video content type, a request
  // that gets no answer, and an address for which this test sets up no reply.
  service.set_reply("bad.ts", "this is not a media stream", "video/mp2t");
  service.set_hang("silent.ts");
  for (const char* address : {"bad.ts", "silent.ts", "nowhere.ts"}) {
    SCOPED_TRACE(address);
    size_t mark = seen_.size();
    d().gui([&] { unit("播放器1").set("url", service.base_url() + address); });
    // The engine's own bound is 3 s here (10 s in the program); allow for a slow machine.
    int ready = wait_for(10, mark, 10000);
    ASSERT_GE(ready, 0);
    EXPECT_EQ(seen_[ready].text, "该频道失效请联系管理员修复");
    EXPECT_TRUE(seen_[ready].idle);
  }
  service.remove_hang("silent.ts");
}

TEST_F(MpvFlowTest, ChannelChangeStopsThePreviousStream) {
  open_main();
  d().choose("main_window", "列表1", first_channel());
  ASSERT_GE(wait_for(3, 0, 15000), 0);
  ASSERT_TRUE(d().wait_until([&] { return reddish(centre_colour_now()); }, 5000));

  service.set_reply("blue.ts", read_file(blue_), "video/mp2t");
  size_t mark = seen_.size();
  d().gui([&] { unit("播放器1").set("url", service.base_url() + "blue.ts"); });
  int playing = wait_for(3, mark, 15000);
  ASSERT_GE(playing, 0);
  auto seq = states(mark, playing + 1);
  // A leftover stop or end from the red stream would stand here in front of the 9.
  EXPECT_EQ(seq.front(), 9) << "the new address starts with transitioning";
  EXPECT_EQ(std::count(seq.begin(), seq.end(), 3), 1);
  ASSERT_TRUE(d().wait_until([&] { return bluish(centre_colour_now()); }, 5000)) << "the old stream still shows";
  // Nothing of the old stream comes later: no end, no stop, the new one keeps playing.
  d().wait_until([] { return false; }, 1000);
  // Read again after a full second in which a late event of the red stream could have changed the
  // state.
  d().gui([&] { EXPECT_EQ(unit("播放器1").num("play_state"), 3); });
  EXPECT_TRUE(bluish(centre_colour()));
}

TEST_F(MpvFlowTest, StandInAnswersStoredAddressesAndKeepsOneDeadChannel) {
  open_main();
  const std::pair<std::string, int> cases[] = {
      {"mms://live.example.com/news", 3},  // a search choice: base URL + the stored address
      {"url.asp?ID=dead", 10},
      {"url.asp?ID=1", 3},
  };
  for (auto& [address, state] : cases) {
    SCOPED_TRACE(address);
    size_t mark = seen_.size();
    d().gui([&] { unit("播放器1").set("url", service.base_url() + address); });
    int at = -1;
    d().wait_until(
        [&] {
          // Waits for either outcome, so a wrong one fails at once in the comparison below instead
          // of running into the timeout.
          for (size_t i = mark; i < seen_.size(); ++i)
            if (seen_[i].state == 3 || seen_[i].state == 10) return at = static_cast<int>(i), true;
          return false;
        },
        10000);
    ASSERT_GE(at, 0);
    EXPECT_EQ(seen_[at].state, state);
  }
}

}  // namespace
