#pragma once
// Operations of the non-visual units that talk to the outside: TCP clients and
// external-database units. Everything here runs on the GUI thread (the delivery decoder aside). Their engines
// come from the registry (engine.h); the program's real ones are in runtime/engines.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/jet/jet.h"  // the record set type only: the run time links no database reader
#include "runtime/engine.h"
#include "runtime/model.h"

namespace rt {

// What a TCP client unit runs on. Deliveries may come on any thread.
class TcpEngine : public Engine {
 public:
  static constexpr Kind unit_kind = Kind::tcp_client;
  TcpEngine() : Engine(unit_kind) {}
  using DataHandler = std::function<void(std::string bytes)>;
  virtual bool connect(const std::string& host, int port, int timeout_ms, DataHandler on_data) = 0;
  virtual bool send(const std::string& bytes) = 0;
  virtual bool connected() const = 0;
  // The GUI thread has handled that many delivered bytes (flow control: an engine may
  // stop reading while too many wait).
  virtual void consumed(std::size_t /*bytes*/) {}
};

// What an external-database unit runs on.
class DatabaseEngine : public Engine {
 public:
  static constexpr Kind unit_kind = Kind::database;
  DatabaseEngine() : Engine(unit_kind) {}
  virtual bool open(const std::string& path) = 0;
  virtual bool is_open() const = 0;
  virtual platform::jet::RecordSet query(const std::string& sql, const std::vector<std::string>& params) = 0;
};

// TCP client units. Connect waits for the outcome (at most the unit's "timeout_ms",
// 5000 unless set). Every delivery raises the unit's "data_arrived" event on the GUI
// thread with Event::data holding its bytes (and, once a decoder is set, Event::text
// their text, decoded off the GUI thread, in reading order); a closed connection is silent. A peer
// that sends faster than the GUI thread handles deliveries is read no faster.
bool tcp_connect(Unit& client, const std::string& host, int port);
bool tcp_send(Unit& client, const std::string& bytes);
void tcp_close(Unit& client);
bool tcp_connected(Unit& client);
// How deliveries read as text, handed to the run-time object (rt::Services) at start;
// called on the connections' reading and decoding threads.
using DeliveryDecoder = std::string (*)(std::string_view bytes);

// External-database units over Jet files.
bool db_open(Unit& database, const std::string& path);
void db_close(Unit& database);
// A query with its parameters; no rows when the unit is not open or the query fails.
platform::jet::RecordSet db_query(Unit& database, const std::string& sql, const std::vector<std::string>& params = {});

}  // namespace rt
