/*
 * Keeps one TCP connection: callers' threads write to it while a reader thread receives and passes
 * bytes to a handler. connect() ends the earlier connection, tries the host's addresses in turn
 * and starts read_loop, which waits for room before each receive. Received bytes raise a backlog
 * and release() lowers it; flow_mutex_ guards that count, its limit and the closing flag. close()
 * joins the reader, so it must not be called from a handler.
 */
#include "platform/tcp_client.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace platform {
namespace {

int connect_one(const addrinfo* ai, int timeout_ms) {
  int fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC, ai->ai_protocol);
  if (fd < 0) return -1;
  int flags = fcntl(fd, F_GETFL, 0);
  fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  int r = ::connect(fd, ai->ai_addr, ai->ai_addrlen);
  if (r < 0 && errno == EINPROGRESS) {
    pollfd p{fd, POLLOUT, 0};
    r = ::poll(&p, 1, timeout_ms);
    int err = 0;
    socklen_t len = sizeof err;
    // A failed connect also makes the socket writable, so only SO_ERROR tells success from
    // failure; a time-out (r == 0) ends as -1 too.
    if (r == 1 && getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0)
      r = 0;
    else
      r = -1;
  }
  if (r < 0) {
    ::close(fd);
    return -1;
  }
  fcntl(fd, F_SETFL, flags);  // blocking again: the reader thread waits in recv
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

}  // namespace

TcpClient::~TcpClient() { close(); }

bool TcpClient::connect(const std::string& host, int port, int timeout_ms, DataHandler on_data,
                        ClosedHandler on_closed) {
  close();
  {
    // The close() above left closing_ set, which would end the new reader at its first wait. The
    // backlog limit carries over.
    std::lock_guard lock(flow_mutex_);
    closing_ = false;
    backlog_ = 0;
  }
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &list) != 0) return false;
  int fd = -1;
  // The time-out counts per address: two silent addresses at 1000 ms take about two seconds.
  for (addrinfo* ai = list; ai && fd < 0; ai = ai->ai_next) fd = connect_one(ai, timeout_ms);
  freeaddrinfo(list);
  if (fd < 0) return false;
  fd_ = fd;
  reader_ = std::thread(&TcpClient::read_loop, this, fd, std::move(on_data), std::move(on_closed));
  return true;
}

bool TcpClient::wait_for_room() {
  std::unique_lock lock(flow_mutex_);
  // The limit is checked before a receive, so with limit 100 and backlog 99 one more delivery of
  // up to 65536 bytes still comes in.
  flow_changed_.wait(lock, [&] { return closing_ || backlog_limit_ == 0 || backlog_ < backlog_limit_; });
  return !closing_;
}

void TcpClient::set_backlog_limit(std::size_t limit) {
  std::lock_guard lock(flow_mutex_);
  backlog_limit_ = limit;
  flow_changed_.notify_all();
}

void TcpClient::release(std::size_t bytes) {
  std::lock_guard lock(flow_mutex_);
  // Clamped, since the count is unsigned: releasing 500 of 300 gives 0 instead of wrapping to a
  // huge backlog.
  backlog_ -= std::min(bytes, backlog_);
  flow_changed_.notify_all();
}

void TcpClient::read_loop(int fd, DataHandler on_data, ClosedHandler on_closed) {
  char buf[65536];
  while (wait_for_room()) {
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n > 0) {
      {
        // Counted before the handler runs, so a release() made inside it finds these bytes.
        std::lock_guard lock(flow_mutex_);
        backlog_ += static_cast<std::size_t>(n);
      }
      if (on_data) on_data(std::string(buf, static_cast<size_t>(n)));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    break;
  }
  // Reached after a local close() as well as after the peer's end or an error.
  if (on_closed) on_closed();
}

bool TcpClient::send(const std::string& bytes) {
  using Clock = std::chrono::steady_clock;
  // Held for the whole message, so that two threads' bytes cannot interleave.
  std::lock_guard lock(send_mutex_);
  int fd = fd_.load();
  if (fd < 0) return false;
  // One deadline covers the whole message; partial progress does not extend it.
  const auto deadline = Clock::now() + std::chrono::milliseconds(send_timeout_ms);
  size_t done = 0;
  while (done < bytes.size()) {
    // Never blocks in send itself: a peer that stops reading is waited for only until the deadline.
    ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left > 0) {
        pollfd p{fd, POLLOUT, 0};
        int r = ::poll(&p, 1, static_cast<int>(left));
        if (r > 0 || (r < 0 && errno == EINTR)) continue;
      }
    }
    // Gone, or too slow: the connection is over either way.
    if (fd_.load() == fd) ::shutdown(fd, SHUT_RDWR);
    // The shutdown wakes the reader's recv; the descriptor itself stays open until close().
    return false;
  }
  return true;
}

void TcpClient::close() {
  {
    std::lock_guard lock(flow_mutex_);
    closing_ = true;  // a reader held back by the backlog lets go
    flow_changed_.notify_all();
  }
  // The exchange gives the descriptor to one caller only, so a second close() finds -1 and does
  // not close it again.
  int fd = fd_.exchange(-1);
  if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
  // The descriptor is closed after the join, because the reader may still be using its number
  // until then.
  if (reader_.joinable()) reader_.join();
  if (fd >= 0) ::close(fd);
}

}  // namespace platform
