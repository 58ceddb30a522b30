// Download objects against the stand-in and hostile servers: notification order and
// thread, the earlier file kept until the new one is whole, failures, stalls, trickles,
// size caps, a full disk, planted links, stop and free.
#include "platform/download/download.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <cstring>
#include <fstream>
#include <mutex>
#include <random>
#include <set>
#include <thread>

#include "platform/config.h"
#include "platform/http.h"
#include "standin/service.h"
#include "standin/updates.h"
#include "tests/support/files.h"
#include "tests/support/gui_queue.h"
#include "tests/support/hostile_server.h"
#include "tests/support/loopback.h"
#include "tests/support/mounts.h"

using namespace platform;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

using testing_support::GuiQueue;

struct Seen {
  int32_t kind, value, w4;
  int64_t done;       // bytes_done() when the call ran
  int64_t file_size;  // size of the local file on disk when the call ran
  std::thread::id thread;
};

int64_t size_on_disk(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

using testing_support::HostileServer;
using testing_support::names_in;
using testing_support::read_file;

class Download : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("zolva-download-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    payload_ = dir_ / "payload.bin";
    std::mt19937 rng(7);
    std::string bytes(kPayload, '\0');
    for (auto& c : bytes) c = static_cast<char>(rng());
    std::ofstream(payload_, std::ios::binary) << bytes;
    payload_bytes_ = bytes;
    svc_.start();
    set_setting("download_stall_timeout_ms", "30000");
    local_ = (dir_ / "local.bin").string();
  }
  void TearDown() override {
    object_.reset();
    svc_.stop();
    fs::remove_all(dir_);
    for (const char* s : {"download_stall_timeout_ms", "download_low_speed_bytes_per_second",
                          "download_low_speed_seconds", "download_max_bytes"})
      set_setting(s, setting_defaults().at(s));
  }
  // Only the payload and the local file: no part file or folder stays.
  void expect_nothing_left() {
    std::set<std::string> expected{"payload.bin"};
    if (fs::exists(fs::symlink_status(local_))) expected.insert("local.bin");
    EXPECT_EQ(names_in(dir_), expected);
  }

  // A record that logs every event with what the GUI thread saw at that moment.
  TransferParams params(const std::string& path) {
    TransferParams p;
    store_database_fields(p, svc_.base_url() + path, local_, [this](const TransferEvent& e) {
      seen_.push_back({static_cast<int32_t>(e.kind), e.value, e.word4, object_->bytes_done(), size_on_disk(local_),
                       std::this_thread::get_id()});
      return 0;
    });
    p.message_routine = [this](int32_t word, const std::string& a, const std::string& b, int32_t, int32_t) {
      messages_.push_back({word, a + "|" + b});
      return 0;
    };
    return p;
  }
  void start(const std::string& path) { start_url(svc_.base_url() + path); }
  void start_url(const std::string& url) {
    if (!object_) object_ = std::make_unique<DownloadObject>(gui_.poster());
    TransferParams p = params("");
    p.url = url;
    object_->start(p);
  }
  bool ended() const { return !seen_.empty() && seen_.back().kind == 4; }
  int count(int32_t kind) const {
    return static_cast<int>(std::count_if(seen_.begin(), seen_.end(), [&](const Seen& s) { return s.kind == kind; }));
  }

  static constexpr int64_t kPayload = 96 * 1024;
  standin::Service svc_;
  GuiQueue gui_;
  std::unique_ptr<DownloadObject> object_;
  std::vector<Seen> seen_;
  std::vector<std::pair<int32_t, std::string>> messages_;
  fs::path dir_, payload_;
  std::string payload_bytes_, local_;
};

