/*
 * Checks how the serve command's arguments become a ServeOptions value, which argument lists
 * ReadServeOptions refuses with a UsageError, and the helpers DefaultDatabasePath, IsLoopback and
 * UrlHost. The functions are called directly, and no server is started.
 */
#include "collector/http/serve_options.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pollwick {
namespace {

TEST(ServeOptionsTest, ReadsEveryOptionInBothForms) {
  // Options are given both as "--name value" and as "--name=value". "--trust-proxy" may repeat and
  // keeps its addresses in the order given. A bracketed IPv6 listen address loses its brackets in
  // the host.
  const ServeOptions options = ReadServeOptions(
      {"--listen", "[::1]:0", "site", "--database=postgresql://db/x", "--token",
       "t-1.2_3~4567890abc", "--max-body=100", "--tls-cert", "c.pem",
       "--tls-key=k.pem", "--trust-proxy", "10.0.0.1", "--trust-proxy=::1",
       "--max-posts-per-minute", "0", "--time-zone=Asia/Kathmandu",
       "--public-url", "https://survey.example.org/s/"});
  EXPECT_EQ(options.folder, "site");
  EXPECT_EQ(options.listen.host, "::1");
  EXPECT_EQ(options.listen.port, 0);
  EXPECT_EQ(options.database, "postgresql://db/x");
  EXPECT_TRUE(IsPostgresAddress(options.database));
  EXPECT_EQ(options.token, "t-1.2_3~4567890abc");
  EXPECT_EQ(options.max_body, 100u);
  EXPECT_EQ(options.tls_cert, "c.pem");
  EXPECT_EQ(options.tls_key, "k.pem");
  EXPECT_THAT(options.trusted_proxies,
              ::testing::ElementsAre("10.0.0.1", "::1"));
  EXPECT_EQ(options.max_posts_per_minute, 0u);
  EXPECT_EQ(options.time_zone, "Asia/Kathmandu");
  EXPECT_EQ(options.public_url, "https://survey.example.org/s/");

  const ServeOptions plain = ReadServeOptions({"site"});
  EXPECT_EQ(plain.listen.host, "127.0.0.1");
  EXPECT_EQ(plain.listen.port, 8080);
  EXPECT_EQ(plain.database, "");
  EXPECT_EQ(plain.max_body, 64u * 1024);
  EXPECT_FALSE(plain.token);
  EXPECT_EQ(plain.max_posts_per_minute, 300u);
  EXPECT_TRUE(plain.tls_cert.empty());
  EXPECT_EQ(plain.time_zone, "");
  EXPECT_EQ(plain.public_url, "");
}

TEST(ServeOptionsTest, RefusesMisuseWithAOneLineReason) {
  // Every list here must be refused. They include a missing or extra folder, an unknown option, a
  // port past 65535, a body of 0 or over 1 GiB, a 15-character token, a certificate without its
  // key or the reverse, a proxy given as a name or range, and a public URL with a query, newline
  // or NUL.
  const std::vector<std::vector<std::string>> kCases = {
      {},
      {"a", "b"},
      {"site", "--port", "1"},
      {"site", "--listen"},
      {"site", "--listen", "8080"},
      {"site", "--listen", "host:"},
      {"site", "--listen", "host:65536"},
      {"site", "--listen", "host:-1"},
      {"site", "--listen", "[::1:80"},
      {"site", "--max-body", "0"},
      {"site", "--max-body", "1k"},
      {"site", "--max-body", "1073741825"},
      {"site", "--database="},
      {"site", "--token", "a b"},
      {"site", "--token", "fifteen-chars15"},
      {"site", "--tls-cert", "c.pem"},
      {"site", "--tls-key", "k.pem"},
      {"site", "--trust-proxy", "proxy.example"},
      {"site", "--trust-proxy", "10.0.0.0/8"},
      {"site", "--max-posts-per-minute", "-1"},
      {"site", "--max-posts-per-minute", "1000001"},
      {"site", "--time-zone", "Mars/Olympus_Mons"},
      {"site", "--time-zone="},
      {"site", "--public-url", "survey.example.org"},
      {"site", "--public-url", "ftp://survey.example.org/"},
      {"site", "--public-url", "https://survey.example.org/?a=1"},
      {"site", "--public-url", "https://survey.example.org/\n"},
      {"site", "--public-url", std::string("https://s.test/\0", 16)},
  };
  for (const auto& arguments : kCases) {
    std::string shown;
    for (const auto& argument : arguments) shown += argument + " ";
    try {
      ReadServeOptions(arguments);
      // ADD_FAILURE fails the test but lets the loop go on to the remaining cases.
      ADD_FAILURE() << "accepted: " << shown;
    } catch (const UsageError& error) {
      EXPECT_EQ(std::string(error.what()).find('\n'), std::string::npos);
    }
  }
}

TEST(ServeOptionsTest, FindsTheDefaultDatabaseAndTellsLoopbackApart) {
  // An absolute first argument is the base folder. A relative or null one falls back to
  // .local/share under the second argument, and with both null the result is empty.
  EXPECT_EQ(DefaultDatabasePath("/x/data", "/home/u"),
            "/x/data/pollwick/responses.sqlite");
  EXPECT_EQ(DefaultDatabasePath("relative", "/home/u"),
            "/home/u/.local/share/pollwick/responses.sqlite");
  EXPECT_EQ(DefaultDatabasePath(nullptr, "/home/u"),
            "/home/u/.local/share/pollwick/responses.sqlite");
  EXPECT_EQ(DefaultDatabasePath(nullptr, nullptr), "");

  // Any 127.x.x.x address counts as loopback, while the wildcard addresses and an IPv4-mapped
  // address do not.
  for (const char* host : {"127.0.0.1", "127.9.9.9", "::1", "localhost"}) {
    EXPECT_TRUE(IsLoopback(host)) << host;
  }
  for (const char* host : {"0.0.0.0", "::", "192.0.2.1", "128.0.0.1",
                           "example.org", "::ffff:10.0.0.1"}) {
    EXPECT_FALSE(IsLoopback(host)) << host;
  }
  // IPv6 hosts get brackets for use in a URL, and IPv4 ones pass unchanged.
  EXPECT_EQ(UrlHost("::1"), "[::1]");
  EXPECT_EQ(UrlHost("127.0.0.1"), "127.0.0.1");
}

}  // namespace
}  // namespace pollwick
