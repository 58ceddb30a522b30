#include "platform/download/download.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <limits>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

#include "platform/config.h"
#include "platform/http.h"
#include "platform/http_session.h"

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr auto kProgressEvery = 50ms;
constexpr auto kRateWindow = 1000ms;
constexpr auto kPollSlice = 50ms;

// Negative values become 0 and large ones stick at the top: 3,000,000,000 gives 2147483647.
int32_t clamp32(int64_t v) {
  return static_cast<int32_t>(std::clamp<int64_t>(v, 0, std::numeric_limits<int32_t>::max()));
}

// Times and rates are read as the HTTP client reads its own: at most a 32-bit count.
int64_t limit_setting(const char* key, int64_t fallback) {
  return positive_setting(key, fallback, std::numeric_limits<int32_t>::max());
}

// The private folder that a download is written in, beside its target so that the
// finished file is renamed, not copied, into place.
struct PartFile {
  std::string dir, path;
  bool make(const std::string& target) {
    const auto slash = target.find_last_of('/');
    const std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    if (name.empty()) name = "download";
    std::string pattern = folder + "." + name + ".XXXXXX";
    if (!::mkdtemp(pattern.data())) return false;  // made 0700
    dir = pattern;
    path = dir + "/" + name;
    return true;
  }
  void remove() {
    if (!path.empty()) ::unlink(path.c_str());
    if (!dir.empty()) ::rmdir(dir.c_str());
    path.clear();
    dir.clear();
  }
};

// What the object and the overall rate read while a worker writes.
struct Counters {
  std::atomic<int64_t> done{0};
  std::atomic<int32_t> rate{0};
};

// The running transfers, for the overall rate. Never destroyed: a transfer whose window
// was closed without a stop may still retire while the program's statics are destroyed.
struct Registry {
  std::mutex mutex;
  std::set<std::shared_ptr<Counters>> running;
};
Registry& registry() {
  static auto* r = new Registry;
  return *r;
}

// A posted call runs only while the gate still holds the number of its transfer.
using Gate = std::shared_ptr<std::atomic<uint64_t>>;

struct Transfer {
  std::atomic<bool> stop{false};
  std::atomic<bool> finished{false};
  std::mutex multi_mutex;
  CURLM* multi = nullptr;  // set while the worker polls, for the wake-up
  const std::shared_ptr<Counters> counters = std::make_shared<Counters>();
  std::thread worker;  // written and read only under the object's mutex
};

// One transfer's work on its worker thread.
class Worker {
 public:
  Worker(Transfer& t, TransferParams p, Poster post, Gate gate, uint64_t number)
      : t_(t), p_(std::move(p)), post_(std::move(post)), gate_(std::move(gate)), number_(number) {}

  void run() {
    {
      std::lock_guard lock(registry().mutex);
      registry().running.insert(t_.counters);
    }
    transfer();
    retire();
  }

 private:
  // The transfer no longer runs: done before the last notifications are posted, so
  // that they find the rate at 0 and the object not running.
  void retire() {
    if (t_.finished) return;
    t_.counters->rate = 0;
    {
      std::lock_guard lock(registry().mutex);
      registry().running.erase(t_.counters);
    }
    t_.finished = true;
  }

  void notify(std::function<void()> call) {
    if (!post_) return;
    post_([gate = gate_, number = number_, call = std::move(call)] {
      if (gate->load() == number) call();
    });
  }
  void event(TransferEventKind kind, int32_t value, int32_t w4 = 0, int32_t w5 = 0) {
    if (!p_.event_routine) return;
    notify([r = p_.event_routine, e = TransferEvent{kind, 0, value, w4, w5}] { r(e); });
  }
  void message(int32_t word, std::string a, std::string b) {
    if (!p_.message_routine) return;
    notify([r = p_.message_routine, word, a = std::move(a), b = std::move(b)] { r(word, a, b, 0, 0); });
  }

  static size_t on_data(char* ptr, size_t size, size_t nmemb, void* user) {
    return static_cast<Worker*>(user)->take(ptr, size * nmemb);
  }

  size_t take(const char* ptr, size_t n) {
    if (fd_ < 0) {
      long code = 0;
      curl_easy_getinfo(h_, CURLINFO_RESPONSE_CODE, &code);
      if (code < 200 || code >= 300) return 0;  // a failed reply's body is not the file
      curl_off_t length = -1;
      curl_easy_getinfo(h_, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
      if (length > max_bytes_) return fail_write("文件过大");
      if (!open_part()) return fail_write("无法写入文件");
      if (length >= 0) {
        size_known_ = true;
        report_size(length);
      }
    }
    if (static_cast<int64_t>(n) > max_bytes_ - written_) return fail_write("文件过大");
    for (size_t off = 0; off < n;) {
      ssize_t w = ::pwrite(fd_, ptr + off, n - off, static_cast<off_t>(written_ + off));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) return fail_write("写入文件失败");
      off += static_cast<size_t>(w);
    }
    written_ += static_cast<int64_t>(n);
    t_.counters->done = written_;
    last_data_ = Clock::now();
    if (last_data_ - last_progress_ >= kProgressEvery) progress();
    return n;
  }

