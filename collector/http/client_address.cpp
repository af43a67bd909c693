/*
 * Turns address text and socket addresses into one canonical numeric spelling, folds IPv6 to its
 * /64 for counting, and finds the client behind trusted proxies. ClientBehindProxies splits the
 * X-Forwarded-For values into entries with Entries and cleans each one with ForwardedAddress,
 * which strips brackets and ports before calling CanonicalAddress; it reads X-Forwarded-Proto with
 * IsHttps. CanonicalAddress and NumericAddress both print IPv4-mapped IPv6 as plain IPv4, so a
 * client has one spelling whichever way it arrives.
 */
#include "collector/http/client_address.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstring>

#include "collector/survey/page_structure.h"

namespace pollwick {
namespace {

// One X-Forwarded-For entry: an address, maybe with a port ("1.2.3.4:80",
// "[2001:db8::1]:80").
std::optional<std::string> ForwardedAddress(std::string_view entry) {
  entry = TrimBlanks(entry);
  // "[2001:db8::1]:80" gives "2001:db8::1"; a '[' with no ']' gives nothing.
  if (entry.starts_with('[')) {
    const auto close = entry.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    entry = entry.substr(1, close - 1);
  } else if (const auto colon = entry.find(':');
             colon != std::string_view::npos &&
             entry.find(':', colon + 1) == std::string_view::npos) {
    entry = entry.substr(0, colon);
  }
  return CanonicalAddress(entry);
}

// Entries keep their blanks and empties: "a, b" gives "a" and " b", and "a,,b" gives an empty
// middle entry, which ForwardedAddress rejects. The entries of several headers follow in header
// order.
std::vector<std::string_view> Entries(const std::vector<std::string>& values) {
  std::vector<std::string_view> entries;
  for (const std::string& value : values) {
    std::string_view rest = value;
    for (;;) {
      const auto comma = rest.find(',');
      entries.push_back(rest.substr(0, comma));
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
  }
  return entries;
}

bool IsHttps(std::string_view value) {
  value = TrimBlanks(value);
  if (value.size() != 5) return false;
  for (std::size_t i = 0; i < 5; ++i) {
    // ORing 0x20 lowers an uppercase ASCII letter, so "HTTPS" and "Https" match too.
    if ((value[i] | 0x20) != "https"[i]) return false;
  }
  return true;
}

}  // namespace

std::optional<std::string> CanonicalAddress(std::string_view text) {
  // The copy supplies the NUL-terminated string that inet_pton needs.
  if (text.empty() || text.size() >= INET6_ADDRSTRLEN) return std::nullopt;
  const std::string terminated(text);
  char out[INET6_ADDRSTRLEN];
  in_addr v4;
  if (inet_pton(AF_INET, terminated.c_str(), &v4) == 1) {
    return inet_ntop(AF_INET, &v4, out, sizeof out);
  }
  in6_addr v6;
  if (inet_pton(AF_INET6, terminated.c_str(), &v6) != 1) return std::nullopt;
  if (IN6_IS_ADDR_V4MAPPED(&v6)) {
    return inet_ntop(AF_INET, &v6.s6_addr[12], out, sizeof out);
  }
  return inet_ntop(AF_INET6, &v6, out, sizeof out);
}

std::string NumericAddress(const sockaddr* address) {
  char out[INET6_ADDRSTRLEN];
  if (address->sa_family == AF_INET) {
    return inet_ntop(AF_INET,
                     &reinterpret_cast<const sockaddr_in*>(address)->sin_addr,
                     out, sizeof out);
  }
  if (address->sa_family != AF_INET6) return "";
  const in6_addr& v6 =
      reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr;
  if (IN6_IS_ADDR_V4MAPPED(&v6)) {
    return inet_ntop(AF_INET, &v6.s6_addr[12], out, sizeof out);
  }
  return inet_ntop(AF_INET6, &v6, out, sizeof out);
}

std::string AddressKey(const std::string& canonical_address) {
  in6_addr v6;
  if (inet_pton(AF_INET6, canonical_address.c_str(), &v6) != 1) {
    return canonical_address;
  }
  // "2001:db8::1" becomes "2001:db8::/64". IPv4 text does not parse as IPv6, so it is returned
  // unchanged.
  std::memset(&v6.s6_addr[8], 0, 8);
  char out[INET6_ADDRSTRLEN];
  return std::string(inet_ntop(AF_INET6, &v6, out, sizeof out)) + "/64";
}

ForwardedClient ClientBehindProxies(
    const std::string& peer, const std::vector<std::string>& forwarded_for,
    const std::vector<std::string>& forwarded_proto,
    const std::set<std::string>& trusted) {
  ForwardedClient client{peer, false};
  // The headers of an untrusted peer are ignored entirely, X-Forwarded-Proto included.
  if (!trusted.count(peer)) return client;
  const std::vector<std::string_view> entries = Entries(forwarded_for);
  for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry) {
    const std::optional<std::string> address = ForwardedAddress(*entry);
    if (!address) break;
    client.address = *address;
    if (!trusted.count(*address)) break;
  }
  const std::vector<std::string_view> protos = Entries(forwarded_proto);
  // Only the rightmost X-Forwarded-Proto entry counts.
  client.secure = !protos.empty() && IsHttps(protos.back());
  return client;
}

}  // namespace pollwick
