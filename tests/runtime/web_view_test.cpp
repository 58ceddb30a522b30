// The web view in a real window under Xvfb: the film page as Chromium parses
// it, the page's error path where no player control can be had, and the
// stand-in control playing a served stream over the object's rectangle.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <httplib.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <QWindow>
#include <cstdlib>
#include <dlfcn.h>
#include <link.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/player/media_player.h"
#include "runtime/qt/qt_widgets.h"
#include "runtime/qt/web_view.h"
#include "tests/support/loopback.h"
#include "tests/support/temp_dir.h"
#include "vod/page.h"

namespace {

namespace fs = std::filesystem;
using rt::qt::WebView;
namespace ps = platform::play_state;

const char* kOut = ZOLVA_WEB_TEST_OUT;
const std::string kVendor = "http://127.0.0.1:9/vendor/";

// Waits, letting Qt's events run, until `done` holds or 20 s have passed.
bool wait_for(const std::function<bool()>& done, int ms = 20000) {
  QElapsedTimer t;
  t.start();
  while (!done()) {
    if (t.elapsed() > ms) return false;
    QTest::qWait(10);
  }
  return true;
}

// A red clip served over loopback HTTP, plus a port where nothing listens.
class Stream : public ::testing::Environment {
 public:
  static inline fs::path dir;
  static inline std::string clip;
  static inline int port = 0;
  static inline std::mutex page_mutex;
  static inline std::string page;  // served at /page.htm