  // Opened only inside a folder of its own: a link or file planted by someone else is
  // never followed, truncated or written.
  bool open_part() {
    if (!part_.make(p_.local_file)) return false;
    fd_ = ::open(part_.path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd_ < 0) part_.remove();
    return fd_ >= 0;
  }

  // The low 32 bits as the value, the high 32 bits in word 4.
  void report_size(int64_t size) {
    const auto u = static_cast<uint64_t>(size);
    event(TransferEventKind::size_known, static_cast<int32_t>(static_cast<uint32_t>(u)), static_cast<int32_t>(u >> 32));
  }

  size_t fail_write(const char* why) {
    write_failure_ = why;
    return 0;
  }

  void progress() {
    last_progress_ = Clock::now();
    reported_ = written_;
    event(TransferEventKind::progress, clamp32(written_));
  }

  // Samples lie at least 100 ms apart. Old ones are dropped until the front is the latest that is
  // at least a second old, or the first of all; the rate is the bytes since then over the time
  // since then. 3,000,000 bytes over 1.5 s give 2,000,000.
  void sample_rate(Clock::time_point now) {
    if (!samples_.empty() && now - samples_.back().first < 100ms) return;
    samples_.emplace_back(now, written_);
    while (samples_.size() > 2 && now - samples_[1].first >= kRateWindow) samples_.pop_front();
    auto span = std::chrono::duration<double>(now - samples_.front().first).count();
    if (span > 0.05) t_.counters->rate = clamp32(static_cast<int64_t>((written_ - samples_.front().second) / span));
  }

  // How long a transfer may wait for data, and how slowly it may run, from the settings.
  struct Limits {
    long connect_ms;
    std::chrono::milliseconds stall;
    // A trickle that sends something now and then is as good as a stall.
    int64_t low_rate;  // bytes a second
    std::chrono::seconds low_span;
  };
  // Why the loop let go of a transfer that curl still ran; a stop is read from the flag.
  enum class Cut { none, stalled, slow };
  // What curl says of the ended transfer.
  struct Reply {
    long code = 0;
    CURLcode rc = CURLE_OK;
  };

  void transfer() {
    message(1, "开始下载", p_.url);
    const Limits limits = read_limits();
    max_bytes_ = positive_setting("download_max_bytes", int64_t{4} << 30, std::numeric_limits<int64_t>::max());
    std::string target = request_url(p_.url);

    CURLM* multi = open_handles(limits.connect_ms, target);
    if (!multi) return end(false, 0, CURLE_OUT_OF_MEMORY, "内存不足");
    const Cut cut = pump(multi, limits);
    const Reply reply = close_handles(multi);
    finish(cut, reply);
  }

  static Limits read_limits() {
    Limits l{};
    l.connect_ms = static_cast<long>(limit_setting("http_connect_timeout_ms", 5000));
    l.stall = std::chrono::milliseconds(limit_setting("download_stall_timeout_ms", 30000));
    l.low_rate = limit_setting("download_low_speed_bytes_per_second", 100);
    l.low_span = std::chrono::seconds(limit_setting("download_low_speed_seconds", 30));
    return l;
  }

  // The session's easy handle on a multi handle of its own, published for the wake-up;
  // null when either cannot be made.
  CURLM* open_handles(long connect_ms, const std::string& target) {
    h_ = new_session_handle();
    CURLM* multi = h_ ? curl_multi_init() : nullptr;
    if (!multi) {
      if (h_) curl_easy_cleanup(h_);
      h_ = nullptr;
      return nullptr;
    }
    set_options(connect_ms, target);
    curl_multi_add_handle(multi, h_);
    {
      std::lock_guard lock(t_.multi_mutex);
      t_.multi = multi;
    }
    return multi;
  }

