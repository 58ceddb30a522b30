// The player on the real mpv back end: play states per case, pictures, and the
// two faults it must not have (waiting for ever on a dead address, two streams
// at once). Clips are made here with ffmpeg and served over loopback HTTP.
#include <gtest/gtest.h>
#include <httplib.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <future>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/player/media_player.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"
#include "tests/support/gui_queue.h"
#include "tests/support/loopback.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using platform::MediaPlayer;
namespace ps = platform::play_state;

using testing_support::read_file;

// Test clips and the servers that play the outside world.
class Media : public ::testing::Environment {
 public:
  static inline std::unique_ptr<testing_support::TempDir> clips;
  static inline fs::path dir;
  static inline std::string short_clip;  // 3 s, ends on its own
  static inline std::string long_clip;   // 60 s, served slowly like a live channel
  static inline int http_port = 0;
  static inline int silent_port = 0;  // accepts and never answers
  static inline int dead_port = 0;    // nothing listens at dead_host
  static inline std::string dead_host;
  static inline std::atomic<int> live_connections{0};

  void SetUp() override {
    clips = std::make_unique<testing_support::TempDir>("zolva-player-test");
    dir = clips->path();
    make_clip(3, dir / "short.ts");
    make_clip(60, dir / "long.ts");
    make_clip(3, dir / "red.ts", "color=c=red:size=320x240:rate=25");
    short_clip = read_file(dir / "short.ts");
    long_clip = read_file(dir / "long.ts");
    ASSERT_FALSE(short_clip.empty());
    ASSERT_FALSE(long_clip.empty());

    server_.Get("/short.ts",
                [](const httplib::Request&, httplib::Response& res) { res.set_content(short_clip, "video/mp2t"); });
    // Faster than real time, so the connection stays open while it plays;
    // /stall.ts stops sending for a while after the first three seconds.
    for (const bool stall : {false, true}) {
      server_.Get(stall ? "/stall.ts" : "/live.ts", [stall](const httplib::Request&, httplib::Response& res) {
        ++live_connections;
        res.set_chunked_content_provider(
            "video/mp2t",
            [stall](std::size_t offset, httplib::DataSink& sink) {
              constexpr std::size_t kHead = 256 * 1024;  // about three seconds
              if (offset >= long_clip.size()) {
                sink.done();
                return true;
              }
              if (stall && offset == kHead) std::this_thread::sleep_for(5s);
              const std::size_t n = std::min<std::size_t>(32 * 1024, long_clip.size() - offset);
              if (!sink.write(long_clip.data() + offset, n)) return false;
              std::this_thread::sleep_for(offset < kHead ? 0ms : 100ms);
              return true;
            },
            [](bool) { --live_connections; });
      });
    }
    http_port = server_.bind_to_any_port("127.0.0.1");
    ASSERT_GT(http_port, 0);
    server_thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(1ms);

    silent_fd_ = listen_socket(&silent_port);
    refusing_ = std::make_unique<testing_support::LoopbackHost>(std::vector<int>{0});
    dead_host = refusing_->address();
    dead_port = refusing_->port(0);
  }

  void TearDown() override {
    server_.stop();
    if (server_thread_.joinable()) server_thread_.join();
    ::close(silent_fd_);
    clips.reset();
  }

  static std::string http(const std::string& path) { return "http://127.0.0.1:" + std::to_string(http_port) + path; }

 private:
  static void make_clip(int seconds, const fs::path& out, const std::string& picture = "testsrc=size=320x240:rate=25") {
    const std::string cmd = "ffmpeg -nostdin -v error -y -f lavfi -i " + picture +
                            " -f lavfi -i sine=frequency=440 -t " + std::to_string(seconds) +
                            " -c:v mpeg2video -q:v 5 -c:a mp2 -f mpegts '" + out.string() + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  }

  static int listen_socket(int* port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd, 16);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    *port = ntohs(a.sin_port);
    return fd;
  }

  httplib::Server server_;
  std::thread server_thread_;
  int silent_fd_ = -1;
  std::unique_ptr<testing_support::LoopbackHost> refusing_;  // held, so no other run listens there
};

using testing_support::GuiQueue;

