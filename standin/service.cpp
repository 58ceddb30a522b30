#include "standin/service.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <stdexcept>
#include <thread>

#include "platform/text.h"
#include "standin/pictures.h"
#include "standin/routes.h"

namespace standin {
namespace {

// Set by LogIn and looked up again by session_from_cookie.
constexpr const char* kSessionCookie = "ASPSESSIONIDZOLVA";
// Carries the request target exactly as sent, from the connection to the handler, in hex:
// the server library percent-decodes header values.
constexpr const char* kRawTargetHeader = "X-Standin-Raw-Target";

// Returns -1 for a character that is no hex digit; the decoders test for a negative value.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::string to_hex(std::string_view bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  // Read as unsigned, since a byte of 0x80 or more would otherwise give a negative index into
  // digits.
  for (unsigned char c : bytes) {
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 15]);
  }
  return out;
}

// One bad digit makes the whole result empty; an odd digit at the end is ignored.
std::string from_hex(std::string_view hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    int hi = hex_digit(hex[i]), lo = hex_digit(hex[i + 1]);
    if (hi < 0 || lo < 0) return {};
    out.push_back(static_cast<char>(hi * 16 + lo));
  }
  return out;
}
constexpr const char* kBinaryType = "application/octet-stream";

// Percent escapes to bytes; a broken escape stays as it is. "+" is not a blank here.
std::string percent_decode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    // Both digits must lie inside the text, so "%4" at the end is copied as it is.
    if (s[i] == '%' && i + 2 < s.size()) {
      int hi = hex_digit(s[i + 1]);
      int lo = hex_digit(s[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        // The loop's own step skips the third character: in "%41b" the escape gives "A" and the
        // next round starts at "b".
        i += 2;
        continue;
      }
    }
    out.push_back(s[i]);
  }
  return out;
}

// The order matters: a GBK character is two bytes that may be escaped one by one, so the bytes
// must be complete before the conversion.
std::string decode(std::string_view raw) { return platform::utf8_from_gbk(percent_decode(raw)); }

// Leaves bytes outside A to Z alone, so UTF-8 text in a path survives and the locale plays no
// part.
std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string_view strip_slashes(std::string_view s) {
  while (!s.empty() && s.front() == '/') s.remove_prefix(1);
  return s;
}

struct Target {
  std::string path;   // decoded, as sent
  std::string query;  // decoded as a whole, for prefix rules
  std::vector<std::pair<std::string, std::string>> params;
};

// The query is split by hand: a value may hold "?" and "=" ("Url=?QPvx=LogIns"), and
// "+" must stay "+".
Target parse_target(std::string_view raw) {
  Target t;
  // Only the first "?" divides path and query. "User.Asp?QPvx=LogIn&Url=?QPvx=LogIns" gives the
  // path "User.Asp" and the parameters QPvx = "LogIn" and Url = "?QPvx=LogIns".
  auto q = raw.find('?');
  std::string_view raw_path = raw.substr(0, q);
  std::string_view raw_query = q == std::string_view::npos ? std::string_view() : raw.substr(q + 1);
  t.path = decode(raw_path);
  t.query = decode(raw_query);
  while (!raw_query.empty()) {
    // Pieces are cut before they are decoded, so an escaped "&" or "=" stays part of its value.
    auto amp = raw_query.find('&');
    std::string_view piece = raw_query.substr(0, amp);
    raw_query = amp == std::string_view::npos ? std::string_view() : raw_query.substr(amp + 1);
    // A doubled or trailing "&" adds no parameter.
    if (piece.empty()) continue;
    // The first "=" ends the key and later ones belong to the value; a piece without "=" becomes a
    // key with an empty value.
    auto eq = piece.find('=');
    if (eq == std::string_view::npos)
      t.params.emplace_back(decode(piece), "");
    else
      t.params.emplace_back(decode(piece.substr(0, eq)), decode(piece.substr(eq + 1)));
  }
  return t;
}

// A scripted prefix split into the path it names (lower case) and the query it starts with.
struct Prefix {
  // With has_query set, even an empty query demands the exact path: "url.asp?" matches url.asp
  // alone, while "url.asp" also matches longer paths.
  std::string path;
  bool has_query = false;
  std::string query;
};

// Only the path is lowered, so the query part of a rule must be written in the case the client
// sends.
Prefix split_prefix(std::string_view prefix) {
  prefix = strip_slashes(prefix);
  Prefix p;
  auto q = prefix.find('?');
  p.path = ascii_lower(prefix.substr(0, q));
  if (q != std::string_view::npos) {
    p.has_query = true;
    p.query = std::string(prefix.substr(q + 1));
  }
  return p;
}

