// The TCP client's flow control: a reader held back while its deliveries wait, every
// byte in order once they are handled, and a close that never waits for a held reader.
#include "platform/tcp_client.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;

// A listener on a loopback port of its own; the accepted socket writes `total` bytes
// of a counting pattern as fast as the client takes them.
class Writer {
 public:
  explicit Writer(std::size_t total) : total_(total) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    ::inet_pton(AF_INET, "127.0.0.1", &addr.sin_addr);
    EXPECT_EQ(::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    EXPECT_EQ(::listen(listener_, 1), 0);
    socklen_t len = sizeof addr;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] {
      int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      std::string block(1 << 16, '\0');
      while (written_ < total_) {
        for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>((written_ + i) % 251);
        std::size_t n = std::min(block.size(), total_ - written_);
        ssize_t w = ::send(fd, block.data(), n, MSG_NOSIGNAL);
        if (w <= 0) break;
        written_ += static_cast<std::size_t>(w);
      }
      ::close(fd);
    });
  }
  ~Writer() {
    thread_.join();
    ::close(listener_);
  }
  int port() const { return port_; }
  std::size_t written() const { return written_; }

 private:
  std::size_t total_;
  int listener_ = -1, port_ = 0;
  std::atomic<std::size_t> written_{0};
  std::thread thread_;
};

TEST(TcpClient, AHeldBackReaderReadsNoMoreUntilReleasedThenGetsEveryByteInOrder) {
  constexpr std::size_t limit = 256 * 1024, total = 64u << 20;
  Writer writer(total);
  platform::TcpClient client;
  client.set_backlog_limit(limit);
  std::mutex mu;
  std::size_t received = 0, unreleased = 0;
  bool in_order = true;
  ASSERT_TRUE(client.connect("127.0.0.1", writer.port(), 3000, [&](std::string bytes) {
    std::lock_guard lock(mu);
    for (std::size_t i = 0; i < bytes.size(); ++i)
      in_order = in_order && bytes[i] == static_cast<char>((received + i) % 251);
    received += bytes.size();
    unreleased += bytes.size();
  }));
  std::this_thread::sleep_for(300ms);
  {
    std::lock_guard lock(mu);
    // One read past the limit at most; the rest waits in the writer's and the kernel's buffers.
    EXPECT_LE(received, limit + 65536);
    EXPECT_GT(received, 0u);
  }
  EXPECT_LT(writer.written(), total);

  // Handled as it comes: everything arrives.
  auto deadline = std::chrono::steady_clock::now() + 30s;
  for (;;) {
    std::size_t now_received, release;
    {
      std::lock_guard lock(mu);
      now_received = received;
      release = unreleased;
      unreleased = 0;
    }
    client.release(release);
    if (now_received == total || std::chrono::steady_clock::now() > deadline) break;
    std::this_thread::sleep_for(1ms);
  }
  std::lock_guard lock(mu);
  EXPECT_EQ(received, total);
  EXPECT_TRUE(in_order);
}

TEST(TcpClient, CloseLetsGoOfAReaderHeldBack) {
  Writer writer(16u << 20);
  platform::TcpClient client;
  client.set_backlog_limit(1024);
  std::atomic<std::size_t> received{0};
  ASSERT_TRUE(client.connect("127.0.0.1", writer.port(), 3000, [&](std::string b) { received += b.size(); }));
  while (received == 0) std::this_thread::sleep_for(1ms);
  std::this_thread::sleep_for(50ms);
  EXPECT_LE(received.load(), 1024u + 65536);
  client.close();  // returns although nothing was released
  EXPECT_FALSE(client.connected());
}

}  // namespace