// A player with its GUI queue and everything its callbacks delivered.
struct Rig {
  explicit Rig(std::chrono::milliseconds open_timeout = 10s) {
    platform::MediaPlayerOptions o;
    o.audio_output = "null";
    o.open_timeout = open_timeout;
    player = std::make_unique<MediaPlayer>(gui.poster(), o);
    player->on_play_state_change([this](int s) {
      EXPECT_EQ(player->play_state(), s);  // the property agrees with the event
      states.push_back(s);
    });
    player->on_frame_ready([this] { ++frame_posts; });
  }

  // Pumps until the latest state is `state`, counting only states from index `from` on.
  bool reach(int state, std::chrono::milliseconds limit = 15s, std::size_t from = 0) {
    return gui.pump_until([&] { return states.size() > from && states.back() == state; }, limit);
  }
  std::vector<int> since(std::size_t mark) const {
    return {states.begin() + static_cast<std::ptrdiff_t>(mark), states.end()};
  }

  GuiQueue gui;  // outlives the player, whose threads post into it
  std::vector<int> states;
  int frame_posts = 0;
  std::unique_ptr<MediaPlayer> player;
};

// Share of pixels in the middle of the frame that are not near black.
double lit_share(const platform::VideoFrame& f) {
  if (f.bytes.empty()) return 0;
  int lit = 0, all = 0;
  for (int y = f.height / 4; y < f.height * 3 / 4; y += 4) {
    for (int x = f.width / 4; x < f.width * 3 / 4; x += 4) {
      const auto* p = &f.bytes[static_cast<std::size_t>(y) * f.stride + x * 4];
      lit += (p[0] > 40 || p[1] > 40 || p[2] > 40);
      ++all;
    }
  }
  return all ? static_cast<double>(lit) / all : 0;
}

TEST(Player, HttpStreamOpensBuffersPlaysShowsVideoAndEnds) {
  Rig r;
  r.player->set_size(621, 435);
  r.player->set_url(Media::http("/short.ts"));
  EXPECT_EQ(r.player->url(), Media::http("/short.ts"));
  ASSERT_TRUE(r.reach(ps::playing));
  EXPECT_EQ(r.states, (std::vector<int>{ps::transitioning, ps::buffering, ps::playing}));

  ASSERT_TRUE(r.gui.pump_until([&] { return lit_share(r.player->latest_frame()) > 0.5; }));
  const auto f = r.player->latest_frame();
  EXPECT_EQ(f.width, 621);
  EXPECT_EQ(f.height, 435);
  EXPECT_EQ(f.stride, 621 * 4);
  // The picture can be read before its notice has been pumped.
  EXPECT_TRUE(r.gui.pump_until([&] { return r.frame_posts > 0; }, 5s));

  // The unit resized: the next pictures have the new size.
  r.player->set_size(300, 200);
  ASSERT_TRUE(r.gui.pump_until([&] { return r.player->latest_frame().width == 300; }));

  ASSERT_TRUE(r.reach(ps::media_ended));
  EXPECT_TRUE(r.player->latest_frame().bytes.empty());
}

TEST(Player, LocalFileStopsPlaysAgainAndEmptyUrlStops) {
  Rig r;
  r.player->set_size(160, 120);
  const std::string file = (Media::dir / "long.ts").string();
  r.player->set_url(file);
  ASSERT_TRUE(r.reach(ps::playing));
  ASSERT_TRUE(r.gui.pump_until([&] { return lit_share(r.player->latest_frame()) > 0.5; }));

  r.player->controls().stop();
  ASSERT_TRUE(r.reach(ps::stopped));
  EXPECT_TRUE(r.player->latest_frame().bytes.empty());
  EXPECT_EQ(r.player->url(), file);

  std::size_t mark = r.states.size();
  r.player->controls().play();
  ASSERT_TRUE(r.reach(ps::playing, 15s, mark));
  EXPECT_EQ(r.since(mark), (std::vector<int>{ps::transitioning, ps::buffering, ps::playing}));

  r.player->set_url("");
  ASSERT_TRUE(r.reach(ps::stopped));
  EXPECT_EQ(r.player->url(), "");
}

bool libmpv_loaded() {
  void* handle = dlopen("libmpv.so.2", RTLD_LAZY | RTLD_NOLOAD);
  if (handle) dlclose(handle);
  return handle != nullptr;
}

// Set in main, before any test has made a player.
bool g_libmpv_loaded_at_start = true;

// The program does not link libmpv: the first player loads it, and plays.
TEST(Player, LibmpvIsLoadedByTheFirstPlayer) {
  EXPECT_FALSE(g_libmpv_loaded_at_start);
  Rig r;
  EXPECT_TRUE(libmpv_loaded());
  r.player->set_url((Media::dir / "long.ts").string());
  EXPECT_TRUE(r.reach(ps::playing));
}