// With a query the path must be equal and the query needs only to begin alike, so "url.asp?ID=1"
// also matches ID=12. Without one, any path that begins with the rule's path matches, and an empty
// rule matches every request.
bool prefix_matches(const Prefix& p, const std::string& lower_path, const std::string& query) {
  if (p.has_query) return lower_path == p.path && query.compare(0, p.query.size(), p.query) == 0;
  return lower_path.compare(0, p.path.size(), p.path) == 0;
}

// Takes UTF-8 and returns GBK, so the result must go out as bytes and not through text_reply,
// which would convert it again.
std::string page(std::string_view body_utf8) {
  return platform::gbk_from_utf8("<html><body>" + std::string(body_utf8) + "</body></html>");
}

std::string session_from_cookie(std::string_view header) {
  const std::string name = std::string(kSessionCookie) + "=";
  while (!header.empty()) {
    auto semi = header.find(';');
    std::string_view part = header.substr(0, semi);
    header = semi == std::string_view::npos ? std::string_view() : header.substr(semi + 1);
    while (!part.empty() && part.front() == ' ') part.remove_prefix(1);
    // The name is compared together with its "=", so a cookie whose name is merely longer doesn't
    // match. The first match wins; without one the result is empty.
    if (part.substr(0, name.size()) == name) return std::string(part.substr(name.size()));
  }
  return {};
}

// These keys are also the ones set_value accepts, so a new adjustable value needs an entry here.
// Impl works on its own copy, which keeps one service's changes from another.
const std::map<std::string, std::string>& default_values() {
  static const std::map<std::string, std::string> values = {
      {"WzMs", "免费模式"},
      {"TxT", "20261201"},
      {"Grsz", "120"},
      {"Ds", "100"},
      {"DJ", "普通会员"},
      {"Yzm", "8351"},
      // Profile values; 0 (id), 1 (account) and 4 (nickname) default per account.
      {"Grsz&Y=0", ""},
      {"Grsz&Y=1", ""},
      {"Grsz&Y=2", "100"},
      {"Grsz&Y=3", "36.00"},
      {"Grsz&Y=4", ""},
      {"Grsz&Y=5", "user@example.com"},
      {"Grsz&Y=6", "10000"},
      {"Grsz&Y=7", "000000000000000000"},
      {"Grsz&Y=8", "2026-01-01 08:00:00"},
      {"Grsz&Y=9", "1"},
      {"Grsz&Y=T", "购买成功"},
      {"LOGO/info.txt", "1.7"},
      {"logo/更新内容.txt", "1.70.1: 本地演示版本。"},
      {"LOGO/gg.txt", "欢迎使用本地演示服务器。"},
      {"cs/fwq.txt", "服务器: 本地演示服务器"},
      {"ok/count.asp?id=1", "15"},
      {"ok/count.asp?id=2", "230"},
      {"ok/count.asp?id=3", "9999"},
  };
  return values;
}

// Plain files under B and S, by lower-case path, with the value key that holds their text.
const std::map<std::string, std::string>& text_files() {
  static const std::map<std::string, std::string> files = {
      {"logo/info.txt", "LOGO/info.txt"},
      {"logo/更新内容.txt", "logo/更新内容.txt"},
      {"logo/gg.txt", "LOGO/gg.txt"},
      {"cs/fwq.txt", "cs/fwq.txt"},
  };
  return files;
}

struct PictureFile {
  const char* name;
  const char* type;
};

const std::map<std::string, PictureFile>& picture_files() {
  static const std::map<std::string, PictureFile> files = {
      {"logo/主页.gif", {"home.gif", "image/gif"}},     {"logo/up.gif", {"up.gif", "image/gif"}},
      {"logo/充值.gif", {"recharge.gif", "image/gif"}}, {"logo/网络选择.gif", {"network.gif", "image/gif"}},
      {"bnb/logo.jpg", {"feedback.jpg", "image/jpeg"}},
  };
  return files;
}

// Pages only ever opened in a browser: a title is enough.
const std::map<std::string, std::string>& browser_pages() {
  static const std::map<std::string, std::string> pages = {
      {"", "ZOLVA网络电视 本地演示服务"}, {"bbs", "社区"},
      {"chagepwd.asp", "修改密码"},       {"czpt.asp", "充值平台"},
      {"admin.asp", "管理后台"},          {"site/", "ZOLVA网络电视 官方网站"},
      {"site", "ZOLVA网络电视 官方网站"}, {"popup.html", "ZOLVA网络电视"},
      {"vendor/", "播放器下载"},
  };
  return pages;
}

