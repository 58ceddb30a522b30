#include "runtime/units.h"

#include <cstddef>
#include <cstdint>
#include <utility>

#include "runtime/delivery_decoding.h"
#include "runtime/runtime.h"
#include "runtime/services.h"

namespace rt {
bool tcp_connect(Unit& u, const std::string& host, int port) {
  if (u.kind() != Kind::tcp_client) return false;
  release_engine(u);  // an earlier connection closes first
  auto* conn = make_engine_of<TcpEngine>(u);
  if (!conn) return false;
  std::weak_ptr<const void> alive = conn->liveness();
  Unit* unit = &u;
  int timeout = u.has(prop::timeout_ms) ? static_cast<int>(u.num(prop::timeout_ms)) : 5000;
  // Hands a delivery to the GUI thread; it is dropped when the unit's connection has gone.
  // Copied into the event's form and decoded off the GUI thread, which then only shows it.
  const DeliveryDecoder decode = Services::current().delivery_decoder();
  auto task_for = [alive, unit, conn, decode](std::string bytes) -> std::function<void()> {
    const auto* begin = reinterpret_cast<const std::uint8_t*>(bytes.data());
    std::string text = decode ? decode(bytes) : std::string();
    return [alive, unit, conn, decoded = decode != nullptr, text = std::move(text),
            data = Bytes(begin, begin + bytes.size())]() mutable {
      if (alive.expired()) return;
      Event e;
      e.name = "data_arrived";
      const std::size_t size = data.size();
      e.data = std::move(data);
      e.text = std::move(text);
      e.data_as_text = decoded;
      unit->fire(e);
      if (!alive.expired()) conn->consumed(size);  // the handler may have closed it
    };
  };
  TcpEngine::DataHandler on_data;
  if (decode) {
    // Reading and decoding overlap, and a flood decodes on several cores; the order stays.
    // The reader thread owns it: when reading ends, what was read is still handed on.
    auto decoding =
        std::make_shared<DeliveryDecoding>(task_for, [](std::function<void()> task) { post_to_gui(std::move(task)); });
    on_data = [decoding](std::string bytes) { decoding->push(std::move(bytes)); };
  } else {
    on_data = [task_for](std::string bytes) { post_to_gui(task_for(std::move(bytes))); };
  }
  bool ok = conn->connect(host, port, timeout, std::move(on_data));
  if (!ok) release_engine(u);
  return ok;
}

bool tcp_send(Unit& u, const std::string& bytes) {
  auto* c = engine_of<TcpEngine>(u);
  return c && c->send(bytes);
}

void tcp_close(Unit& u) {
  if (u.kind() == Kind::tcp_client) release_engine(u);
}

bool tcp_connected(Unit& u) {
  auto* c = engine_of<TcpEngine>(u);
  return c && c->connected();
}

bool db_open(Unit& u, const std::string& path) {
  if (u.kind() != Kind::database) return false;
  release_engine(u);
  auto* d = make_engine_of<DatabaseEngine>(u);
  return d && d->open(path);  // a unit that failed to open stays bound and answers no rows
}

void db_close(Unit& u) {
  if (u.kind() == Kind::database) release_engine(u);
}

platform::jet::RecordSet db_query(Unit& u, const std::string& sql, const std::vector<std::string>& params) {
  auto* d = engine_of<DatabaseEngine>(u);
  if (!d || !d->is_open()) return {};
  return d->query(sql, params);
}

}  // namespace rt