TEST_F(Download, ThrottledTransferReportsSizeWithFullFileThenProgressThenEndOnTheGuiThread) {
  standin::updates(svc_).set_transfer("Data/Tv.dll", payload_.string(), {.bytes_per_second = 96 * 1024});
  std::ofstream(local_, std::ios::binary) << "old contents";
  start("Data/Tv.dll");
  bool rate_seen = false, overall_seen = false;
  ASSERT_TRUE(gui_.pump_until([&] {
    rate_seen |= object_->transfer_rate() > 0;
    overall_seen |= overall_rate() > 0;
    return ended();
  }));

  ASSERT_GE(seen_.size(), 7u);
  EXPECT_EQ(seen_.front().kind, 3);
  EXPECT_EQ(seen_.front().value, kPayload);
  EXPECT_EQ(seen_.front().w4, 0);
  // The earlier file stays until the new one is whole, then the whole one is there: never
  // anything in between (a call that runs after the rename sees the new file).
  EXPECT_EQ(seen_.front().file_size, 12);
  for (const auto& s : seen_) EXPECT_TRUE(s.file_size == 12 || s.file_size == kPayload) << s.file_size;
  EXPECT_EQ(seen_.back().file_size, kPayload);
  EXPECT_EQ(count(3), 1);
  EXPECT_EQ(count(4), 1);
  EXPECT_GE(count(16), 5) << "a one-second transfer reports progress as it goes";
  int64_t last = 0;
  for (size_t i = 1; i + 1 < seen_.size(); ++i) {
    EXPECT_EQ(seen_[i].kind, 16);
    EXPECT_GE(seen_[i].done, last);
    last = seen_[i].done;
  }
  EXPECT_EQ(last, kPayload) << "the last progress call sees every byte";
  EXPECT_EQ(seen_.back().value, 1);
  EXPECT_EQ(seen_.back().w4, 200);
  for (const auto& s : seen_) EXPECT_EQ(s.thread, std::this_thread::get_id());
  EXPECT_EQ(read_file(local_), payload_bytes_);
  expect_nothing_left();
  EXPECT_TRUE(rate_seen);
  EXPECT_TRUE(overall_seen);
  EXPECT_EQ(object_->bytes_done(), kPayload);
  EXPECT_EQ(object_->transfer_rate(), 0);
  ASSERT_EQ(messages_.size(), 2u);
  EXPECT_EQ(messages_[0].first, 1);
  EXPECT_NE(messages_[0].second.find("Data/Tv.dll"), std::string::npos);
  EXPECT_EQ(messages_[1].first, 2);
}

TEST_F(Download, ReplyWithoutLengthReportsTheReceivedSizeAfterTheData) {
  standin::updates(svc_).set_transfer("site/be/setup.exe", payload_.string(),
                                      {.bytes_per_second = 192 * 1024, .content_length = false});
  start("site/be/setup.exe");
  ASSERT_TRUE(gui_.pump_until([&] { return ended(); }));
  ASSERT_GE(seen_.size(), 3u);
  EXPECT_EQ(seen_.front().kind, 16);
  const Seen& size = seen_[seen_.size() - 2];
  EXPECT_EQ(size.kind, 3);
  EXPECT_EQ(size.value, kPayload);
  EXPECT_EQ(count(3), 1);
  EXPECT_EQ(seen_.back().value, 1);
  EXPECT_EQ(read_file(local_), payload_bytes_);
}