// One client connection. The client sends fixed parts such as "Url=?QPvx=LogIns" with a
// raw "?" inside the query, which the server library refuses as a malformed request line;
// so each request line is read here first, its later "?" escaped for the library, and the
// target as sent handed on in a header of its own.
class ClientStream final : public httplib::Stream {
 public:
  // Borrows the descriptor; process_and_close_socket closes it.
  ClientStream(int fd, std::function<bool()> stopping) : fd_(fd), stopping_(std::move(stopping)) {}

  // Buffered bytes count as readable without a poll: next_request often reads past the first line,
  // and the socket itself may then have nothing more to offer.
  bool is_readable() const override { return pos_ < buf_.size() || wait(POLLIN, kIoTimeout); }
  bool is_writable() const override { return wait(POLLOUT, kIoTimeout); }

  // Hands out buffered bytes first and at most what the buffer holds, so a call may return less
  // than asked for. Returns -1 on a timeout, a hang-up or a stopping server.
  ssize_t read(char* ptr, size_t size) override {
    if (pos_ >= buf_.size() && !fill(kIoTimeout)) return -1;
    size_t n = std::min(size, buf_.size() - pos_);
    std::memcpy(ptr, buf_.data() + pos_, n);
    pos_ += n;
    if (pos_ == buf_.size()) {
      buf_.clear();
      pos_ = 0;
    }
    return static_cast<ssize_t>(n);
  }

  ssize_t write(const char* ptr, size_t size) override {
    if (!wait(POLLOUT, kIoTimeout)) return -1;
    // May send only part; the returned count tells the library how much is left. MSG_NOSIGNAL
    // turns a vanished client into an error instead of a SIGPIPE that ends the process.
    return send(fd_, ptr, size, MSG_NOSIGNAL);
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override { address(getpeername, ip, port); }
  void get_local_ip_and_port(std::string& ip, int& port) const override { address(getsockname, ip, port); }
  socket_t socket() const override { return fd_; }

  // Waits for the next request (an idle kept-alive connection only briefly) and prepares
  // its first line.
  bool next_request(bool first_request) {
    while (buf_.find('\n', pos_) == std::string::npos) {
      // Bounds what a client can make the buffer hold without ever ending its line.
      if (buf_.size() - pos_ > kMaxLine) return false;
      // The first request and a line already begun get 2 seconds per read, a connection idle
      // between requests only 1.
      if (!fill(first_request || pos_ < buf_.size() ? kIoTimeout : kKeepAlive)) return false;
    }
    size_t end = buf_.find('\n', pos_);
    std::string line = buf_.substr(pos_, end + 1 - pos_);
    size_t first = line.find(' ');
    size_t last = line.rfind(' ');
    if (first == std::string::npos || last <= first) return true;  // the library answers 400
    std::string target = line.substr(first + 1, last - first - 1);
    std::string escaped = target;
    // The first "?" stays, as it starts the query. "/User.Asp?QPvx=LogIn&Url=?QPvx=LogIns" becomes
    // "/User.Asp?QPvx=LogIn&Url=%3FQPvx=LogIns"; the search goes on 3 characters later, behind the
    // inserted escape.
    if (auto q = escaped.find('?'); q != std::string::npos)
      for (size_t i = escaped.find('?', q + 1); i != std::string::npos; i = escaped.find('?', i + 3))
        escaped.replace(i, 1, "%3F");
    std::string head = line.substr(0, first + 1) + escaped + line.substr(last);
    // The extra header needs a CRLF in front of it. A line that ends in a bare LF is left
    // unchanged, and handle then falls back to the library's target.
    if (head.size() < 2 || head[head.size() - 2] != '\r') return true;
    // Becomes the first header of the request. It holds the target from before the escaping:
    // "/a?b" is sent on as "2f613f62".
    head += std::string(kRawTargetHeader) + ": " + to_hex(target) + "\r\n";
    buf_.replace(pos_, line.size(), head);
    return true;
  }

 private:
  static constexpr int kIoTimeout = 2000;  // ms
  static constexpr int kKeepAlive = 1000;  // ms
  static constexpr size_t kMaxLine = 16 * 1024;

  // Polls in short slices so that a stopping server is noticed at once.
  bool wait(short events, int timeout_ms) const {
    // The time is counted in slices, so 2000 ms are at most 40 polls. A poll broken off by a
    // signal counts as a full slice.
    for (int waited = 0; waited < timeout_ms && !stopping_(); waited += 50) {
      pollfd p{fd_, events, 0};
      int r = poll(&p, 1, 50);
      // Also true for an error or hang-up, which the recv or send that follows then reports.
      if (r > 0) return true;
      if (r < 0 && errno != EINTR) return false;
    }
    return false;
  }

  // Appends one read to the buffer and leaves pos_ alone. False covers a timeout, a closed
  // connection and an error alike.
  bool fill(int timeout_ms) {
    if (!wait(POLLIN, timeout_ms)) return false;
    char chunk[4096];
    ssize_t n = recv(fd_, chunk, sizeof chunk, 0);
    if (n <= 0) return false;
    buf_.append(chunk, static_cast<size_t>(n));
    return true;
  }

  // Fn is getpeername or getsockname, which share a signature. An address that isn't IPv4, or a
  // failed call, leaves an empty ip and port 0.
  template <class Fn>
  void address(Fn fn, std::string& ip, int& port) const {
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    ip.clear();
    port = 0;
    if (fn(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0 || addr.ss_family != AF_INET) return;
    auto* in = reinterpret_cast<sockaddr_in*>(&addr);
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
    ip = text;
    port = ntohs(in->sin_port);
  }

  int fd_;
  std::function<bool()> stopping_;
  std::string buf_;
  // Bytes of buf_ before this position have been handed to the library; next_request edits only
  // from here on.
  size_t pos_ = 0;
};

// Replaces the library's handling of a connection, so that each request passes through
// next_request before process_request parses it.
class HttpServer final : public httplib::Server {
 public:
  static constexpr int kMaxRequests = 100;  // per connection

 private:
  bool process_and_close_socket(socket_t sock) override {
    // The library's stop() invalidates svr_sock_, so waits on this connection end within about one
    // 50 ms slice.
    ClientStream stream(sock, [this] { return svr_sock_ == INVALID_SOCKET; });
    bool ok = false;
    for (int left = kMaxRequests; left > 0; --left) {
      if (!stream.next_request(left == kMaxRequests)) break;
      bool closed = false;
      // On the last allowed request the library is told to close, so the client learns of it from
      // the reply and not from a dropped connection.
      ok = process_request(stream, left == 1, closed, nullptr);
      if (!ok || closed) break;
    }
    shutdown(sock, SHUT_RDWR);
    // This function owns the socket, and every way out of the loop ends here.
    close(sock);
    return ok;
  }
};

}  // namespace

// The first of several equal keys wins. An absent key and an empty value both give an empty
// string.
std::string RequestRecord::param(const std::string& key) const {
  for (const auto& [k, v] : params)
    if (k == key) return v;
  return {};
}

struct Service::Impl {
  struct Account {
    std::string password;
    // When not empty, LogIn answers this phrase whatever the password is.
    std::string failure;
    // When not empty, replaces the usual LogIns answer for this account's session.
    std::string watchdog;
    int id = 0;
  };
  struct Reply {
    std::string bytes;
    std::string type;
    int status = 200;
  };