  void set_options(long connect_ms, const std::string& target) {
    // user_name and password are an FTP-style login; only HTTP(S) is fetched, and they
    // are not sent to web servers.
    curl_easy_setopt(h_, CURLOPT_URL, target.c_str());
    curl_easy_setopt(h_, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(h_, CURLOPT_PATH_AS_IS, 1L);
    curl_easy_setopt(h_, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h_, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h_, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h_, CURLOPT_MAXREDIRS, 20L);
    curl_easy_setopt(h_, CURLOPT_CONNECTTIMEOUT_MS, connect_ms);
    curl_easy_setopt(h_, CURLOPT_BUFFERSIZE, 256L * 1024);
    curl_easy_setopt(h_, CURLOPT_WRITEFUNCTION, on_data);
    curl_easy_setopt(h_, CURLOPT_WRITEDATA, this);
  }

  // Runs curl until the transfer ends or is stopped, or until no data has come for the
  // stall time or too little came over a low-speed span.
  Cut pump(CURLM* multi, const Limits& limits) {
    const auto began = Clock::now();
    last_data_ = began;
    samples_.emplace_back(began, 0);
    auto window_began = began;
    int64_t window_bytes = 0;
    for (;;) {
      int still = 0;
      curl_multi_perform(multi, &still);
      if (!still || t_.stop) return Cut::none;
      auto now = Clock::now();
      sample_rate(now);
      if (now - last_data_ >= limits.stall) return Cut::stalled;
      if (now - window_began >= limits.low_span) {
        const double seconds = std::chrono::duration<double>(now - window_began).count();
        if (static_cast<double>(written_ - window_bytes) < static_cast<double>(limits.low_rate) * seconds)
          return Cut::slow;
        window_began = now;
        window_bytes = written_;
      }
      curl_multi_poll(multi, nullptr, 0, static_cast<int>(kPollSlice.count()), nullptr);
    }
  }

  // Reads curl's result and the reply's status, then frees both handles, taken out of
  // a stop's reach before they go.
  Reply close_handles(CURLM* multi) {
    Reply reply;
    int left = 0;
    while (CURLMsg* m = curl_multi_info_read(multi, &left))
      if (m->msg == CURLMSG_DONE) reply.rc = m->data.result;
    curl_easy_getinfo(h_, CURLINFO_RESPONSE_CODE, &reply.code);
    {
      std::lock_guard lock(t_.multi_mutex);
      t_.multi = nullptr;
    }
    curl_multi_remove_handle(multi, h_);
    curl_easy_cleanup(h_);
    curl_multi_cleanup(multi);
    h_ = nullptr;
    return reply;
  }

  // A stop comes first, then the loop's own cuts, then a write that failed, then what
  // the server and curl say.
  void finish(Cut cut, const Reply& reply) {
    const long code = reply.code;
    const CURLcode rc = reply.rc;
    if (t_.stop) return end(false, code, CURLE_ABORTED_BY_CALLBACK, "已停止");
    if (cut == Cut::stalled) return end(false, code, CURLE_OPERATION_TIMEDOUT, "服务器无响应");
    if (cut == Cut::slow) return end(false, code, CURLE_OPERATION_TIMEDOUT, "下载速度过低");
    if (!write_failure_.empty()) return end(false, code, CURLE_WRITE_ERROR, write_failure_);
    if (code < 200 || code >= 300)
      return end(false, code, rc, code ? "服务器答复 " + std::to_string(code) : "无法连接服务器");
    if (rc != CURLE_OK) return end(false, code, rc, curl_easy_strerror(rc));
    end(true, code, rc, "");
  }

  void end(bool ok, long code, CURLcode rc, const std::string& why) {
    if (ok && fd_ < 0 && !open_part())  // a 2xx reply without a body: an empty file
      return end(false, code, CURLE_WRITE_ERROR, "无法写入文件");
    if (fd_ >= 0) {
      bool synced = !ok || ::fsync(fd_) == 0;
      bool closed = ::close(fd_) == 0;
      fd_ = -1;
      // Only a whole file takes the target's place (the rename replaces a link there
      // rather than following it); until then the earlier file stays as it was.
      if (ok && !(synced && closed && ::rename(part_.path.c_str(), p_.local_file.c_str()) == 0)) {
        part_.remove();
        return end(false, code, CURLE_WRITE_ERROR, "写入文件失败");
      }
      if (ok) part_.path.clear();
      part_.remove();
    }
    retire();
    if (t_.stop) return;  // stopped: nothing more is reported
    if (ok) {
      if (reported_ != written_ || written_ == 0) progress();
      if (!size_known_) report_size(written_);
      message(2, "下载完成", p_.local_file);
    } else {
      message(2, "下载失败", why);
    }
    event(TransferEventKind::ended, ok ? 1 : 0, static_cast<int32_t>(code), static_cast<int32_t>(rc));
  }

  Transfer& t_;
  TransferParams p_;
  Poster post_;
  Gate gate_;
  uint64_t number_;

  CURL* h_ = nullptr;
  int fd_ = -1;
  PartFile part_;
  int64_t max_bytes_ = 0;
  int64_t written_ = 0;
  int64_t reported_ = -1;
  bool size_known_ = false;
  std::string write_failure_;
  Clock::time_point last_data_{}, last_progress_{};
  std::deque<std::pair<Clock::time_point, int64_t>> samples_;
};

}  // namespace

