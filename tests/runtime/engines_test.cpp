// Units backed by engines: the registry, the slot that takes only its kind's engine,
// the one hook for property writes, and a unit's picture.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <thread>
#include <vector>

#include "runtime/engine.h"
#include "runtime/headless/headless.h"
#include "runtime/runtime.h"
#include "runtime/services.h"
#include "runtime/units.h"
#include "tests/support/scripted_player.h"

namespace {

using rt::headless::Driver;

class ScriptedSocket : public rt::TcpEngine {
 public:
  bool connect(const std::string& host, int, int, DataHandler on_data) override {
    on_data_ = std::move(on_data);
    up_ = host != "refused";
    return up_;
  }
  bool send(const std::string& bytes) override {
    sent += bytes;
    return up_;
  }
  bool connected() const override { return up_; }
  void deliver(const std::string& bytes) { on_data_(bytes); }
  std::string sent;

 private:
  DataHandler on_data_;
  bool up_ = false;
};

class ScriptedDatabase : public rt::DatabaseEngine {
 public:
  bool open(const std::string& path) override { return open_ = path == "good.mdb"; }
  bool is_open() const override { return open_; }
  platform::jet::RecordSet query(const std::string&, const std::vector<std::string>&) override { return {}; }

 private:
  bool open_ = false;
};

// An engine of a kind the run time knows nothing special about: what it was told.
class RecordingEngine : public rt::Engine {
 public:
  static constexpr rt::Kind unit_kind = rt::Kind::web_browser;
  explicit RecordingEngine(std::vector<std::string>& log) : Engine(unit_kind), log_(log) {}
  ~RecordingEngine() override { log_.push_back("gone"); }
  void property_written(rt::Unit& u, const std::string& prop) override { log_.push_back(prop + "=" + u.str(prop)); }

 private:
  std::vector<std::string>& log_;
};

constexpr const char* layout = R"({"name":"w","units":[
  {"name":"sock","kind":"tcp_client"},
  {"name":"db","kind":"database"},
  {"name":"web","kind":"web_browser","place":[0,0,40,30]},
  {"name":"player","kind":"media_player","place":[0,0,4,4]},
  {"name":"label","kind":"label","place":[0,0,3,2]},
  {"name":"none","kind":"label"}]})";

class EnginesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    runtime.set_layout_source([](const std::string& name) -> std::optional<std::string> {
      if (name == "w") return std::string(layout);
      return std::nullopt;
    });
    runtime.set_engine_factory(rt::Kind::tcp_client, [this](rt::Unit&) {
      auto s = std::make_unique<ScriptedSocket>();
      socket = s.get();
      return s;
    });
    runtime.set_engine_factory(rt::Kind::database, [](rt::Unit&) { return std::make_unique<ScriptedDatabase>(); });
    d.start([this] {
      w = rt::create_window("w");
      rt::run_until_destroyed(*w);
      return 0;
    });
  }
  rt::Unit& unit(const std::string& name) { return w->unit(name); }

  rt::Services runtime;
  Driver d{runtime};
  std::shared_ptr<rt::Window> w;
  ScriptedSocket* socket = nullptr;
};

TEST_F(EnginesTest, EachUnitTakesOnlyAnEngineOfItsOwnKind) {
  d.gui([&] {
    rt::Unit& sock = unit("sock");
    rt::Unit& db = unit("db");
    ASSERT_TRUE(rt::db_open(db, "good.mdb"));
    ASSERT_TRUE(rt::tcp_connect(sock, "host", 1));

    // The socket operations on a database unit (and the reverse) find no engine of theirs.
    EXPECT_FALSE(rt::tcp_connected(db));
    EXPECT_FALSE(rt::tcp_send(db, "x"));
    EXPECT_FALSE(rt::tcp_connect(db, "host", 1));
    EXPECT_FALSE(rt::db_open(sock, "good.mdb"));
    EXPECT_FALSE(rt::db_query(sock, "SELECT 1").ok());
    EXPECT_EQ(rt::engine_of<rt::TcpEngine>(db), nullptr);
    EXPECT_EQ(rt::engine_of<rt::DatabaseEngine>(sock), nullptr);
    // Neither call above disturbed the engines in place.
    EXPECT_TRUE(rt::tcp_connected(sock));
    EXPECT_NE(rt::engine_of<rt::DatabaseEngine>(db), nullptr);

    // An engine of another kind is refused and the one in place stays.
    rt::Engine* before = rt::engine(db);
    EXPECT_FALSE(rt::attach_engine(db, std::make_unique<ScriptedSocket>()));
    EXPECT_EQ(rt::engine(db), before);
    EXPECT_FALSE(rt::tcp_connected(db));
  });
}