  void SetUp() override {
    dir = temp_.emplace("zolva-web-test").path();
    const std::string cmd =
        "ffmpeg -nostdin -v error -y -f lavfi -i color=c=red:size=320x240:rate=25 -t 30 "
        "-c:v mpeg2video -q:v 5 -f mpegts '" +
        (dir / "red.ts").string() + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    std::ifstream in(dir / "red.ts", std::ios::binary);
    clip.assign(std::istreambuf_iterator<char>(in), {});
    server_.Get("/red.ts",
                [](const httplib::Request&, httplib::Response& res) { res.set_content(clip, "video/mp2t"); });
    server_.Get("/list.m3u", [](const httplib::Request&, httplib::Response& res) {
      res.set_content((dir / "red.ts").string() + "\n", "audio/x-mpegurl");
    });
    server_.Get("/page.htm", [](const httplib::Request&, httplib::Response& res) {
      std::lock_guard lock(page_mutex);
      res.set_content(page, "text/html");
    });
    port = server_.bind_to_any_port("127.0.0.1");
    ASSERT_GT(port, 0);
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  void TearDown() override {
    server_.stop();
    thread_.join();
    temp_.reset();
  }

 private:
  std::optional<testing_support::TempDir> temp_;
  httplib::Server server_;
  std::thread thread_;
};

// Writes the film page for `address` as the film window does.
std::string write_page(const std::string& address) {
  const fs::path p = Stream::dir / "1.htm";
  std::ofstream(p, std::ios::binary) << vod::vod_page_bytes(vod::vod_page_template(kVendor), address);
  return p.string();
}

// Loads a page and waits for the end of the load.
bool load(WebView& v, const std::string& address) {
  bool done = false;
  v.on_load_finished = [&](bool) { done = true; };
  v.navigate(QString::fromStdString(address));
  const bool ok = wait_for([&] { return done; });
  v.on_load_finished = nullptr;
  return ok;
}

QVariant js(WebView& v, const QString& script) {
  std::optional<QVariant> result;
  v.run_js(script, [&](const QVariant& r) { result = r; });
  wait_for([&] { return result.has_value(); });
  return result.value_or(QVariant());
}

const QString kReadUrl = "document.getElementById('QvodPlayer').getElementsByTagName('param')[0].getAttribute('value')";

std::unique_ptr<platform::MediaPlayer> make_player(platform::Poster post) {
  platform::MediaPlayerOptions o;
  o.audio_output = "null";
  o.open_timeout = std::chrono::milliseconds(5000);
  return std::make_unique<platform::MediaPlayer>(std::move(post), o);
}

// Without a player control the page's own error script runs: its question,
// and on "yes" the vendor's page in a new window. The URL parameter reads
// back unchanged whatever the address holds.
TEST(WebView, PageWithoutControlRunsItsErrorPathAndKeepsTheAddress) {
  WebView v;
  v.resize(485, 420);
  v.show();
  std::vector<QString> questions;
  std::vector<QUrl> opened;
  bool answer = false;
  v.on_confirm = [&](const QString& q) {
    questions.push_back(q);
    return answer;
  };
  v.on_new_window = [&](const QUrl& u) { opened.push_back(u); };
  const std::string tricky = "http://127.0.0.1/电影/x?a='1'&b=<2>\"3\"&amp;";
  for (const std::string& address :
       {tricky, std::string("qvod://films.example/1/第三部.rmvb"), std::string("http://127.0.0.1/🎬/𠀀/第1集.ts")}) {
    for (const bool yes : {false, true}) {
      SCOPED_TRACE(address + (yes ? " yes" : " no"));
      answer = yes;
      questions.clear();
      opened.clear();
      ASSERT_TRUE(load(v, "about:blank"));
      ASSERT_TRUE(load(v, write_page(address)));
      EXPECT_EQ(js(v, kReadUrl).toString().toStdString(), address);
      EXPECT_EQ(js(v, "document.title").toString().toStdString(), "{标题}");
      ASSERT_TRUE(wait_for([&] { return !questions.empty() && (!yes || !opened.empty()); }, 5000));
      EXPECT_EQ(questions, std::vector<QString>{"请您先安装Qvod播放器...才可以享受一边高速播放一边下载的快感哦..."});
      if (yes) {
        EXPECT_EQ(opened, std::vector<QUrl>{QUrl(QString::fromStdString(kVendor))});
      }
      QTest::qWait(100);
      EXPECT_EQ(opened.size(), yes ? 1u : 0u);
      EXPECT_EQ(v.player(), nullptr);
    }
  }
}

// A player factory that cannot make a player is a control that cannot be
// provided: the page's error path runs once.
TEST(WebView, FailedPlayerRunsTheErrorPathOnce) {
  int made = 0;
  WebView v(nullptr, [&](platform::Poster) -> std::unique_ptr<platform::MediaPlayer> {
    ++made;
    throw std::runtime_error("no mpv");
  });
  v.resize(485, 420);
  v.show();
  int questions = 0;
  v.on_confirm = [&](const QString&) { return ++questions, false; };
  for (int round = 1; round <= 2; ++round) {
    ASSERT_TRUE(load(v, write_page("http://127.0.0.1/a.ts")));
    ASSERT_TRUE(wait_for([&] { return questions == round; }, 5000));
    QTest::qWait(100);
    EXPECT_EQ(questions, round);
  }
  EXPECT_EQ(made, 1) << "a failed player is not tried again for every page";
}

QImage screen_shot(QWidget& w) {
  QScreen* s = QGuiApplication::primaryScreen();
  return s->grabWindow(w.winId()).toImage();
}

bool reddish(QRgb c) { return qRed(c) > 180 && qGreen(c) < 80 && qBlue(c) < 80; }

// The stand-in control: the object's URL plays over its rectangle, the
// page's question is not asked, and a second page plays again; an address
// that cannot be played leaves the view usable.
TEST(WebView, StandInControlPlaysTheUrlOverTheObject) {
  WebView v(nullptr, make_player);
  v.resize(485, 420);
  v.show();
  int questions = 0;
  v.on_confirm = [&](const QString&) { return ++questions, false; };
  std::vector<rt::qt::PlayerObject> objects;
  v.on_player_object = [&](const rt::qt::PlayerObject& o) { objects.push_back(o); };
  const std::string url = "http://127.0.0.1:" + std::to_string(Stream::port) + "/red.ts";

  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE(round);
    ASSERT_TRUE(load(v, "about:blank"));
    EXPECT_EQ(v.player(), nullptr) << "a page without the object stops the player";
    ASSERT_TRUE(load(v, write_page(url)));
    ASSERT_EQ(objects.size(), static_cast<size_t>(round));
    EXPECT_EQ(objects.back().url.toStdString(), url);
    EXPECT_TRUE(objects.back().autoplay);
    EXPECT_EQ(objects.back().rect, QRect(0, 0, 485, 420)) << "the object fills the page";
    ASSERT_NE(v.player(), nullptr);
    EXPECT_EQ(v.player()->url(), url);
    ASSERT_TRUE(wait_for([&] { return v.player()->play_state() == ps::playing; }));
    auto* surface = v.player_surface();
    ASSERT_TRUE(wait_for([&] { return !surface->frame().isNull(); }));
    EXPECT_EQ(surface->geometry(), objects.back().rect);
    EXPECT_TRUE(reddish(surface->frame().pixel(surface->frame().width() / 2, surface->frame().height() / 2)));
    QImage shot;
    ASSERT_TRUE(wait_for([&] {
      shot = screen_shot(v);
      return reddish(shot.pixel(shot.width() / 2, shot.height() / 2));
    })) << "the video shows in the window";
    shot.save(QString(kOut) + "/web_view_playing.png");
  }
  EXPECT_EQ(questions, 0);