// The instance made ahead is taken by the first player, which starts from a
// clean state: the same states as a fresh one, none of the warm-up's picture,
// volume and stop honoured; the next player makes its own.
TEST(Player, APreparedInstanceIsTakenOnceAndPlaysLikeAFreshOne) {
  platform::MediaPlayerOptions o;
  o.audio_output = "null";
  auto ready = platform::prepare_media_player(o);
  ASSERT_EQ(ready.wait_for(10s), std::future_status::ready);
  // Asked again in the same run, nothing more is made.
  EXPECT_EQ(platform::prepare_media_player(o).wait_for(0s), std::future_status::ready);

  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    Rig r;
    EXPECT_TRUE(r.player->latest_frame().bytes.empty());
    r.player->set_size(320, 240);
    r.player->settings().set_volume(30);
    r.player->set_url(Media::http("/short.ts"));
    ASSERT_TRUE(r.reach(ps::playing));
    EXPECT_EQ(r.states, (std::vector<int>{ps::transitioning, ps::buffering, ps::playing}));
    ASSERT_TRUE(r.gui.pump_until([&] { return lit_share(r.player->latest_frame()) > 0.5; }));
    EXPECT_EQ(r.player->latest_frame().width, 320);
    EXPECT_EQ(r.player->settings().volume(), 30);
    r.player->controls().stop();
    ASSERT_TRUE(r.reach(ps::stopped));
  }
}

struct DeadCase {
  const char* name;
  std::string url;
};

