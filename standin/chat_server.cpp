#include "standin/chat_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "platform/text.h"

namespace standin {
namespace {

// Must equal the number of ChatPort values, since the per-role arrays are indexed by the enum's
// value.
constexpr int kRoles = 4;

int index_of(ChatPort p) { return static_cast<int>(p); }

// Returns a listening descriptor the caller owns, or throws with no descriptor left open. The host
// must be a dotted IPv4 address, as inet_pton resolves no names.
int open_listener(const std::string& host, int port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  if (inet_pton(AF_INET, host.c_str(), &addr.sin_addr) != 1)
    throw std::runtime_error("chat server: bad host address " + host);
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("chat server: socket: " + std::string(strerror(errno)));
  int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 16) != 0) {
    // The error text is taken before close, which may overwrite errno.
    std::string why = strerror(errno);
    close(fd);
    throw std::runtime_error("chat server: cannot listen on " + host + ":" + std::to_string(port) + ": " + why);
  }
  return fd;
}

// Asks the kernel for the real port, which differs from the wanted one when that was 0.
int bound_port(int fd) {
  sockaddr_in addr{};
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  return ntohs(addr.sin_port);
}

}  // namespace

struct ChatServer::Impl {
  struct Connection {
    int fd = -1;
    int role = 0;
    // Filled by the loop and by callers under mu, but sent by the loop alone.
    std::string out;      // bytes waiting to be written, from out_at on
    size_t out_at = 0;    // a large backlog is not shifted after every partial write
    // Stays -1 for the other roles, which read_from uses to tell them apart.
    int name_index = -1;  // entry in names for name connections
    // Closed entries stay in conns until the end of the pass, so that indexes and references into
    // it hold while the loop works.
    bool closed = false;
  };

  mutable std::mutex mu;
  mutable std::condition_variable changed;
  std::array<int, kRoles> listeners{-1, -1, -1, -1};
  std::array<int, kRoles> ports{};
  std::array<int, kRoles> accepted{};
  std::array<std::string, kRoles> received;
  std::vector<std::string> names;
  std::vector<Connection> conns;
  std::string online_count;  // GBK; empty until pushed
  bool has_online_count = false;
  // Counters rather than a flag, so that overlapping close_all calls each see their own request
  // done: after requests 1 and 2 one pass sets close_done to 2, which satisfies both.
  unsigned close_requests = 0, close_done = 0;
  bool stopping = false;
  bool started = false;
  // Both ends are non-blocking, so neither a wake-up nor the draining of the pipe can stall with
  // mu held.
  int wake_read = -1, wake_write = -1;
  std::thread thread;

  void wake() {
    char c = 1;
    [[maybe_unused]] auto n = write(wake_write, &c, 1);  // a full pipe already wakes the loop
  }

  int open_count(int role) const {
    int n = 0;
    for (const auto& c : conns)
      if (c.role == role && !c.closed) ++n;
    return n;
  }

  // An empty buffer means the kernel took the bytes, not that the client has read them. Closed
  // connections don't count, as their backlog is dropped.
  bool all_sent() const {
    for (const auto& c : conns)
      if (!c.closed && !c.out.empty()) return false;
    return true;
  }

  void close_conn(Connection& c) {
    if (c.closed) return;
    close(c.fd);
    c.closed = true;
    c.out.clear();
    c.out_at = 0;
  }

