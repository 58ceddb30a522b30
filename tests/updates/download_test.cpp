// Download objects against the stand-in: notification order and thread, the file at
// full size when the size is reported, failures, stalls, stop and free.
#include "platform/download/download.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <thread>

#include "platform/config.h"
#include "platform/http.h"
#include "standin/service.h"
#include "standin/updates.h"
#include "tests/support/gui_queue.h"
#include "tests/support/loopback.h"

using namespace platform;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

using testing_support::GuiQueue;

// One notification as the routine received it. The last three fields are sampled inside the call,
// so a test can check what was already true at that moment and not just at the end.
struct Seen {
  int32_t kind, value, w4;
  int32_t done;         // bytes_done() when the call ran
  int64_t file_size;    // size of the local file on disk when the call ran
  std::thread::id thread;
};

// A missing file gives -1, which keeps it apart from an empty file with size 0.
int64_t size_on_disk(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

std::string read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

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
  }

  // A record that logs every event with what the GUI thread saw at that moment.
  TransferParams params(const std::string& path) {
    TransferParams p;
    // The routine reads object_ when it runs, so object_ must be set before a transfer with these
    // parameters starts.
    store_database_fields(p, svc_.base_url() + path, local_, [this](int32_t kind, int32_t, int32_t value,
                                                                     int32_t w4, int32_t) {
      seen_.push_back({kind, value, w4, object_->bytes_done(), size_on_disk(local_), std::this_thread::get_id()});
      return 0;
    });
    // The database fields leave the message routine unset, so it is added by hand to have the
    // messages logged as well.
    p.message_routine = [this](int32_t word, const std::string& a, const std::string& b, int32_t, int32_t) {
      messages_.push_back({word, a + "|" + b});
      return 0;
    };
    return p;
  }
  // Keeps an existing object, so that a second call in one test starts a new transfer on the same
  // object instead of on a fresh one.
  void start(const std::string& path) {
    if (!object_) object_ = std::make_unique<DownloadObject>(gui_.poster());
    object_->start(params(path));
  }
  // Kind 3 reports the size, 16 reports progress and 4 the end. For the end, value is 1 after a
  // complete transfer and 0 after a failed one.
  bool ended() const { return !seen_.empty() && seen_.back().kind == 4; }
  int count(int32_t kind) const {
    return static_cast<int>(std::count_if(seen_.begin(), seen_.end(), [&](const Seen& s) { return s.kind == kind; }));
  }

  // 98304 bytes, which the throttled tests turn into a known duration: about 1 s at 96 KiB/s, 0.5
  // s at 192 KiB/s and 6 s at 16 KiB/s.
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
  start("Data/Tv.dll");
  bool rate_seen = false, overall_seen = false;
  // Both rates are sampled while the transfer runs, because the object's own rate is back at 0
  // once it has ended, as checked further down.
  ASSERT_TRUE(gui_.pump_until([&] {
    rate_seen |= object_->transfer_rate() > 0;
    overall_seen |= overall_rate() > 0;
    return ended();
  }));

  // Seven is the least that the counts below add up to: one size, five progress calls and one end.
  ASSERT_GE(seen_.size(), 7u);
  EXPECT_EQ(seen_.front().kind, 3);
  EXPECT_EQ(seen_.front().value, kPayload);
  EXPECT_EQ(seen_.front().file_size, kPayload) << "the file stands at its full size when the size is reported";
  EXPECT_EQ(count(3), 1);
  EXPECT_EQ(count(4), 1);
  EXPECT_GE(count(16), 5) << "a one-second transfer reports progress as it goes";
  int32_t last = 0;
  // Skips the first entry (size) and the last (end). Everything between must be progress, with a
  // byte count that never falls.
  for (size_t i = 1; i + 1 < seen_.size(); ++i) {
    EXPECT_EQ(seen_[i].kind, 16);
    EXPECT_GE(seen_[i].done, last);
    last = seen_[i].done;
  }
  EXPECT_EQ(last, kPayload) << "the last progress call sees every byte";
  EXPECT_EQ(seen_.back().value, 1);
  EXPECT_EQ(seen_.back().w4, 200);
  for (const auto& s : seen_) EXPECT_EQ(s.thread, std::this_thread::get_id());
  EXPECT_EQ(read_all(local_), payload_bytes_);
  EXPECT_TRUE(rate_seen);
  EXPECT_TRUE(overall_seen);
  EXPECT_EQ(object_->bytes_done(), kPayload);
  EXPECT_EQ(object_->transfer_rate(), 0);
  ASSERT_EQ(messages_.size(), 2u);
  EXPECT_EQ(messages_[0].first, 1);
  EXPECT_NE(messages_[0].second.find("Data/Tv.dll"), std::string::npos);
  EXPECT_EQ(messages_[1].first, 2);
}