TEST(Player, AddressesThatCannotBePlayedEndReadyWithinTheBound) {
  const auto bound = 2s;
  const std::string missing = (Media::dir / "missing.ts").string();
  const std::string junk = (Media::dir / "junk.ts").string();
  std::ofstream(junk) << "not a media file";
  const DeadCase cases[] = {
      {"nothing listening", "http://" + Media::dead_host + ":" + std::to_string(Media::dead_port) + "/x.ts"},
      {"never answers", "http://127.0.0.1:" + std::to_string(Media::silent_port) + "/x.ts"},
      {"mms, never answers", "mms://127.0.0.1:" + std::to_string(Media::silent_port) + "/ch"},
      {"missing file", missing},
      {"not media", junk},
      {"a folder", Media::dir.string()},
      {"our own descriptor", "fd://0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Rig r(bound);
    r.player->set_url(c.url);
    // Generous margin: this checks that the wait ends, not how fast.
    ASSERT_TRUE(r.reach(ps::ready, bound + 8s));
    EXPECT_EQ(r.states, (std::vector<int>{ps::transitioning, ps::ready}));
  }
}

// mpv plays a folder's files one after another (a folder that ends in 10 at once
// goes on playing them). Every spelling mpv opens as that folder is refused, and
// nothing plays afterwards.
TEST(Player, AFolderIsRefusedHoweverItsAddressIsWritten) {
  const std::string d = Media::dir.string();
  char last[4];
  std::snprintf(last, sizeof last, "%%%02X", static_cast<unsigned char>(d.back()));
  const std::string addresses[] = {d, "file://" + d, "file://" + d.substr(0, d.size() - 1) + last, "FILE://" + d,
                                   "File://" + d + "/%2E"};
  for (const auto& address : addresses) {
    SCOPED_TRACE(address);
    Rig r(2s);
    r.player->set_url(address);
    ASSERT_TRUE(r.reach(ps::ready, 10s));
    r.gui.pump_until([] { return false; }, 1500ms);
    EXPECT_EQ(r.states, (std::vector<int>{ps::transitioning, ps::ready}));
  }
}

bool is_red(const platform::VideoFrame& f) {
  const auto* p = &f.bytes[static_cast<std::size_t>(f.height / 2) * f.stride + f.width / 2 * 4];
  return p[2] > 200 && p[1] < 60 && p[0] < 60;
}

TEST(Player, ANewAddressStopsThePreviousStream) {
  Rig r;
  r.player->set_size(160, 120);
  r.player->set_url(Media::http("/live.ts"));
  ASSERT_TRUE(r.reach(ps::playing));
  ASSERT_EQ(Media::live_connections.load(), 1);

  // Once the new address is being opened, no picture of the old one may show.
  bool switched = false;
  int old_pictures = 0, new_pictures = 0;
  auto look = [&] {
    const auto f = r.player->latest_frame();
    if (!switched || f.bytes.empty()) return;
    ++(is_red(f) ? new_pictures : old_pictures);
  };
  r.player->on_frame_ready(look);
  r.player->on_play_state_change([&](int s) {
    r.states.push_back(s);
    if (s == ps::transitioning) switched = true;
    look();
  });

  const std::size_t mark = r.states.size();
  r.player->set_url((Media::dir / "red.ts").string());
  // A resize redraws whatever mpv holds, which may still be the old picture.
  ASSERT_TRUE(r.reach(ps::transitioning, 15s, mark));
  r.player->set_size(170, 120);
  ASSERT_TRUE(r.reach(ps::playing, 15s, mark));
  EXPECT_EQ(r.since(mark), (std::vector<int>{ps::transitioning, ps::buffering, ps::playing}));
  EXPECT_TRUE(r.gui.pump_until([] { return Media::live_connections.load() == 0; }, 5s))
      << "the old stream is still being read";
  EXPECT_TRUE(r.gui.pump_until([&] { return new_pictures > 0; }));
  EXPECT_EQ(old_pictures, 0);
}

TEST(Player, AStallWhilePlayingBuffersAndThenPlaysOn) {
  Rig r;
  r.player->set_url(Media::http("/stall.ts"));
  ASSERT_TRUE(r.reach(ps::playing));
  const std::size_t mark = r.states.size();
  ASSERT_TRUE(r.reach(ps::buffering, 15s, mark));
  ASSERT_TRUE(r.reach(ps::playing, 15s, mark));
  EXPECT_EQ(r.since(mark), (std::vector<int>{ps::buffering, ps::playing}));
}

TEST(Player, VolumeIsClampedAndFullScreenChangesAreReported) {
  Rig r;
  std::vector<bool> changes;
  r.player->on_full_screen_change([&](bool on) { changes.push_back(on); });
  auto& settings = r.player->settings();
  EXPECT_EQ(settings.volume(), 100);
  for (auto [in, out] : {std::pair{40, 40}, {0, 0}, {-5, 0}, {250, 100}, {73, 73}}) {
    settings.set_volume(in);
    EXPECT_EQ(settings.volume(), out) << in;
  }

  EXPECT_FALSE(r.player->full_screen());
  r.player->set_full_screen(true);
  r.player->set_full_screen(true);
  EXPECT_TRUE(r.player->full_screen());
  r.player->set_full_screen(false);
  r.gui.pump_until([&] { return changes.size() >= 2; }, 2s);
  EXPECT_EQ(changes, (std::vector<bool>{true, false}));
  EXPECT_EQ(r.player->play_state(), ps::undefined);

  // A stop before anything was played changes nothing.
  r.player->controls().stop();
  r.gui.pump_until([] { return false; }, 200ms);
  EXPECT_TRUE(r.states.empty());
}

TEST(Player, TwoPlayersPlayAtOnceAndDestructionNeverWaitsForAStream) {
  {
    Rig channel, animation;
    channel.player->set_size(160, 120);
    animation.player->set_size(160, 120);
    channel.player->set_url(Media::http("/live.ts"));
    animation.player->set_url(Media::http("/short.ts"));
    ASSERT_TRUE(channel.reach(ps::playing));
    ASSERT_TRUE(animation.reach(ps::playing));
    ASSERT_TRUE(channel.gui.pump_until([&] { return lit_share(channel.player->latest_frame()) > 0.5; }));
    ASSERT_TRUE(animation.gui.pump_until([&] { return lit_share(animation.player->latest_frame()) > 0.5; }));
  }  // both destroyed while playing
  for (const std::string& url : {"mms://127.0.0.1:" + std::to_string(Media::silent_port) + "/ch",
                                 "http://127.0.0.1:" + std::to_string(Media::silent_port) + "/x.ts"}) {
    Rig r;
    r.player->set_url(url);
    ASSERT_TRUE(r.reach(ps::transitioning));
    // Destroyed while mpv waits on the silent server; a hang fails by time-out.
  }
  EXPECT_TRUE(GuiQueue().pump_until([] { return Media::live_connections.load() == 0; }, 5s));
}

}  // namespace

int main(int argc, char** argv) {
  g_libmpv_loaded_at_start = libmpv_loaded();
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new Media);
  return RUN_ALL_TESTS();
}
