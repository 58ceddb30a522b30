#pragma once
// Operations of the non-visual units that talk to the outside: TCP clients and
// external-database units. Everything here runs on the GUI thread.
#include <string>
#include <vector>

#include "runtime/model.h"

namespace platform::jet {
class RecordSet;
}

namespace rt {

// TCP client units. Connect waits for the outcome (at most the unit's "timeout_ms",
// 5000 unless set). Every delivery raises the unit's "data_arrived" event on the GUI
// thread with Event::data holding its bytes; a closed connection is silent.
bool tcp_connect(Unit& client, const std::string& host, int port);
bool tcp_send(Unit& client, const std::string& bytes);
void tcp_close(Unit& client);
bool tcp_connected(Unit& client);

// External-database units over Jet files.
bool db_open(Unit& database, const std::string& path);
void db_close(Unit& database);
// A query with its parameters; no rows when the unit is not open or the query fails.
platform::jet::RecordSet db_query(Unit& database, const std::string& sql, const std::vector<std::string>& params = {});

}  // namespace rt