// With no length in the reply the total is known only when the body is over, so the size
// notification comes after the progress calls, just before the end.
TEST_F(Download, ReplyWithoutLengthReportsTheReceivedSizeAfterTheData) {
  standin::updates(svc_).set_transfer("site/be/setup.exe", payload_.string(),
                                      {.bytes_per_second = 192 * 1024, .content_length = false});
  start("site/be/setup.exe");
  ASSERT_TRUE(gui_.pump_until([&] { return ended(); }));
  ASSERT_GE(seen_.size(), 3u);
  EXPECT_EQ(seen_.front().kind, 16);
  // The last entry is the end notification, so the size has to be the one before it.
  const Seen& size = seen_[seen_.size() - 2];
  EXPECT_EQ(size.kind, 3);
  EXPECT_EQ(size.value, kPayload);
  EXPECT_EQ(size.file_size, kPayload);
  EXPECT_EQ(count(3), 1);
  EXPECT_EQ(seen_.back().value, 1);
  EXPECT_EQ(read_all(local_), payload_bytes_);
}

// Every failure ends in one end notification marked failed, and never leaves a file
// that looks complete.
TEST_F(Download, FailuresEndOnceAsFailedAndLeaveNoCompleteLookingFile) {
  // The script prepares the service for one kind of failure. file_untouched separates replies
  // refused before any data, which must leave the old local file alone, from bodies cut short,
  // which have already replaced it.
  struct Case {
    const char* name;
    std::function<void(standin::Service&, const std::string&)> script;
    const char* path;
    bool file_untouched;  // the reply failed before its first byte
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
    // Without this, ended() would still see the previous case's end notification and the wait
    // would return at once.
    seen_.clear();
    // Both ways of answering this path are cleared, so that only the current case's script decides
    // what the service sends.
    svc_.remove_reply("Data/Tv.dll");
    standin::updates(svc_).remove_transfer("Data/Tv.dll");
    c.script(svc_, payload_.string());
    // A known text in the local file shows whether the transfer touched it: it must survive a 404,
    // while a cut body leaves a prefix of the payload in its place.
    std::ofstream(local_, std::ios::binary | std::ios::trunc) << "old contents";
    start(c.path);
    ASSERT_TRUE(gui_.pump_until([&] { return ended(); }));
    // Pumps on after the first end notification, so that a second one would have time to arrive
    // and break the count below.
    gui_.pump_for(100ms);
    EXPECT_EQ(count(4), 1);
    EXPECT_EQ(seen_.back().kind, 4);
    EXPECT_EQ(seen_.back().value, 0);
    if (c.file_untouched) {
      EXPECT_EQ(read_all(local_), "old contents");
      EXPECT_EQ(count(3), 0);
    } else {
      // The file must not keep the full size it may have been given in advance. For a cut at 40000
      // bytes it has to shrink to what was received, or it would pass for a complete file.
      EXPECT_EQ(size_on_disk(local_), object_->bytes_done()) << "only the bytes that arrived";
      EXPECT_LT(size_on_disk(local_), kPayload);
      EXPECT_EQ(read_all(local_), payload_bytes_.substr(0, static_cast<size_t>(size_on_disk(local_))));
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
  // The transfer from the first round stays set, so the second round counts on the hang taking
  // precedence over it, which the expected 0 bytes confirm.
  for (bool mid_body : {true, false}) {
    SCOPED_TRACE(mid_body ? "stalled in the body" : "no reply at all");
    seen_.clear();
    if (mid_body)
      standin::updates(svc_).set_transfer("Data/Tv.dll", payload_.string(), {.stall_after = 10000});
    else
      svc_.set_hang("Data/Tv.dll");
    // Taken before the start, so the measured time covers the whole silent period and cannot come
    // out shorter than the time-out.
    auto began = std::chrono::steady_clock::now();
    start("Data/Tv.dll");
    ASSERT_TRUE(gui_.pump_until([&] { return ended(); }, 15000ms)) << "the transfer hangs";
    EXPECT_GE(std::chrono::steady_clock::now() - began, 400ms);
    EXPECT_EQ(seen_.back().value, 0);
    // The count is kept after the failure: the 10000 bytes that came before the silence, or 0 when
    // no reply came at all.
    EXPECT_EQ(object_->bytes_done(), mid_body ? 10000 : 0);
    EXPECT_FALSE(object_->running());
    svc_.remove_hang("Data/Tv.dll");
  }
}

TEST_F(Download, StopInTheMiddleJoinsTheWorkerAndNothingFollowsThenAStartRunsAgain) {
  // At 16 KiB/s the payload needs about 6 s, so the stop below is sure to fall in the middle of
  // the transfer.
  standin::updates(svc_).set_transfer("Data/Tv.dll", payload_.string(), {.bytes_per_second = 16 * 1024});
  start("Data/Tv.dll");
  ASSERT_TRUE(gui_.pump_until([&] { return count(16) >= 2; }));
  ASSERT_TRUE(object_->running());
  std::this_thread::sleep_for(200ms);  // progress calls pile up, not yet run
  auto before = std::chrono::steady_clock::now();
  // Filled beforehand, so that the emptiness checked below can only come from stop.
  Bytes data{1, 2, 3};
  object_->stop(&data, 2);
  auto took = std::chrono::steady_clock::now() - before;
  EXPECT_FALSE(object_->running());
  EXPECT_LT(took, 2s) << "stop waits for the server instead of ending the transfer";
  EXPECT_TRUE(data.empty());
  // The calls piled up during the sleep are still queued here. Pumping runs the queue, and none of
  // them may reach the routine any more.
  size_t at_stop = seen_.size();
  gui_.pump_for(300ms);
  EXPECT_EQ(seen_.size(), at_stop) << "calls of a stopped transfer still run";
  // A stopped transfer sends no end notification, so code that waits for kind 4 would wait forever
  // after a stop.
  EXPECT_EQ(count(4), 0);
  EXPECT_LT(size_on_disk(local_), kPayload);

  // The second start uses the same object and the same local file, so it must also replace the
  // partial content left by the stop.
  standin::updates(svc_).set_transfer("Data/Tv.dll", payload_.string(), {});
  seen_.clear();
  start("Data/Tv.dll");
  ASSERT_TRUE(gui_.pump_until([&] { return ended(); }));
  EXPECT_EQ(seen_.back().value, 1);
  EXPECT_EQ(read_all(local_), payload_bytes_);
}

// A poster that runs each call at once on the worker: a stop from inside the routine
// must neither deadlock nor free what the worker still uses.
TEST_F(Download, StopFromARoutineRunOnTheWorkerItself) {
  standin::updates(svc_).set_transfer("Data/Tv.dll", payload_.string(), {.bytes_per_second = 32 * 1024});
  // Atomic because the routine runs on the worker while the test thread reads the count.
  std::atomic<int> calls{0};
  // Calling at once puts the routine on the worker's own stack, so stop() is entered by the very
  // thread it would otherwise wait for.
  DownloadObject object([](std::function<void()> call) { call(); });
  TransferParams p;
  store_database_fields(p, svc_.base_url() + "Data/Tv.dll", local_,
                        [&](int32_t kind, int32_t, int32_t, int32_t, int32_t) {
                          // Only progress calls are counted, and only the first one stops. A
                          // progress call delivered after the stop would raise the count to 2 and
                          // fail the test.
                          if (kind == 16 && ++calls == 1) object.stop();
                          return 0;
                        });
  object.start(p);
  // Waits up to 3 s for the first progress call, then another 300 ms in which a stray call could
  // still show up.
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
  // Nothing has been pumped yet, so all notifications are still queued. One that ran after this
  // line would also use the null object_ inside the logging routine.
  object_.reset();
  gui_.pump_for(200ms);
  EXPECT_TRUE(seen_.empty());
}

TEST_F(Download, TransferCarriesTheSignedInSessionCookies) {
  svc_.set_account("viewer", "pw");
  // The HTTP session is shared by the whole process, so it is reset before the sign-in and again
  // at the end to keep the cookies from reaching other tests.
  reset_http_session();
  http_get(svc_.base_url() + "User.Asp?QPvx=LogIn&UserName=viewer&PassWord=pw");
  standin::updates(svc_).set_vendor_file(payload_.string());
  start(standin::kVendorPath);
  ASSERT_TRUE(gui_.pump_until([&] { return ended(); }));
  EXPECT_EQ(seen_.back().value, 1);
  EXPECT_EQ(read_all(local_), payload_bytes_);
  // The transfer itself succeeds either way here, so the account the service noted for the request
  // is what proves that the cookies were sent.
  auto req = svc_.wait_for_request([](const auto& r) { return r.path == "/vendor/QvodSetup3.exe"; }, 1s);
  ASSERT_TRUE(req);
  EXPECT_EQ(req->account, "viewer");
  reset_http_session();
}

// One record shared by two uses: each start overwrites its own column only.
TEST(TransferRecord, SecondUseKeepsTheFieldsItsColumnLeavesAlone) {
  // The record takes the password from the settings when it is constructed, so the setting must be
  // in place first.
  set_setting("download_password", "someone@example.net");
  TransferParams p;
  EXPECT_EQ(p.password, "someone@example.net");
  EXPECT_EQ(p.user_name, "anonymous");
  EXPECT_FALSE(p.field_48.has_value());
  auto routine = [](int32_t, int32_t, int32_t, int32_t, int32_t) { return 0; };
  auto message = [](int32_t, const std::string&, const std::string&, int32_t, int32_t) { return 0; };

  // The order matters: the plugin call fills its fields first, and the upgrade call must then
  // replace the addresses, routines and field_00 while leaving the others as they are.
  store_plugin_fields(p, "http://vendor/QvodSetup3.exe", "/desk/QvodSetup3.exe", 200, routine, message);
  store_upgrade_fields(p, "http://site/be/setup.exe", "/tmp/setup.exe", routine, message);
  EXPECT_EQ(p.url, "http://site/be/setup.exe");
  EXPECT_EQ(p.local_file, "/tmp/setup.exe");
  EXPECT_EQ(p.field_00, 4096);
  // Left as the plugin download stored them.
  EXPECT_EQ(p.user_name, "");
  EXPECT_EQ(p.password, "");
  EXPECT_EQ(p.field_14, 200);
  EXPECT_EQ(p.field_18, 999999999);
  EXPECT_EQ(p.field_1c, 5000);
  EXPECT_EQ(p.field_20, 5001);
  EXPECT_EQ(p.field_24, 10000);
  EXPECT_EQ(p.field_2c, 20480);
  EXPECT_EQ(p.field_40, 1);

  TransferParams d;
  store_database_fields(d, "u", "f", routine);
  EXPECT_EQ(d.field_00, 1);
  EXPECT_EQ(d.field_14, 10);
  EXPECT_EQ(d.field_40, 4096);
  // An optional holding an empty string is not the same as an unset one: the database use stores
  // the former, a new record has the latter.
  EXPECT_EQ(d.field_48, std::optional<std::string>(""));
  EXPECT_FALSE(d.message_routine);
  EXPECT_EQ(d.user_name, "anonymous");
  // Settings outlive the test, so the default is put back for whatever runs next.
  set_setting("download_password", setting_defaults().at("download_password"));
}

}  // namespace
