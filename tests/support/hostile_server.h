#pragma once
// Peers of the test's own on loopback that misbehave on purpose: an HTTP server that
// holds every connection silent, trickles its reply a byte at a time, or answers; that
// sends a file's body a byte every 100 ms (trickle_body), zeros without end and without
// a length (endless), or announces `announced` bytes and closes after 1000 (lie); and
// ports whose connections hang (their accept queue is full, so the kernel drops the
// handshake, as a firewall that drops packets does).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/loopback.h"

namespace testing_support {

inline int listen_on(const std::string& host, int port, int backlog) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  inet_pton(AF_INET, host.c_str(), &addr.sin_addr);
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, backlog) != 0) {
    close(fd);
    throw std::runtime_error("cannot listen on " + host + ":" + std::to_string(port));
  }
  return fd;
}

inline int port_of(int fd) {
  sockaddr_in addr{};
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  return ntohs(addr.sin_port);
}

class HostileServer {
 public:
  enum class Mode { silent, trickle, answer, trickle_body, endless, lie };
  explicit HostileServer(Mode mode, const std::string& host = "127.0.0.1") : mode_(mode), host_(host) {
    fd_ = listen_on(host, 0, 64);
    port_ = port_of(fd_);
    thread_ = std::thread([this] { run(); });
  }
  ~HostileServer() {
    stop_ = true;
    thread_.join();
    for (auto& t : clients_) t.join();
    close(fd_);
  }
  void set_mode(Mode m) { mode_ = m; }
  void set_announced(long long n) { announced_ = n; }
  int connections() const { return connections_; }
  std::string base_url() const { return "http://" + host_ + ":" + std::to_string(port_) + "/"; }
  std::string url() const { return base_url() + "User.Asp?QPvx=TxT"; }

 private:
  void run() {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 20) != 1) continue;
      int c = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) continue;
      ++connections_;
      clients_.emplace_back([this, c, mode = mode_.load()] { serve(c, mode); });
    }
  }
  void serve(int c, Mode mode) {
    if (mode == Mode::trickle_body || mode == Mode::endless || mode == Mode::lie) return serve_body(c, mode);
    const std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";
    if (mode == Mode::answer) {
      char buf[4096];
      (void)recv(c, buf, sizeof buf, 0);
      (void)::send(c, reply.data(), reply.size(), MSG_NOSIGNAL);
    }
    for (std::size_t i = 0; !stop_; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      // 10 bytes a second, for ever: the status line and headers, then blanks as more header text.
      if (mode == Mode::trickle && ::send(c, i < reply.size() - 4 ? &reply[i] : " ", 1, MSG_NOSIGNAL) < 0) break;
    }
    close(c);
  }
  void serve_body(int c, Mode mode) {
    char buf[4096];
    (void)recv(c, buf, sizeof buf, 0);
    std::string head = "HTTP/1.1 200 OK\r\nConnection: close\r\n";
    if (mode == Mode::trickle_body) head += "Content-Length: 100000\r\n";
    if (mode == Mode::lie) head += "Content-Length: " + std::to_string(announced_.load()) + "\r\n";
    head += "\r\n";
    bool ok = ::send(c, head.data(), head.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(head.size());
    const std::string zeros(mode == Mode::trickle_body ? 1 : mode == Mode::lie ? 1000 : 65536, '\0');
    while (ok && !stop_) {
      ok = ::send(c, zeros.data(), zeros.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(zeros.size());
      if (mode == Mode::lie) break;
      if (mode == Mode::trickle_body) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    close(c);
  }
  std::atomic<long long> announced_{0};
  std::atomic<Mode> mode_;
  std::string host_;
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> connections_{0};
  std::thread thread_;
  std::vector<std::thread> clients_;
};

// A held port of `host` whose accept queue is full and never emptied: a connect to it hangs.
class DroppingPort {
 public:
  DroppingPort(LoopbackHost& host, int port) {
    host.listen(port, 0);
    filler_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, host.address().c_str(), &addr.sin_addr);
    if (connect(filler_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
      throw std::runtime_error("cannot fill the accept queue of port " + std::to_string(port));
  }
  ~DroppingPort() { close(filler_); }

 private:
  int filler_ = -1;
};

}  // namespace testing_support
