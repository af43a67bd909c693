// Who the client is: its address in one canonical spelling, the key its
// connections are counted under, and, behind proxies we trust, the client
// they forward for.
#ifndef POLLWICK_COLLECTOR_HTTP_CLIENT_ADDRESS_H_
#define POLLWICK_COLLECTOR_HTTP_CLIENT_ADDRESS_H_

#include <sys/socket.h>

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace pollwick {

// A numeric address as inet_ntop writes it, IPv4 mapped into IPv6 as
// IPv4; nothing for text that is no numeric address.
std::optional<std::string> CanonicalAddress(std::string_view text);

// The canonical numeric address of a socket address; "" for one that is
// not IP.
std::string NumericAddress(const sockaddr* address);

// The key an address is counted under: IPv4 as it is, IPv6 by its /64
// (one subscriber's network, which may hand its hosts any address in it).
std::string AddressKey(const std::string& canonical_address);

struct ForwardedClient {
  std::string address;
  bool secure = false;  // the proxy took the request over HTTPS
};

// The client of a request that came from `peer`. Only when `peer` is in
// `trusted` (canonical addresses) do the X-Forwarded-For headers count
// (`forwarded_for`, each header's value in order): they are read from the
// right, past the trusted proxies, to the first address that is not one.
// Reading stops at an entry that is no address, keeping the last good one.
// X-Forwarded-Proto (`forwarded_proto`) of "https" marks the client secure.
ForwardedClient ClientBehindProxies(
    const std::string& peer, const std::vector<std::string>& forwarded_for,
    const std::vector<std::string>& forwarded_proto,
    const std::set<std::string>& trusted);

}  // namespace pollwick

#endif  // POLLWICK_COLLECTOR_HTTP_CLIENT_ADDRESS_H_