  // The view follows the object when the page is resized.
  v.resize(300, 200);
  ASSERT_TRUE(wait_for([&] { return v.player_surface()->geometry() == QRect(0, 0, 300, 200); }));

  // Nothing listens at this port: the player gives up, the page stays and
  // the next page still loads and plays.
  testing_support::LoopbackHost refusing({0});
  const std::string none = "http://" + refusing.address() + ":" + std::to_string(refusing.port(0)) + "/none.ts";
  ASSERT_TRUE(load(v, write_page(none)));
  ASSERT_NE(v.player(), nullptr);
  EXPECT_TRUE(wait_for([&] { return v.player()->play_state() == ps::ready; }));
  EXPECT_EQ(js(v, kReadUrl).toString(), QString::fromStdString(none));
  ASSERT_TRUE(load(v, write_page(url)));
  EXPECT_TRUE(wait_for([&] { return v.player()->play_state() == ps::playing; }));
  EXPECT_EQ(questions, 0);
}

// A page served over HTTP names local files in the object's URL parameter: a
// path, file:, a path relative to where the program runs, one of our own
// descriptors. None reaches the player; a network address on the next page
// plays in the same view.
TEST(WebView, APageCannotMakeThePlayerOpenLocalFiles) {
  WebView v(nullptr, make_player);
  v.resize(485, 420);
  v.show();
  const std::string clip = (Stream::dir / "red.ts").string();
  const int fd = ::open(clip.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  const std::string served = "http://127.0.0.1:" + std::to_string(Stream::port) + "/page.htm";
  auto serve = [&](const std::string& address) {
    std::lock_guard lock(Stream::page_mutex);
    Stream::page = vod::vod_page_bytes(vod::vod_page_template(kVendor), address);
  };
  for (const std::string& address :
       {clip, "file://" + clip, "FILE://" + clip, fs::relative(clip).string(), "/proc/self/fd/" + std::to_string(fd)}) {
    SCOPED_TRACE(address);
    serve(address);
    ASSERT_TRUE(load(v, "about:blank"));
    ASSERT_TRUE(load(v, served));
    EXPECT_EQ(js(v, kReadUrl).toString().toStdString(), address) << "the page is as served";
    ASSERT_NE(v.player(), nullptr);
    EXPECT_EQ(v.player()->url(), "");
    QTest::qWait(500);
    EXPECT_NE(v.player()->play_state(), ps::playing);
    EXPECT_TRUE(v.player_surface()->frame().isNull()) << "no picture of the local file";
  }
  // A network playlist that names the local file: mpv does not follow it there.
  const std::string list = "http://127.0.0.1:" + std::to_string(Stream::port) + "/list.m3u";
  serve(list);
  ASSERT_TRUE(load(v, served));
  EXPECT_EQ(v.player()->url(), list);
  QTest::qWait(1500);
  EXPECT_NE(v.player()->play_state(), ps::playing);
  EXPECT_TRUE(v.player_surface()->frame().isNull());

  const std::string url = "http://127.0.0.1:" + std::to_string(Stream::port) + "/red.ts";
  serve(url);
  ASSERT_TRUE(load(v, served));
  EXPECT_EQ(v.player()->url(), url);
  EXPECT_TRUE(wait_for([&] { return v.player()->play_state() == ps::playing; }));
  ::close(fd);
}

}  // namespace

#if defined(__SANITIZE_THREAD__)
// Chromium's own threads copy strings inside blocks Chromium allocated, ordered by
// synchronisation of its own that ThreadSanitizer cannot see. Every frame of both
// accesses is libstdc++'s string assignment called from Chromium, so no entry of
// scripts/sanitizers/tsan.supp can name them without hiding every string assignment
// of ours; this binary alone takes it (the real-window flows check the web view too).
extern "C" const char* __tsan_default_suppressions() { return "race:basic_string*_M_assign\n"; }
#endif

// Mesa's GL driver module is unloaded when the application ends, with blocks of its
// own still allocated; kept loaded, a sanitized run's leak check can name it
// (scripts/sanitizers/lsan.supp) where it would otherwise see an unknown module.
void keep_gl_drivers_loaded() {
  std::vector<std::string> drivers;
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* out) {
        std::string name = info->dlpi_name ? info->dlpi_name : "";
        if (name.ends_with("_dri.so")) static_cast<std::vector<std::string>*>(out)->push_back(name);
        return 0;
      },
      &drivers);
  for (const auto& d : drivers) dlopen(d.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}

int main(int argc, char** argv) {
  rt::qt::prepare_web_engine();
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new Stream);
  const int result = RUN_ALL_TESTS();
  keep_gl_drivers_loaded();
  return result;
}