  // Service state, guarded by mu.
  mutable std::mutex mu;
  mutable std::condition_variable changed;  // log grew, hang rules changed, releasing
  std::map<std::string, Account> accounts;
  int next_account_id = 10001;
  std::map<std::string, std::string> values = default_values();
  // Lets profile_value tell a value set on purpose, even an empty one, from a default.
  std::set<std::string> values_set;  // keys given by set_value
  std::map<std::string, Reply> replies;
  std::set<std::string> hangs;
  std::map<std::string, std::string> sessions;  // id -> account
  std::string tv_db_file, media_file, setup_file;
  std::vector<RequestRecord> log;
  AccountOps account_ops;
  // The callbacks take no lock: account_ops calls them from answer, where mu is held already.
  AccountHost account_host{
      [this](const std::string& n) { return accounts.count(n) > 0; },
      [this](const std::string& n, const std::string& pw) {
        auto a = accounts.find(n);
        return a != accounts.end() && a->second.password == pw;
      },
      [this](const std::string& n, const std::string& pw) { accounts[n].password = pw; },
      [this](const std::string& key) { return values[key]; },
  };
  std::map<std::string, std::unique_ptr<Extension>> extensions;  // filled at construction only
  std::mt19937_64 rng{std::random_device{}()};
  bool releasing = false;  // the listener is closing: held requests give up

  // Listener, guarded by life_mu (never taken by request handlers).
  mutable std::mutex life_mu;
  std::unique_ptr<HttpServer> server;
  std::thread thread;
  std::string host;
  int port = 0;
  bool started = false;
  // The listener is closed but started stays true, so running() still says yes and set_down(false)
  // can reopen it.
  bool down = false;

  // Needs mu, because drawing letters changes rng.
  std::string new_session_id() {
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    std::uniform_int_distribution<int> pick(0, 25);
    std::string id;
    for (int i = 0; i < 24; ++i) id.push_back(letters[pick(rng)]);
    return id;
  }