TEST_F(EnginesTest, SocketsReportOnlyWhileTheirConnectionLasts) {
  std::vector<std::string> arrived;
  rt::register_routine("arrived", [&](rt::Event& e) { arrived.emplace_back(e.data.begin(), e.data.end()); });
  ScriptedSocket* first = nullptr;
  d.gui([&] {
    rt::Unit& sock = unit("sock");
    sock.bind("data_arrived", "arrived");
    EXPECT_FALSE(rt::tcp_connect(sock, "refused", 1));
    EXPECT_EQ(rt::engine(sock), nullptr) << "a refused connection leaves no engine";
    ASSERT_TRUE(rt::tcp_connect(sock, "host", 1));
    EXPECT_TRUE(rt::tcp_send(sock, "hello"));
    EXPECT_EQ(socket->sent, "hello");
    first = socket;
  });
  // A delivery comes on the reader's thread and is raised on the GUI thread.
  std::thread([&] { first->deliver("one"); }).join();
  EXPECT_TRUE(d.wait_until([&] { return !arrived.empty(); }));
  EXPECT_EQ(arrived, (std::vector<std::string>{"one"}));

  // What the old connection delivers after a reconnect, or after the close, is dropped.
  d.gui([&] {
    first->deliver("late");  // posted, runs after the reconnect below
    ASSERT_TRUE(rt::tcp_connect(unit("sock"), "host", 1));
    socket->deliver("two");
    rt::tcp_close(unit("sock"));
    EXPECT_FALSE(rt::tcp_connected(unit("sock")));
  });
  d.wait_idle();
  EXPECT_EQ(arrived, (std::vector<std::string>{"one"}));
}

TEST_F(EnginesTest, PropertyWritesReachTheEngineThroughOneHook) {
  std::vector<std::string> log;
  int made = 0;
  runtime.set_engine_factory(
      rt::Kind::web_browser,
      [&](rt::Unit&) {
        ++made;
        return std::make_unique<RecordingEngine>(log);
      },
      [](const std::string& prop) { return prop == "address"; });
  d.gui([&] {
    rt::Unit& web = unit("web");
    web.set_text("before");  // brings up no engine
    EXPECT_EQ(rt::engine(web), nullptr);
    web.set("address", std::string("a"));
    web.set("address", std::string("a"));  // the same value again is a write too
    web.set_width(50);
    unit("label").set("address", std::string("x"));  // other kinds have no such engine
    EXPECT_EQ(made, 1);
    EXPECT_NE(rt::engine_of<RecordingEngine>(web), nullptr);
    EXPECT_EQ(rt::engine_of<RecordingEngine>(unit("label")), nullptr);
  });
  EXPECT_EQ(log, (std::vector<std::string>{"address=a", "address=a", "width=50"}));
  d.gui([&] { rt::destroy_window(*w); });
  EXPECT_EQ(log.back(), "gone") << "the engine goes with its window";
  d.gui([&] { unit("web").set("address", std::string("b")); });
  EXPECT_EQ(made, 1) << "a gone window's unit makes no new engine";
}

TEST_F(EnginesTest, PictureIsTheFrameScaledToTheUnitOrAPlainFill) {
  testing_support::ScriptedPlayers players{runtime};
  auto px = [](const rt::Picture& p, int x, int y) {
    const auto* b = &p.pixels[static_cast<size_t>(y * p.stride + x * 4)];
    return std::vector<int>{b[0], b[1], b[2], b[3]};
  };
  d.gui([&] {
    rt::Picture p;
    // A player with nothing to play is black at its size, with or without an engine.
    ASSERT_TRUE(rt::unit_picture(unit("player"), p));
    EXPECT_EQ(p.width, 4);
    EXPECT_EQ(p.height, 4);
    EXPECT_EQ(p.stride, 16);
    EXPECT_EQ(px(p, 3, 3), (std::vector<int>{0, 0, 0, 0}));
    unit("player").set("url", std::string("stream"));
    ASSERT_NE(players["player"], nullptr);
    ASSERT_TRUE(rt::unit_picture(unit("player"), p));
    EXPECT_EQ(px(p, 0, 0), (std::vector<int>{0, 0, 0, 0}));

    // A 2x2 frame with padded rows and a stray fourth byte shows each pixel as a 2x2 block.
    rt::Picture& f = players["player"]->frame;
    f.width = 2, f.height = 2, f.stride = 12;
    f.pixels = {1, 2, 3, 99, 4, 5, 6, 99, 0, 0, 0, 0, 7, 8, 9, 99, 10, 11, 12, 99, 0, 0, 0, 0};
    ASSERT_TRUE(rt::unit_picture(unit("player"), p));
    EXPECT_EQ(p.pixels.size(), 64u);
    const struct {
      int x, y;
      std::vector<int> bgrx;
    } cases[] = {{0, 0, {1, 2, 3, 0}}, {1, 1, {1, 2, 3, 0}}, {2, 0, {4, 5, 6, 0}},    {3, 1, {4, 5, 6, 0}},
                 {0, 2, {7, 8, 9, 0}}, {1, 3, {7, 8, 9, 0}}, {2, 2, {10, 11, 12, 0}}, {3, 3, {10, 11, 12, 0}}};
    for (const auto& c : cases) EXPECT_EQ(px(p, c.x, c.y), c.bgrx) << c.x << "," << c.y;

    // A frame shorter than its size says shows black, never reads past its end.
    f.pixels.resize(10);
    ASSERT_TRUE(rt::unit_picture(unit("player"), p));
    EXPECT_EQ(px(p, 2, 2), (std::vector<int>{0, 0, 0, 0}));

    // The player's size follows the unit.
    unit("player").set_width(2);
    EXPECT_EQ(players["player"]->width, 2);

    // Other units: a plain fill at their size; a unit of no size has no picture.
    ASSERT_TRUE(rt::unit_picture(unit("label"), p));
    EXPECT_EQ(p.width * p.height, 6);
    EXPECT_EQ(px(p, 2, 1), (std::vector<int>{0xF0, 0xF0, 0xF0, 0}));
    EXPECT_FALSE(rt::unit_picture(unit("none"), p));
    EXPECT_TRUE(p.pixels.empty());
  });
}

}  // namespace
