#pragma once
// A TCP client socket: connect with a time-out, send bytes within a bound, and a
// reader thread that hands every delivery to a callback (which must not block).
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace platform {

class TcpClient {
 public:
  using DataHandler = std::function<void(std::string bytes)>;
  using ClosedHandler = std::function<void()>;

  // The longest a send may wait for a peer that does not read.
  static constexpr int send_timeout_ms = 300;

  TcpClient() = default;
  ~TcpClient();
  TcpClient(const TcpClient&) = delete;
  TcpClient& operator=(const TcpClient&) = delete;

  // Connects (closing any earlier connection); false when refused, unreachable or
  // slower than timeout_ms. The handlers run on the reader thread.
  bool connect(const std::string& host, int port, int timeout_ms, DataHandler on_data, ClosedHandler on_closed = {});
  // Sends all bytes; false when not connected or the peer has gone. Bytes the peer
  // does not take within send_timeout_ms close the connection (a line cut short would
  // leave the stream with no sense), and the send fails as on a closed one.
  bool send(const std::string& bytes);
  bool connected() const { return fd_.load() >= 0; }
  // Closes the socket and waits for the reader thread.
  void close();

  // Flow control: once `limit` delivered bytes have not been released, the reader
  // stops reading (the peer then waits in its own send) until release() says that
  // enough of them were handled. 0, the default, never stops it.
  void set_backlog_limit(std::size_t limit);
  void release(std::size_t bytes);

 private:
  void read_loop(int fd, DataHandler on_data, ClosedHandler on_closed);
  // Waits while the backlog is full; false once the client is closing.
  bool wait_for_room();
  std::atomic<int> fd_{-1};
  std::mutex send_mutex_;
  std::thread reader_;
  std::mutex flow_mutex_;
  std::condition_variable flow_changed_;
  std::size_t backlog_ = 0, backlog_limit_ = 0;
  bool closing_ = false;
};

}  // namespace platform