  // Takes connections until accept4 fails, so one readiness event can bring in several.
  void accept_on(int role) {
    while (true) {
      int fd = accept4(listeners[role], nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (fd < 0) return;  // EAGAIN, or a connection that went away meanwhile
      Connection c;
      c.fd = fd;
      c.role = role;
      if (role == index_of(ChatPort::name)) {
        // The index is taken before the entry is added, so it names the new entry. Entries are
        // kept after the connection closes, which keeps later indexes right.
        c.name_index = static_cast<int>(names.size());
        names.emplace_back();
      }
      // A client that connects after the push still gets the count; write_to sends it in the same
      // pass.
      if (role == index_of(ChatPort::online) && has_online_count) c.out = online_count;
      ++accepted[role];
      conns.push_back(std::move(c));
    }
  }

  // Reads until the socket has no more data or the peer is gone. A chat chunk is only queued here,
  // for the sender too, and goes out in write_to after the reads of this pass.
  void read_from(Connection& c) {
    char buf[64 * 1024];
    while (!c.closed) {
      ssize_t n = recv(c.fd, buf, sizeof buf, 0);
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
      if (n <= 0) return close_conn(c);
      std::string chunk(buf, static_cast<size_t>(n));
      received[c.role] += chunk;
      if (c.name_index >= 0) names[c.name_index] += chunk;
      if (c.role == index_of(ChatPort::chat))
        for (auto& other : conns)
          if (!other.closed && other.role == c.role) other.out += chunk;
    }
  }

  void write_to(Connection& c) {
    while (!c.closed && !c.out.empty()) {
      ssize_t n = send(c.fd, c.out.data() + c.out_at, c.out.size() - c.out_at, MSG_NOSIGNAL);
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
      if (n <= 0) return close_conn(c);
      // A send may take only part of the buffer; the next round goes on from out_at.
      c.out_at += static_cast<size_t>(n);
      if (c.out_at == c.out.size()) {
        c.out.clear();
        c.out_at = 0;
      } else if (c.out_at > (1u << 20) && c.out_at > c.out.size() / 2) {
        // Sent bytes are cut off only past 1 MiB and past half the buffer. With 3 MiB queued and
        // 1.6 MiB sent, 1.4 MiB move to the front; at 1.2 MiB sent nothing moves yet.
        c.out.erase(0, c.out_at);
        c.out_at = 0;
      }
    }
  }

  void run() {
    std::vector<pollfd> fds;
    std::unique_lock lock(mu);
    while (!stopping) {
      fds.clear();
      fds.push_back({wake_read, POLLIN, 0});
      for (int fd : listeners) fds.push_back({fd, POLLIN, 0});
      for (const auto& c : conns) {
        // The warning port is never read: only a hang-up is watched for.
        short events = c.role == index_of(ChatPort::warn) ? POLLRDHUP : POLLIN;
        if (!c.out.empty()) events |= POLLOUT;
        fds.push_back({c.fd, events, 0});
      }
      lock.unlock();
      int ready = poll(fds.data(), fds.size(), -1);
      lock.lock();
      if (stopping) break;
      if (ready < 0) continue;  // EINTR

      if (fds[0].revents & POLLIN) {
        char drain[256];
        while (read(wake_read, drain, sizeof drain) > 0) {}
      }
      // fds was built from conns before any change below; new connections are appended.
      size_t known = fds.size() - 1 - kRoles;
      for (size_t i = 0; i < known; ++i) {
        Connection& c = conns[i];
        short rev = fds[1 + kRoles + i].revents;
        if (c.closed || rev == 0) continue;
        if (c.role == index_of(ChatPort::warn)) {
          if (rev & (POLLRDHUP | POLLHUP | POLLERR)) close_conn(c);
          continue;
        }
        if (rev & (POLLIN | POLLHUP | POLLERR)) read_from(c);
      }
      for (int role = 0; role < kRoles; ++role)
        if (fds[1 + role].revents & POLLIN) accept_on(role);
      if (close_done != close_requests) {
        for (auto& c : conns) close_conn(c);
        close_done = close_requests;
      }
      for (auto& c : conns) write_to(c);
      std::erase_if(conns, [](const Connection& c) { return c.closed; });
      changed.notify_all();
    }
  }

  // Needs the loop ended or not yet started. Descriptors are set to -1, so it also cleans up a
  // start that failed halfway and may run twice.
  void close_everything() {
    for (auto& c : conns) close_conn(c);
    conns.clear();
    for (int& fd : listeners) {
      if (fd >= 0) close(fd);
      fd = -1;
    }
    for (int* fd : {&wake_read, &wake_write}) {
      if (*fd >= 0) close(*fd);
      *fd = -1;
    }
  }

  template <class Pred>
  bool wait(ChatServer::Timeout timeout, Pred pred) const {
    // The predicate runs with mu held, so it reads Impl directly; a public method such as
    // connections() would lock again and deadlock.
    std::unique_lock lock(mu);
    return changed.wait_for(lock, timeout, pred);
  }
};

ChatServer::ChatServer() : impl_(std::make_unique<Impl>()) {}

ChatServer::~ChatServer() { stop(); }

void ChatServer::start(const std::string& host, ChatPorts ports) {
  std::lock_guard lock(impl_->mu);
  if (impl_->started) throw std::runtime_error("chat server already running");
  Impl& s = *impl_;
  try {
    // Listed in the order of the ChatPort values, because index_of picks the slot later.
    const std::array<int, kRoles> wanted{ports.chat, ports.name, ports.online, ports.warn};
    for (int role = 0; role < kRoles; ++role) {
      s.listeners[role] = open_listener(host, wanted[role]);
      s.ports[role] = bound_port(s.listeners[role]);
    }
    int pipe_fds[2];
    if (pipe2(pipe_fds, O_NONBLOCK | O_CLOEXEC) != 0) throw std::runtime_error("chat server: pipe failed");
    s.wake_read = pipe_fds[0];
    s.wake_write = pipe_fds[1];
  } catch (...) {
    s.close_everything();
    throw;
  }
  // Results of an earlier run are cleared here and not in stop, so they can still be read after
  // stopping.
  s.accepted = {};
  for (auto& r : s.received) r.clear();
  s.names.clear();
  s.online_count.clear();
  s.has_online_count = false;
  s.stopping = false;
  s.started = true;
  s.thread = std::thread([&s] { s.run(); });
}

void ChatServer::stop() {
  {
    // The lock must be released before the join, since the thread needs it to come out of poll and
    // see stopping.
    std::lock_guard lock(impl_->mu);
    if (!impl_->started) return;
    impl_->stopping = true;
    impl_->wake();
  }
  impl_->thread.join();
  std::lock_guard lock(impl_->mu);
  impl_->close_everything();
  impl_->started = false;
  // Wakes a close_all that is still waiting; it returns once started is false.
  impl_->changed.notify_all();
}

bool ChatServer::running() const {
  std::lock_guard lock(impl_->mu);
  return impl_->started;
}

int ChatServer::port(ChatPort which) const {
  std::lock_guard lock(impl_->mu);
  return impl_->ports[index_of(which)];
}

void ChatServer::send_raw_to_chat_clients(std::string bytes) {
  std::lock_guard lock(impl_->mu);
  if (!impl_->started) return;
  for (auto& c : impl_->conns)
    if (!c.closed && c.role == index_of(ChatPort::chat)) c.out += bytes;
  impl_->wake();
}

void ChatServer::push_online_count(const std::string& utf8_text) {
  std::lock_guard lock(impl_->mu);
  impl_->online_count = platform::gbk_from_utf8(utf8_text);
  impl_->has_online_count = true;
  // The count is kept even when not running, but start clears it, so push after start.
  if (!impl_->started) return;
  for (auto& c : impl_->conns)
    if (!c.closed && c.role == index_of(ChatPort::online)) c.out += impl_->online_count;
  impl_->wake();
}

void ChatServer::close_all() {
  std::unique_lock lock(impl_->mu);
  if (!impl_->started) return;
  // The loop does the closing, because it may be polling these descriptors right now. The wait
  // ends after 5 seconds even if the loop hasn't got to it.
  unsigned request = ++impl_->close_requests;
  impl_->wake();
  impl_->changed.wait_for(lock, std::chrono::seconds(5),
                          [&] { return !impl_->started || impl_->close_done >= request; });
}

int ChatServer::connections(ChatPort which) const {
  std::lock_guard lock(impl_->mu);
  return impl_->open_count(index_of(which));
}

int ChatServer::accepted(ChatPort which) const {
  std::lock_guard lock(impl_->mu);
  return impl_->accepted[index_of(which)];
}

std::string ChatServer::received(ChatPort which) const {
  std::lock_guard lock(impl_->mu);
  return impl_->received[index_of(which)];
}

std::vector<std::string> ChatServer::names_received() const {
  std::lock_guard lock(impl_->mu);
  return impl_->names;
}

bool ChatServer::wait_for_connections(ChatPort which, int count, Timeout timeout) const {
  return impl_->wait(timeout, [&] { return impl_->open_count(index_of(which)) >= count; });
}

bool ChatServer::wait_for_received(ChatPort which, size_t bytes, Timeout timeout) const {
  return impl_->wait(timeout, [&] { return impl_->received[index_of(which)].size() >= bytes; });
}

bool ChatServer::wait_until_sent(Timeout timeout) const {
  return impl_->wait(timeout, [&] { return impl_->all_sent(); });
}

}  // namespace standin