  // Longest scripted prefix matching the request, or nullptr.
  template <class Map>
  auto match(Map& rules, const std::string& lower_path, const std::string& query) -> decltype(&*rules.begin()) {
    // Works for the reply map and the hang set alike, through the two key_of overloads. The
    // pointer is into the container, so it holds only while mu stays locked.
    decltype(&*rules.begin()) best = nullptr;
    size_t best_len = 0;
    for (auto& entry : rules) {
      const std::string& prefix = key_of(entry);
      Prefix p = split_prefix(prefix);
      // The length of the rule as written decides: for url.asp?ID=5 the rule "url.asp?ID=5" with
      // 12 characters beats "url.asp" with 7. Of equally long ones the later in key order wins.
      if (prefix_matches(p, lower_path, query) && (!best || prefix.size() >= best_len)) {
        best = &entry;
        best_len = prefix.size();
      }
    }
    return best;
  }
  static const std::string& key_of(const std::pair<const std::string, Reply>& e) { return e.first; }
  static const std::string& key_of(const std::string& e) { return e; }

  bool hang_matches(const std::string& lower_path, const std::string& query) {
    return match(hangs, lower_path, query) != nullptr;
  }

  httplib::Server::HandlerResponse handle(const httplib::Request& req, httplib::Response& res);
  void answer(const Target& t, const std::string& lower_path, const std::string& account, httplib::Response& res);
  void answer_user_asp(const Target& t, const std::string& account, httplib::Response& res);
  std::string profile_value(const std::string& y, const std::string& account);

