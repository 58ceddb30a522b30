#pragma once
// Loopback addresses of this run's own. The chat server's ports are fixed by the
// program, so two runs on one machine (two worktrees, a sanitizer run beside a plain
// one, a demo stand-in) can only sit side by side on addresses of their own: each
// takes a random 127.a.b.c and proves it free by binding every port it needs there.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace testing_support {

inline const std::vector<int> kChatPorts{8080, 1919, 8989, 1717};

// A random address in 127.0.0.0/8 outside 127.0.0.x, where hand-started servers sit.
inline std::string random_loopback_address() {
  static std::mt19937 rng{std::random_device{}()};
  std::uniform_int_distribution<int> octet(1, 254);
  return "127." + std::to_string(octet(rng)) + "." + std::to_string(octet(rng)) + "." + std::to_string(octet(rng));
}

// Calls start(address) on random loopback addresses until it returns without throwing
// (it throws std::runtime_error where a port it needs is taken); returns the address.
template <class Start>
std::string on_free_loopback(Start&& start) {
  std::string last_error;
  for (int attempt = 0; attempt < 64; ++attempt) {
    std::string address = random_loopback_address();
    try {
      start(address);
      return address;
    } catch (const std::runtime_error& e) {
      last_error = e.what();
    }
  }
  throw std::runtime_error("no free loopback address: " + last_error);
}

// Ports held on a free loopback address: each is bound without SO_REUSEADDR and
// does not listen, so a connect there is refused and no other run can listen there.
// listen() turns a held port into a listener of the test's own, with no moment in
// which another run could take it. Port 0 takes one from the kernel.
class LoopbackHost {
 public:
  explicit LoopbackHost(const std::vector<int>& ports = kChatPorts) {
    address_ = on_free_loopback([&](const std::string& address) {
      std::vector<std::pair<int, int>> held;
      for (int port : ports) {
        int fd = bind_only(address, port);
        if (fd < 0) {
          for (auto& [p, f] : held) ::close(f);
          throw std::runtime_error(address + ":" + std::to_string(port) + " is taken");
        }
        held.emplace_back(bound_port(fd), fd);
      }
      held_ = std::move(held);
    });
  }
  ~LoopbackHost() {
    for (auto& [port, fd] : held_) ::close(fd);
  }
  LoopbackHost(const LoopbackHost&) = delete;
  LoopbackHost& operator=(const LoopbackHost&) = delete;

  const std::string& address() const { return address_; }
  // The i-th port asked for (the kernel's choice where 0 was asked for).
  int port(std::size_t i) const { return held_.at(i).first; }
  // Starts listening on a held port; the descriptor stays this object's.
  int listen(int port, int backlog) {
    for (auto& [p, fd] : held_)
      if (p == port) {
        if (::listen(fd, backlog) != 0) throw std::runtime_error("cannot listen on a held port");
        return fd;
      }
    throw std::runtime_error("port " + std::to_string(port) + " is not held");
  }

 private:
  static int bind_only(const std::string& address, int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    ::inet_pton(AF_INET, address.c_str(), &addr.sin_addr);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      if (fd >= 0) ::close(fd);
      return -1;
    }
    return fd;
  }
  static int bound_port(int fd) {
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    return ntohs(addr.sin_port);
  }

  std::string address_;
  std::vector<std::pair<int, int>> held_;  // port, descriptor
};

}  // namespace testing_support
