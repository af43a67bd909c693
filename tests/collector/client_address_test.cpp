// The client behind proxies: what counts as HTTPS, and the spellings of
// one address. (Which address X-Forwarded-For yields is tested on the real
// program.)
#include "collector/http/client_address.h"

#include <gtest/gtest.h>

namespace pollwick {
namespace {

TEST(ClientAddressTest, OnlyATrustedProxySaysTheClientCameOverHttps) {
  const std::set<std::string> trusted = {"127.0.0.1"};
  const struct {
    std::string peer;
    std::vector<std::string> proto;
    bool secure;
  } kCases[] = {
      {"127.0.0.1", {"https"}, true},
      {"127.0.0.1", {" HTTPS "}, true},
      {"127.0.0.1", {"http"}, false},
      {"127.0.0.1", {}, false},
      // The nearest proxy's word is the last.
      {"127.0.0.1", {"http, https"}, true},
      {"127.0.0.1", {"https", "http"}, false},
      {"127.0.0.1", {"httpsx"}, false},
      {"192.0.2.1", {"https"}, false},
  };
  for (const auto& test : kCases) {
    EXPECT_EQ(
        ClientBehindProxies(test.peer, {"203.0.113.1"}, test.proto, trusted)
            .secure,
        test.secure)
        << test.peer << " " << (test.proto.empty() ? "" : test.proto[0]);
  }
}

TEST(ClientAddressTest, OneAddressHasOneSpellingAndIPv6CountsByItsNetwork) {
  const struct {
    const char* text;
    const char* canonical;  // "" for none
    const char* key;
  } kCases[] = {
      {"127.0.0.1", "127.0.0.1", "127.0.0.1"},
      {"::ffff:127.0.0.1", "127.0.0.1", "127.0.0.1"},
      {"0:0:0:0:0:0:0:1", "::1", "::/64"},
      {"2001:DB8:1:2:3:4:5:6", "2001:db8:1:2:3:4:5:6", "2001:db8:1:2::/64"},
      {"2001:db8:1:2::9", "2001:db8:1:2::9", "2001:db8:1:2::/64"},
      {"127.1", "", ""},
      {"example.org", "", ""},
      {"", "", ""},
  };
  for (const auto& test : kCases) {
    const auto canonical = CanonicalAddress(test.text);
    EXPECT_EQ(canonical.value_or(""), test.canonical) << test.text;
    if (canonical) {
      EXPECT_EQ(AddressKey(*canonical), test.key) << test.text;
    }
  }
}

}  // namespace
}  // namespace pollwick
