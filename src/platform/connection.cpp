#include "platform/connection.h"

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/config.h"

namespace platform {
namespace {

// /proc/net/route: Iface Destination Gateway Flags ...; a default route has destination 0.
bool ipv4_default_route(const std::string& table) {
  std::ifstream in(table);
  std::string line;
  std::getline(in, line);  // header
  while (std::getline(in, line)) {
    std::istringstream f(line);
    std::string iface, dest, gateway;
    unsigned flags = 0;
    if (!(f >> iface >> dest >> gateway >> std::hex >> flags)) continue;
    // Flags are hexadecimal and bit 0 means the route is up: "0003" passes, "0002" does not. A
    // table that can't be opened yields no lines and so no route.
    if (dest == "00000000" && (flags & 1u) && iface != "lo") return true;
  }
  return false;
}

// /proc/net/ipv6_route: dest prefix_len ... flags iface.
bool ipv6_default_route(const std::string& table) {
  std::ifstream in(table);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream f(line);
    std::string dest, plen, src, slen, next, metric, ref, use, flags, iface;
    if (!(f >> dest >> plen >> src >> slen >> next >> metric >> ref >> use >> flags >> iface)) continue;
    // The route must also have a next hop that isn't all zeros; the IPv4 test doesn't look at the
    // gateway.
    if (dest == std::string(32, '0') && plen == "00" && iface != "lo" && next != std::string(32, '0')) return true;
  }
  return false;
}

}  // namespace

int InternetGetConnectedStateEx(std::uint32_t* flags, char* connection_name, std::uint32_t name_length, std::uint32_t) {
  if (flags) *flags = 0;
  if (connection_name && name_length) connection_name[0] = '\0';
  std::string v4 = setting("route_table_file");
  std::string v6 = setting("route6_table_file");
  return ipv4_default_route(v4.empty() ? "/proc/net/route" : v4) ||
                 ipv6_default_route(v6.empty() ? "/proc/net/ipv6_route" : v6)
             ? 1
             : 0;
}

}  // namespace platform