// Every failure ends in one end notification marked failed, keeps the earlier file as
// it was and leaves no part of the new one.
TEST_F(Download, FailuresEndOnceAsFailedAndLeaveNoCompleteLookingFile) {
  struct Case {
    const char* name;
    std::function<void(standin::Service&, const std::string&)> script;
    const char* path;
    bool before_body;  // the reply failed before its first byte
  };
  const Case cases[] = {
      {"404", [](auto& s, auto&) { s.set_reply("Data/Tv.dll", "Not Found", "text/plain", 404); }, "Data/Tv.dll", true},
      {"500", [](auto& s, auto&) { s.set_reply("Data/Tv.dll", "broken", "text/plain", 500); }, "Data/Tv.dll", true},
      {"vendor file not set", [](auto&, auto&) {}, standin::kVendorPath, true},
      {"cut with a length",
       [](auto& s, auto& f) { standin::updates(s).set_transfer("Data/Tv.dll", f, {.cut_after = 40000}); },
       "Data/Tv.dll", false},
      {"cut without a length",
       [](auto& s, auto& f) {
         standin::updates(s).set_transfer("Data/Tv.dll", f, {.content_length = false, .cut_after = 40000});
       },
       "Data/Tv.dll", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    seen_.clear();
    svc_.remove_reply("Data/Tv.dll");
    standin::updates(svc_).remove_transfer("Data/Tv.dll");
    c.script(svc_, payload_.string());
    std::ofstream(local_, std::ios::binary | std::ios::trunc) << "old contents";
    start(c.path);
    ASSERT_TRUE(gui_.pump_until([&] { return ended(); }));
    gui_.pump_for(100ms);
    EXPECT_EQ(count(4), 1);
    EXPECT_EQ(seen_.back().kind, 4);
    EXPECT_EQ(seen_.back().value, 0);
    EXPECT_EQ(read_file(local_), "old contents");
    expect_nothing_left();
    if (c.before_body) {
      EXPECT_EQ(count(3), 0);
    }
  }
}

TEST_F(Download, UnreachableServerEndsAsFailed) {
  object_ = std::make_unique<DownloadObject>(gui_.poster());
  TransferParams p = params("Data/Tv.dll");
  testing_support::LoopbackHost refusing({0});
  p.url = "http://" + refusing.address() + ":" + std::to_string(refusing.port(0)) + "/Data/Tv.dll";
  object_->start(p);
  ASSERT_TRUE(gui_.pump_until([&] { return ended(); }));
  EXPECT_EQ(seen_.back().value, 0);
  EXPECT_EQ(count(4), 1);
}

// A silent server ends the transfer after the stall time-out instead of hanging it,
// both before the reply and in the middle of the body.
TEST_F(Download, SilentServerEndsInFailureAfterTheStallTimeOut) {
  set_setting("download_stall_timeout_ms", "400");
  for (bool mid_body : {true, false}) {
    SCOPED_TRACE(mid_body ? "stalled in the body" : "no reply at all");
    seen_.clear();
    if (mid_body)
      standin::updates(svc_).set_transfer("Data/Tv.dll", payload_.string(), {.stall_after = 10000});
    else
      svc_.set_hang("Data/Tv.dll");
    auto began = std::chrono::steady_clock::now();
    start("Data/Tv.dll");
    ASSERT_TRUE(gui_.pump_until([&] { return ended(); }, 15000ms)) << "the transfer hangs";
    EXPECT_GE(std::chrono::steady_clock::now() - began, 400ms);
    EXPECT_EQ(seen_.back().value, 0);
    EXPECT_EQ(object_->bytes_done(), mid_body ? 10000 : 0);
    EXPECT_FALSE(object_->running());
    svc_.remove_hang("Data/Tv.dll");
  }
}

TEST_F(Download, StopInTheMiddleJoinsTheWorkerAndNothingFollowsThenAStartRunsAgain) {
  standin::updates(svc_).set_transfer("Data/Tv.dll", payload_.string(), {.bytes_per_second = 16 * 1024});
  std::ofstream(local_, std::ios::binary) << "old contents";
  start("Data/Tv.dll");
  ASSERT_TRUE(gui_.pump_until([&] { return count(16) >= 2; }));
  ASSERT_TRUE(object_->running());
  std::this_thread::sleep_for(200ms);  // progress calls pile up, not yet run
  auto before = std::chrono::steady_clock::now();
  Bytes data{1, 2, 3};
  object_->stop(&data, 2);
  auto took = std::chrono::steady_clock::now() - before;
  EXPECT_FALSE(object_->running());
  EXPECT_LT(took, 2s) << "stop waits for the server instead of ending the transfer";
  EXPECT_TRUE(data.empty());
  size_t at_stop = seen_.size();
  gui_.pump_for(300ms);
  EXPECT_EQ(seen_.size(), at_stop) << "calls of a stopped transfer still run";
  EXPECT_EQ(count(4), 0);
  EXPECT_EQ(read_file(local_), "old contents");
  expect_nothing_left();

  standin::updates(svc_).set_transfer("Data/Tv.dll", payload_.string(), {});
  seen_.clear();
  start("Data/Tv.dll");
  ASSERT_TRUE(gui_.pump_until([&] { return ended(); }));
  EXPECT_EQ(seen_.back().value, 1);
  EXPECT_EQ(read_file(local_), payload_bytes_);
}

// A poster that runs each call at once on the worker: a stop from inside the routine
// must neither deadlock nor free what the worker still uses.
TEST_F(Download, StopFromARoutineRunOnTheWorkerItself) {
  standin::updates(svc_).set_transfer("Data/Tv.dll", payload_.string(), {.bytes_per_second = 32 * 1024});
  std::atomic<int> calls{0};
  DownloadObject object([](std::function<void()> call) { call(); });
  TransferParams p;
  store_database_fields(p, svc_.base_url() + "Data/Tv.dll", local_, [&](const TransferEvent& e) {
    if (e.kind == TransferEventKind::progress && ++calls == 1) object.stop();
    return 0;
  });
  object.start(p);
  for (int i = 0; i < 300 && calls == 0; ++i) std::this_thread::sleep_for(10ms);
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(object.running());
}

TEST_F(Download, NothingIsDeliveredAfterTheObjectIsFreed) {
  standin::updates(svc_).set_transfer("Data/Tv.dll", payload_.string(), {});
  start("Data/Tv.dll");
  // The transfer ends with its notifications still waiting on the GUI thread.
  for (int i = 0; i < 500 && object_->running(); ++i) std::this_thread::sleep_for(10ms);
  ASSERT_FALSE(object_->running());
  object_.reset();
  gui_.pump_for(200ms);
  EXPECT_TRUE(seen_.empty());
}

// A link planted at the local file's name: the download replaces the link and never
// writes through it.
TEST_F(Download, APlantedLinkIsReplacedNotFollowed) {
  const std::string victim = (dir_ / "victim").string();
  standin::updates(svc_).set_transfer("Data/Tv.dll", payload_.string(), {});
  for (bool dangling : {false, true}) {
    SCOPED_TRACE(dangling ? "dangling link" : "link to a file");
    seen_.clear();
    fs::remove(local_);
    fs::remove(victim);
    if (!dangling) std::ofstream(victim) << "someone else's";
    fs::create_symlink(victim, local_);
    start("Data/Tv.dll");
    ASSERT_TRUE(gui_.pump_until([&] { return ended(); }));
    EXPECT_EQ(seen_.back().value, 1);
    EXPECT_FALSE(fs::is_symlink(local_));
    EXPECT_EQ(read_file(local_), payload_bytes_);
    if (dangling) {
      EXPECT_FALSE(fs::exists(victim)) << "created through the link";
    } else {
      EXPECT_EQ(read_file(victim), "someone else's");
    }
    fs::remove(victim);
    expect_nothing_left();
  }
}

// A server that keeps sending a byte now and then never trips the stall limit; the
// low-speed limit ends it, and nothing of it stays.
TEST_F(Download, ATrickleEndsAtTheLowSpeedLimit) {
  set_setting("download_low_speed_bytes_per_second", "100");
  set_setting("download_low_speed_seconds", "1");
  HostileServer server(HostileServer::Mode::trickle_body);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    seen_.clear();
    const auto began = std::chrono::steady_clock::now();
    start_url(server.base_url() + "Data/Tv.dll");
    ASSERT_TRUE(gui_.pump_until([&] { return ended(); }, 8000ms)) << "the trickle goes on";
    const auto took = std::chrono::steady_clock::now() - began;
    EXPECT_GE(took, 1s);
    EXPECT_EQ(seen_.back().value, 0);
    EXPECT_EQ(seen_.back().w4, 200);
    EXPECT_GT(object_->bytes_done(), 0) << "bytes did arrive";
    expect_nothing_left();
    std::printf("trickle given up after %lld ms\n",
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
  }
}

// The size cap holds with and without a length; a length past 4 GiB comes whole in
// the size notification (low 32 bits in the value, high 32 bits in word 4).
TEST_F(Download, TheSizeCapStopsEndlessAndOversizedRepliesAndSizesAre64Bit) {
  HostileServer endless(HostileServer::Mode::endless);
  HostileServer lying(HostileServer::Mode::lie);
  const struct {
    const char* name;
    HostileServer* server;
    long long announced, cap;
    bool size_reported;
  } cases[] = {
      {"no length, no end", &endless, 0, 1 << 20, false},
      {"announces 1 TB", &lying, 1LL << 40, 1 << 20, false},
      {"announces 5 GiB, cut", &lying, 5LL << 30, 8LL << 30, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    seen_.clear();
    set_setting("download_max_bytes", std::to_string(c.cap));
    c.server->set_announced(c.announced);
    std::ofstream(local_, std::ios::binary | std::ios::trunc) << "old contents";
    start_url(c.server->base_url() + "be/setup.exe");
    ASSERT_TRUE(gui_.pump_until([&] { return ended(); }, 10000ms)) << "no limit";
    EXPECT_EQ(seen_.back().value, 0);
    EXPECT_LE(object_->bytes_done(), c.cap);
    EXPECT_EQ(count(3), c.size_reported ? 1 : 0);
    if (c.size_reported) {
      const Seen& size = seen_.front();
      const auto whole = static_cast<long long>((static_cast<uint64_t>(static_cast<uint32_t>(size.w4)) << 32) |
                                                static_cast<uint32_t>(size.value));
      EXPECT_EQ(whole, c.announced);
    }
    EXPECT_EQ(read_file(local_), "old contents");
    expect_nothing_left();
  }
}

// On a full disk the download fails, the earlier file stays and the disk is as full as
// before (a small tmpfs; needs root).
TEST_F(Download, AFullDiskFailsAndGivesItsSpaceBack) {
  const fs::path disk = dir_ / "disk";
  testing_support::TmpfsMount mount(disk, "size=64k");
  if (!mount.mounted()) GTEST_SKIP() << mount.why_not();
  local_ = (disk / "Tv.dll").string();
  std::ofstream(local_, std::ios::binary) << "old contents";
  standin::updates(svc_).set_transfer("Data/Tv.dll", payload_.string(), {.content_length = false});
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    seen_.clear();
    start("Data/Tv.dll");
    ASSERT_TRUE(gui_.pump_until([&] { return ended(); }));
    EXPECT_EQ(seen_.back().value, 0);
    EXPECT_GT(object_->bytes_done(), 0);
    EXPECT_EQ(read_file(local_), "old contents");
    EXPECT_EQ(names_in(disk), std::set<std::string>{"Tv.dll"});
    EXPECT_EQ(size_on_disk(local_), 12);
  }
}

TEST_F(Download, TransferCarriesTheSignedInSessionCookies) {
  svc_.set_account("viewer", "pw");
  reset_http_session();
  http_get(svc_.base_url() + "User.Asp?QPvx=LogIn&UserName=viewer&PassWord=pw");
  standin::updates(svc_).set_vendor_file(payload_.string());
  start(standin::kVendorPath);
  ASSERT_TRUE(gui_.pump_until([&] { return ended(); }));
  EXPECT_EQ(seen_.back().value, 1);
  EXPECT_EQ(read_file(local_), payload_bytes_);
  auto req = svc_.wait_for_request([](const auto& r) { return r.path == "/vendor/QvodSetup3.exe"; }, 1s);
  ASSERT_TRUE(req);
  EXPECT_EQ(req->account, "viewer");
  reset_http_session();
}

// One record shared by two uses: each start overwrites its own column only.
TEST(TransferRecord, SecondUseKeepsTheFieldsItsColumnLeavesAlone) {
  set_setting("download_password", "someone@example.net");
  TransferParams p;
  EXPECT_EQ(p.password, "someone@example.net");
  EXPECT_EQ(p.user_name, "anonymous");
  EXPECT_FALSE(p.headers.has_value());
  auto routine = [](const TransferEvent&) { return 0; };
  auto message = [](int32_t, const std::string&, const std::string&, int32_t, int32_t) { return 0; };

  store_plugin_fields(p, "http://vendor/QvodSetup3.exe", "/desk/QvodSetup3.exe", 200, routine, message);
  store_upgrade_fields(p, "http://site/be/setup.exe", "/tmp/setup.exe", routine, message);
  EXPECT_EQ(p.url, "http://site/be/setup.exe");
  EXPECT_EQ(p.local_file, "/tmp/setup.exe");
  EXPECT_EQ(p.options, 4096);
  // Left as the plugin download stored them.
  EXPECT_EQ(p.user_name, "");
  EXPECT_EQ(p.password, "");
  EXPECT_EQ(p.speed_choice, 200);
  EXPECT_EQ(p.retry_limit, 999999999);
  EXPECT_EQ(p.connect_timeout_ms, 5000);
  EXPECT_EQ(p.send_timeout_ms, 5001);
  EXPECT_EQ(p.receive_timeout_ms, 10000);
  EXPECT_EQ(p.buffer_bytes, 20480);
  EXPECT_EQ(p.flags, 1);

  TransferParams d;
  store_database_fields(d, "u", "f", routine);
  EXPECT_EQ(d.options, 1);
  EXPECT_EQ(d.speed_choice, 10);
  EXPECT_EQ(d.flags, 4096);
  EXPECT_EQ(d.headers, std::optional<std::string>(""));
  EXPECT_FALSE(d.message_routine);
  EXPECT_EQ(d.user_name, "anonymous");
  set_setting("download_password", setting_defaults().at("download_password"));
}

}  // namespace
