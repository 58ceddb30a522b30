#pragma once
// A TCP client socket: connect with a time-out, send bytes, and a reader thread
// that hands every delivery to a callback (which must not block).
#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace platform {

class TcpClient {
 public:
  using DataHandler = std::function<void(std::string bytes)>;
  using ClosedHandler = std::function<void()>;

  TcpClient() = default;
  ~TcpClient();
  TcpClient(const TcpClient&) = delete;
  TcpClient& operator=(const TcpClient&) = delete;

  // Connects (closing any earlier connection); false when refused, unreachable or
  // slower than timeout_ms. The handlers run on the reader thread.
  bool connect(const std::string& host, int port, int timeout_ms, DataHandler on_data, ClosedHandler on_closed = {});
  // Sends all bytes; false when not connected or the peer has gone.
  bool send(const std::string& bytes);
  bool connected() const { return fd_.load() >= 0; }
  // Closes the socket and waits for the reader thread.
  void close();

 private:
  void read_loop(int fd, DataHandler on_data, ClosedHandler on_closed);
  std::atomic<int> fd_{-1};
  std::mutex send_mutex_;
  std::thread reader_;
};

}  // namespace platform
