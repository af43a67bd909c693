// The command line of `pollwick serve`.
#ifndef POLLWICK_COLLECTOR_HTTP_SERVE_OPTIONS_H_
#define POLLWICK_COLLECTOR_HTTP_SERVE_OPTIONS_H_

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "collector/http/http_server.h"
#include "generator/option_reader.h"

namespace pollwick {

// A shorter token could be guessed; the one made at the first start has 32.
inline constexpr std::size_t kMinTokenLength = 16;

struct ServeOptions {
  std::string folder;
  ListenAddress listen{"127.0.0.1", 8080};
  std::string database;  // a file, or a postgresql:// address; empty: default
  std::optional<std::string> token;
  std::size_t max_body = kDefaultMaxBody;
  // Both or neither: the certificate chain and its key, PEM files.
  std::string tls_cert, tls_key;
  // Numeric addresses whose X-Forwarded-For and X-Forwarded-Proto count.
  std::vector<std::string> trusted_proxies;
  // Posts one client may make in a minute; 0: no limit.
  unsigned max_posts_per_minute = kDefaultMaxPostsPerMinute;
  // The zone the results show times and read days in; checked to be
  // known. Empty: the server's own.
  std::string time_zone;
  // The address respondents reach the folder at, behind a proxy: the
  // results show each page's address under it. Empty: the address the
  // results were asked at.
  std::string public_url;
  // Not in the usage, for tests: every pause of the notify sender this
  // many milliseconds long (NotifyTiming::Paced).
  std::optional<unsigned> notify_pace_ms;
};

// The options of `pollwick serve`, and what its --help adds: the addresses
// of the results.
extern const CommandOptions kServeCommand;

// The options that `values`, read by kServeCommand, give. Throws UsageError
// with a one-line complaint.
ServeOptions ServeOptionsFrom(const OptionValues& values);

// Reads and converts at once, for callers that take no --help. Throws
// UsageError.
ServeOptions ReadServeOptions(const std::vector<std::string>& arguments);

// "HOST:PORT" or "[V6]:PORT"; throws UsageError.
ListenAddress ReadListenAddress(const std::string& text);

bool IsPostgresAddress(const std::string& database);

// $XDG_DATA_HOME/pollwick/responses.sqlite, else under
// $HOME/.local/share; empty when neither variable is set.
std::string DefaultDatabasePath(const char* xdg_data_home, const char* home);

// True for a numeric IPv4 or IPv6 address.
bool IsNumericAddress(const std::string& host);

// True for 127.0.0.0/8, ::1 and "localhost".
bool IsLoopback(const std::string& host);

// The host as it stands in an address: IPv6 in brackets.
std::string UrlHost(const std::string& host);

}  // namespace pollwick

#endif  // POLLWICK_COLLECTOR_HTTP_SERVE_OPTIONS_H_