TransferParams::TransferParams() : password(setting("download_password")) {}

void store_upgrade_fields(TransferParams& p, const std::string& url, const std::string& local_file,
                          TransferEventRoutine event_routine, TransferMessageRoutine message_routine) {
  p.options = 4096;
  p.url = url;
  p.local_file = local_file;
  p.event_routine = std::move(event_routine);
  p.message_routine = std::move(message_routine);
}

void store_plugin_fields(TransferParams& p, const std::string& url, const std::string& local_file,
                         int32_t speed_item_number, TransferEventRoutine event_routine,
                         TransferMessageRoutine message_routine) {
  p.options = 4096;
  p.url = url;
  p.retry_limit = 999999999;
  p.retry_delay_ms = 1000;
  p.speed_choice = speed_item_number;
  p.local_file = local_file;
  p.connect_timeout_ms = 5000;
  p.send_timeout_ms = 5001;
  p.receive_timeout_ms = 10000;
  p.buffer_bytes = 20480;
  p.event_routine = std::move(event_routine);
  p.message_routine = std::move(message_routine);
  p.user_name.clear();
  p.password.clear();
}

void store_database_fields(TransferParams& p, const std::string& url, const std::string& local_file,
                           TransferEventRoutine event_routine) {
  p.options = 1;
  p.url = url;
  p.speed_choice = 10;
  p.headers = std::string();
  p.flags = 4096;
  p.local_file = local_file;
  p.event_routine = std::move(event_routine);
}

// The object's state is written by start and stop, which may run on the GUI thread and,
// through a poster that runs calls at once, on the worker: all of it under `mutex`.
struct DownloadObject::Impl {
  Poster post;
  Gate gate = std::make_shared<std::atomic<uint64_t>>(0);
  mutable std::mutex mutex;
  uint64_t last_number = 0;
  std::shared_ptr<Transfer> current;  // the worker holds it too
  std::shared_ptr<Counters> counters = std::make_shared<Counters>();

  // Ends the current transfer; the worker is joined after the lock is let go, so that a
  // stop or start that the worker brings in meanwhile finds nothing to wait for.
  void end_current() {
    std::shared_ptr<Transfer> t;
    std::thread worker;
    {
      std::lock_guard lock(mutex);
      gate->store(++last_number);  // calls already posted for it are dropped
      t = std::move(current);
      if (!t) return;
      worker = std::move(t->worker);
      t->stop = true;
    }
    {
      std::lock_guard lock(t->multi_mutex);
      if (t->multi) curl_multi_wakeup(t->multi);
    }
    // A poster that runs calls at once may bring a stop onto the worker itself.
    if (worker.get_id() == std::this_thread::get_id())
      worker.detach();
    else if (worker.joinable())
      worker.join();
  }
  std::shared_ptr<Counters> counters_now() const {
    std::lock_guard lock(mutex);
    return counters;
  }
};

DownloadObject::DownloadObject(Poster post) : impl_(std::make_shared<Impl>()) { impl_->post = std::move(post); }

DownloadObject::~DownloadObject() { free(); }

void DownloadObject::start(const TransferParams& params) {
  impl_->end_current();
  std::lock_guard lock(impl_->mutex);
  auto t = std::make_shared<Transfer>();
  impl_->counters = t->counters;
  uint64_t number = ++impl_->last_number;
  impl_->gate->store(number);
  // Made under the lock: a stop that the worker brings in finds its handle in place.
  t->worker = std::thread([t, params, post = impl_->post, gate = impl_->gate, number]() mutable {
    Worker(*t, std::move(params), std::move(post), std::move(gate), number).run();
  });
  impl_->current = std::move(t);
}

int64_t DownloadObject::bytes_done() const { return impl_->counters_now()->done.load(); }

int32_t DownloadObject::transfer_rate() const { return impl_->counters_now()->rate.load(); }

void DownloadObject::stop(Bytes* data, int32_t) {
  if (data) data->clear();
  impl_->end_current();
  impl_->counters_now()->rate = 0;
}

void DownloadObject::free() { stop(); }

bool DownloadObject::running() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->current && !impl_->current->finished;
}

int32_t overall_rate() {
  std::lock_guard lock(registry().mutex);
  int64_t sum = 0;
  for (const auto& c : registry().running) sum += c->rate.load();
  return clamp32(sum);
}

}  // namespace platform