  void open_listener(const std::string& h, int p);
  void close_listener();
};

namespace {

void text_reply(httplib::Response& res, std::string_view utf8) {
  res.set_content(platform::gbk_from_utf8(utf8), kTextType);
}

void not_found(httplib::Response& res) {
  res.status = 404;
  res.set_content("Not Found", "text/plain");
}

// Streams a file read at request time (ranges are cut by the server library).
void file_reply(httplib::Response& res, const std::string& path, const char* type) {
  std::error_code ec;
  // An unset path ends here, so a service without the file configured answers 404.
  if (path.empty() || !std::filesystem::is_regular_file(path, ec)) return not_found(res);
  auto size = std::filesystem::file_size(path, ec);
  // Shared with the callback, because the library reads the body after this function has returned.
  // By then mu is free, so a long download doesn't hold up other requests.
  auto in = std::make_shared<std::ifstream>(path, std::ios::binary);
  if (ec || !*in) return not_found(res);
  if (size == 0) return res.set_content("", type);
  res.set_content_provider(size, type, [in](size_t offset, size_t length, httplib::DataSink& sink) {
    // The library calls again with a higher offset until the size is reached: 150000 bytes go out
    // as 65536, 65536 and 18928.
    std::vector<char> buf(std::min<size_t>(length, 64 * 1024));
    // A read that fell short leaves the stream in a failed state, in which seekg would do nothing.
    in->clear();
    in->seekg(static_cast<std::streamoff>(offset));
    in->read(buf.data(), static_cast<std::streamsize>(buf.size()));
    auto n = in->gcount();
    if (n <= 0) return false;  // the file shrank under us: end the reply
    return sink.write(buf.data(), static_cast<size_t>(n));
  });
}

}  // namespace

httplib::Server::HandlerResponse Service::Impl::handle(const httplib::Request& req, httplib::Response& res) {
  // The hex form keeps the target's own percent escapes from being decoded by the library, so
  // parse_target sees what the client sent.
  const std::string raw_target =
      req.has_header(kRawTargetHeader) ? from_hex(req.get_header_value(kRawTargetHeader)) : req.target;
  Target t = parse_target(raw_target);
  std::string lower_path = ascii_lower(strip_slashes(t.path));
  std::string cookie = req.get_header_value("Cookie");

  std::unique_lock lock(mu);
  std::string account;
  // An unknown or missing session id is no error; the account just stays empty.
  if (auto s = sessions.find(session_from_cookie(cookie)); s != sessions.end()) account = s->second;
  // Logged before the hang below, so a test can wait for a request to arrive while it is being
  // held.
  log.push_back({req.method, raw_target, t.path, t.params, cookie, account});
  changed.notify_all();

  // The wait gives up mu, so other requests and the setters go on. The rules are checked again at
  // each wake-up, and a request that matches a second rule stays held when the first is removed.
  changed.wait(lock, [&] { return releasing || !hang_matches(lower_path, t.query); });
  if (releasing) {
    res.status = 503;
    return httplib::Server::HandlerResponse::Handled;
  }

  // Looked up after the hang, so a reply set while the request was held still applies.
  if (auto* rule = match(replies, lower_path, t.query)) {
    if (rule->second.status != 200) res.status = rule->second.status;
    res.set_content(rule->second.bytes, rule->second.type);
    return httplib::Server::HandlerResponse::Handled;
  }
  // Asked in order of their names; the first to return true ends the search.
  for (auto& [name, ext] : extensions)
    if (ext->answer({lower_path, t.query, t.params, account}, res)) return httplib::Server::HandlerResponse::Handled;
  answer(t, lower_path, account, res);
  return httplib::Server::HandlerResponse::Handled;
}

// Called with mu held.
void Service::Impl::answer(const Target& t, const std::string& lower_path, const std::string& account,
                           httplib::Response& res) {
  auto param = [&](const char* key) {
    for (const auto& [k, v] : t.params)
      if (k == key) return v;
    return std::string();
  };

  if (auto body = account_ops.answer(lower_path, t.params, account, account_host))
    return res.set_content(*body, kTextType);
  if (lower_path == "user.asp") return answer_user_asp(t, account, res);
  if (auto f = text_files().find(lower_path); f != text_files().end()) return text_reply(res, values[f->second]);
  if (auto p = picture_files().find(lower_path); p != picture_files().end()) {
    auto bytes = pictures::find(p->second.name);
    return res.set_content(std::string(bytes), p->second.type);
  }
  if (lower_path == "data/tv.dll") return file_reply(res, tv_db_file, kBinaryType);
  // Every channel answers with the test stream, except the one kept for a channel that cannot be played.
  if (lower_path == "url.asp" && param("ID") == "dead") return res.set_content("not a media stream", kBinaryType);
  if (lower_path == "url.asp") return file_reply(res, media_file, kBinaryType);
  // A search choice plays the service base URL + the stored address as it is.
  if (lower_path.rfind("mms:", 0) == 0 || lower_path.rfind("mmst:", 0) == 0 || lower_path == "1")
    return file_reply(res, media_file, kBinaryType);
  // The loading animation: an SWF header the player cannot play, as before.
  if (lower_path == "site/zolva.swf")
    return res.set_content(std::string("FWS\x06\x10\x00\x00\x00", 8), "application/x-shockwave-flash");
  if (lower_path == "site/be/setup.exe") return file_reply(res, setup_file, kBinaryType);
  if (lower_path == "site/ok/count.asp") {
    auto v = values.find("ok/count.asp?id=" + param("id"));
    if (v == values.end()) return not_found(res);
    // The client reads the number between "none>" and the next "<".
    return res.set_content(page("在线人数: <font class=none>" + v->second + "</font>"), kTextType);
  }
  if (auto b = browser_pages().find(lower_path); b != browser_pages().end())
    return res.set_content(page("<h1>" + b->second + "</h1>"), kTextType);
  not_found(res);
}

void Service::Impl::answer_user_asp(const Target& t, const std::string& account, httplib::Response& res) {
  auto param = [&](const char* key) -> const std::string* {
    for (const auto& [k, v] : t.params)
      if (k == key) return &v;
    return nullptr;
  };
  const std::string* op_ptr = param("QPvx");
  if (!op_ptr) return not_found(res);
  const std::string& op = *op_ptr;
  auto value_of = [&](const char* key) { return param(key) ? *param(key) : std::string(); };

  if (op == "WzMs" || op == "TxT" || op == "Yzm") return text_reply(res, values[op]);
  if (op == "LogIn") {
    std::string name = value_of("UserName");
    std::string password = value_of("PassWord");
    auto a = accounts.find(name);
    std::string phrase;
    if (a == accounts.end())
      phrase = "账号不存在或密码错误!";
    else if (!a->second.failure.empty())
      phrase = a->second.failure;
    else if (a->second.password != password)
      phrase = "账号不存在或密码错误!";
    if (!phrase.empty()) return res.set_content(page(phrase), kTextType);
    std::string id = new_session_id();
    sessions[id] = name;
    res.set_header("Set-Cookie", std::string(kSessionCookie) + "=" + id + "; Path=/");
    return res.set_content(page("欢迎您," + name + "！登录成功。"), kTextType);
  }
  if (op == "LogIns") {
    std::string text = "在线";
    if (auto a = accounts.find(account); a != accounts.end() && !a->second.watchdog.empty()) text = a->second.watchdog;
    return res.set_content(page(text), kTextType);
  }
  if (op == "Index") {
    std::string id = value_of("ID");
    if (id == "6") return res.set_content(page("<h1>免费注册</h1>"), kTextType);
    if (id == "5") return res.set_content(page("<h1>找回密码</h1>"), kTextType);
    return not_found(res);
  }
  // The rest answer for the signed-in account of the session only.
  if (op == "Grsz" || op == "UserName" || op == "Ds" || op == "DJ") {
    if (account.empty()) return text_reply(res, "");
    if (op == "UserName") return text_reply(res, account);
    if (op == "Grsz" && param("Y")) return text_reply(res, profile_value(*param("Y"), account));
    return text_reply(res, values[op]);
  }
  not_found(res);
}

std::string Service::Impl::profile_value(const std::string& y, const std::string& account) {
  auto v = values.find("Grsz&Y=" + y);
  if (v == values.end()) return {};
  // A value given by set_value wins for every field. Otherwise only 0, 1 and 4 depend on the
  // account: for the first account added, Y=0 gives "10001", while Y=2 gives the shared "100".
  if (values_set.count(v->first) || (y != "0" && y != "1" && y != "4")) return v->second;
  if (y == "1" || y == "4") return account;
  if (y == "0") {
    auto a = accounts.find(account);
    return a == accounts.end() ? std::string() : std::to_string(a->second.id);
  }
  return {};
}

// Needs life_mu held and no listener open. The members change only once the server runs, so a
// failure throws and leaves them as they were.
void Service::Impl::open_listener(const std::string& h, int p) {
  auto srv = std::make_unique<HttpServer>();
  srv->set_keep_alive_max_count(HttpServer::kMaxRequests);  // for the Keep-Alive header
  srv->set_keep_alive_timeout(1);
  srv->set_tcp_nodelay(true);  // replies go out in pieces: without it each waits for a delayed ACK
  // SO_REUSEADDR only: the library's default SO_REUSEPORT would let a second server share
  // the port silently.
  srv->set_socket_options([](socket_t sock) {
    int on = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  });
  srv->set_pre_routing_handler(
      [this](const httplib::Request& req, httplib::Response& res) { return handle(req, res); });
  // Port 0 lets the system choose, and bound then holds the chosen port.
  int bound = p == 0 ? srv->bind_to_any_port(h) : (srv->bind_to_port(h, p) ? p : -1);
  if (bound <= 0) throw std::runtime_error("cannot listen on " + h + ":" + std::to_string(p));

  {
    std::lock_guard lock(mu);
    // Must be cleared before the server listens; left over from an earlier close it would answer
    // each request with 503.
    releasing = false;
  }
  // Shared with the thread, which goes on using it after this function has returned.
  auto ended = std::make_shared<std::atomic<bool>>(false);
  httplib::Server* raw = srv.get();
  std::thread t([raw, ended] {
    raw->listen_after_bind();
    *ended = true;
  });
  // The loop ends early when the thread gives up, so the 5 seconds pass only if the server neither
  // starts nor fails.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!raw->is_running() && !*ended && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  if (!raw->is_running()) {
    raw->stop();
    t.join();
    throw std::runtime_error("server on " + h + ":" + std::to_string(bound) + " did not start");
  }
  server = std::move(srv);
  thread = std::move(t);
  host = h;
  // The real port is kept, so after a start on port 0 set_down(false) comes back on the same one
  // and addresses given out stay right.
  port = bound;
}

