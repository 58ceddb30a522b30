#include "runtime/units.h"

#include <memory>

#include "platform/jet/jet.h"
#include "platform/tcp_client.h"
#include "runtime/runtime.h"

namespace rt {
namespace {

struct Connection {
  Unit* unit = nullptr;
  platform::TcpClient client;
};

struct OpenDatabase {
  platform::jet::Database db;
};

std::shared_ptr<Connection> connection_of(Unit& u) {
  return std::static_pointer_cast<Connection>(u.attachment());
}

}  // namespace

bool tcp_connect(Unit& u, const std::string& host, int port) {
  u.attachment().reset();  // an earlier connection closes first
  auto conn = std::make_shared<Connection>();
  conn->unit = &u;
  std::weak_ptr<Connection> weak = conn;
  int timeout = u.has("timeout_ms") ? static_cast<int>(u.num("timeout_ms")) : 5000;
  bool ok = conn->client.connect(host, port, timeout, [weak](std::string bytes) {
    // Hand the delivery to the GUI thread; it is dropped when the unit's connection has gone.
    post_to_gui([weak, bytes = std::move(bytes)]() mutable {
      auto c = weak.lock();
      if (!c) return;
      Event e;
      e.name = "data_arrived";
      e.data.assign(bytes.begin(), bytes.end());
      c->unit->fire(e);
    });
  });
  if (ok) u.attachment() = conn;
  return ok;
}

bool tcp_send(Unit& u, const std::string& bytes) {
  auto c = connection_of(u);
  return c && c->client.send(bytes);
}

void tcp_close(Unit& u) { u.attachment().reset(); }

bool tcp_connected(Unit& u) {
  auto c = connection_of(u);
  return c && c->client.connected();
}

bool db_open(Unit& u, const std::string& path) {
  auto d = std::make_shared<OpenDatabase>();
  bool ok = d->db.open(path);
  u.attachment() = d;  // a unit that failed to open stays bound and answers no rows
  return ok;
}

void db_close(Unit& u) { u.attachment().reset(); }

platform::jet::RecordSet db_query(Unit& u, const std::string& sql, const std::vector<std::string>& params) {
  auto d = std::static_pointer_cast<OpenDatabase>(u.attachment());
  if (!d || !d->db.is_open()) return {};
  return d->db.query(sql, params);
}

}  // namespace rt
