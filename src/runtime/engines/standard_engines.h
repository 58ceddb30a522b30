#pragma once
// The real engines of the units that reach the outside: TCP clients on our socket
// client, external databases on the Jet reader. Kept out of the run time's core so
// that its model links no system resource.
namespace rt {

class Services;

void register_tcp_engine(Services& runtime);
void register_database_engine(Services& runtime);
// Both of the above: what the program installs at start.
void register_standard_engines(Services& runtime);

}  // namespace rt