// Does nothing when no listener is open, which lets stop() run after set_down(true) or twice. The
// order counts: held requests are released first, because the server can't finish while a handler
// still waits for its hang rule.
void Service::Impl::close_listener() {
  if (!server) return;
  {
    std::lock_guard lock(mu);
    releasing = true;
  }
  changed.notify_all();
  server->stop();
  if (thread.joinable()) thread.join();
  server.reset();
}

Service::Service() : impl_(std::make_unique<Impl>()) { impl_->extensions[kUpdateFilesExtension] = make_update_files(); }

Service::~Service() { stop(); }

// Handed out without mu, as the object has a mutex of its own.
AccountOps& Service::account_ops() { return impl_->account_ops; }

int Service::start(const std::string& host, int port) {
  std::lock_guard lock(impl_->life_mu);
  if (impl_->started) throw std::runtime_error("service already running");
  // If this throws, started stays false and start may be tried again.
  impl_->open_listener(host, port);
  impl_->started = true;
  impl_->down = false;
  return impl_->port;
}

void Service::stop() {
  std::lock_guard lock(impl_->life_mu);
  impl_->close_listener();
  impl_->started = false;
  impl_->down = false;
}

bool Service::running() const {
  std::lock_guard lock(impl_->life_mu);
  return impl_->started;
}

