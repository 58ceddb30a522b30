#include <cstddef>

#include "platform/tcp_client.h"
#include "runtime/engines/standard_engines.h"
#include "runtime/services.h"
#include "runtime/units.h"

namespace rt {
namespace {

// Deliveries read and not yet handled by the GUI thread, at most: a flood waits in the
// peer's socket, not in the GUI thread's queue, which then never holds more than a few
// milliseconds of work. Enough to go on reading and decoding at full speed while the GUI
// thread paints (a millisecond or two): with less, every paint stalls the whole flow.
constexpr std::size_t delivery_backlog_bytes = 2 * 1024 * 1024;

class SocketEngine : public TcpEngine {
 public:
  SocketEngine() { client_.set_backlog_limit(delivery_backlog_bytes); }
  bool connect(const std::string& host, int port, int timeout_ms, DataHandler on_data) override {
    return client_.connect(host, port, timeout_ms, std::move(on_data));
  }
  bool send(const std::string& bytes) override { return client_.send(bytes); }
  bool connected() const override { return client_.connected(); }
  void consumed(std::size_t bytes) override { client_.release(bytes); }

 private:
  platform::TcpClient client_;
};

}  // namespace

void register_tcp_engine(Services& runtime) {
  runtime.set_engine_factory(Kind::tcp_client, [](Unit&) { return std::make_unique<SocketEngine>(); });
}

}  // namespace rt
