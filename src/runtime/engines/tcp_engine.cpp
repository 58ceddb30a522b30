#include "platform/tcp_client.h"
#include "runtime/engines/standard_engines.h"
#include "runtime/units.h"

namespace rt {
namespace {

class SocketEngine : public TcpEngine {
 public:
  bool connect(const std::string& host, int port, int timeout_ms, DataHandler on_data) override {
    return client_.connect(host, port, timeout_ms, std::move(on_data));
  }
  bool send(const std::string& bytes) override { return client_.send(bytes); }
  bool connected() const override { return client_.connected(); }

 private:
  platform::TcpClient client_;
};

}  // namespace

void register_tcp_engine() {
  set_engine_factory(Kind::tcp_client, [](Unit&) { return std::make_unique<SocketEngine>(); });
}

}  // namespace rt