int Service::port() const {
  std::lock_guard lock(impl_->life_mu);
  return impl_->port;
}

std::string Service::base_url() const {
  std::lock_guard lock(impl_->life_mu);
  return "http://" + impl_->host + ":" + std::to_string(impl_->port) + "/";
}

// Takes no lock itself: base_url does, and life_mu can't be locked twice by one thread.
std::string Service::site_url() const { return base_url() + "site/"; }

void Service::set_down(bool down) {
  std::lock_guard lock(impl_->life_mu);
  // Without effect when not started or already in the wanted state. The flag changes last, so a
  // reopening that throws leaves the service marked as down.
  if (!impl_->started || impl_->down == down) return;
  if (down)
    impl_->close_listener();
  else
    impl_->open_listener(impl_->host, impl_->port);
  impl_->down = down;
}

void Service::set_reply(const std::string& prefix, std::string bytes, std::string content_type, int status) {
  std::lock_guard lock(impl_->mu);
  // Replaces an earlier reply for the same text of the prefix; another spelling, such as one with
  // a leading slash, is a rule of its own.
  impl_->replies[prefix] = {std::move(bytes), std::move(content_type), status};
}

void Service::remove_reply(const std::string& prefix) {
  std::lock_guard lock(impl_->mu);
  impl_->replies.erase(prefix);
}

void Service::set_hang(const std::string& prefix) {
  std::lock_guard lock(impl_->mu);
  // No notify is needed, since a new rule can only hold more requests. One that is already past
  // its wait isn't stopped.
  impl_->hangs.insert(prefix);
}

void Service::remove_hang(const std::string& prefix) {
  {
    std::lock_guard lock(impl_->mu);
    impl_->hangs.erase(prefix);
  }
  // Without this a held request would sleep on until something else wakes it.
  impl_->changed.notify_all();
}

void Service::set_account(const std::string& name, const std::string& password, const std::string& failure_phrase,
                          const std::string& watchdog_reply) {
  std::lock_guard lock(impl_->mu);
  auto [it, added] = impl_->accounts.try_emplace(name);
  // The id is given once and kept when the account is set again, while the other fields are
  // overwritten. The first three accounts get 10001, 10002 and 10003.
  if (added) it->second.id = impl_->next_account_id++;
  it->second.password = password;
  it->second.failure = failure_phrase;
  it->second.watchdog = watchdog_reply;
}

void Service::set_value(const std::string& key, const std::string& utf8_text) {
  std::lock_guard lock(impl_->mu);
  auto it = impl_->values.find(key);
  // Rejects unknown keys, so a misspelt one fails in the test and isn't stored without effect.
  if (it == impl_->values.end()) throw std::invalid_argument("unknown stand-in value: " + key);
  it->second = utf8_text;
  impl_->values_set.insert(key);
}

void Service::set_tv_db_file(const std::string& path) {
  std::lock_guard lock(impl_->mu);
  // Only the path is stored; the file is opened at each request, so its content may change between
  // requests.
  impl_->tv_db_file = path;
}

void Service::set_media_file(const std::string& path) {
  std::lock_guard lock(impl_->mu);
  impl_->media_file = path;
}

void Service::set_setup_file(const std::string& path) {
  std::lock_guard lock(impl_->mu);
  impl_->setup_file = path;
}

Extension* Service::extension(const std::string& name) const {
  std::lock_guard lock(impl_->mu);
  auto it = impl_->extensions.find(name);
  // The service keeps ownership; the caller gets a plain pointer, or nullptr for an unknown name.
  return it == impl_->extensions.end() ? nullptr : it->second.get();
}

std::vector<RequestRecord> Service::log() const {
  std::lock_guard lock(impl_->mu);
  // Returns a copy, so the caller can go through it while new requests arrive.
  return impl_->log;
}

void Service::clear_log() {
  std::lock_guard lock(impl_->mu);
  impl_->log.clear();
}

std::optional<RequestRecord> Service::wait_for_request(const std::function<bool(const RequestRecord&)>& pred,
                                                       std::chrono::milliseconds timeout) const {
  std::unique_lock lock(impl_->mu);
  std::optional<RequestRecord> found;
  // The present log is searched before any waiting, so a request that came earlier counts too;
  // clear_log first to wait for a new one. The predicate runs with mu held and must not call
  // methods that lock it.
  impl_->changed.wait_for(lock, timeout, [&] {
    for (const auto& r : impl_->log)
      if (pred(r)) {
        // Copied while the lock is held, since the log may grow or be cleared afterwards. The
        // oldest match is returned, and after a timeout found stays empty.
        found = r;
        return true;
      }
    return false;
  });
  return found;
}

}  // namespace standin
