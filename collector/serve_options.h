// The command line of `pollwick serve`.
#ifndef POLLWICK_COLLECTOR_SERVE_OPTIONS_H_
#define POLLWICK_COLLECTOR_SERVE_OPTIONS_H_

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "collector/http_server.h"

namespace pollwick {

struct ServeOptions {
  std::string folder;
  ListenAddress listen{"127.0.0.1", 8080};
  std::string database;  // a file, or a postgresql:// address; empty: default
  std::optional<std::string> token;
  std::size_t max_body = kDefaultMaxBody;
  bool help = false;
};

class ServeUsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Throws ServeUsageError with a one-line complaint.
ServeOptions ReadServeOptions(const std::vector<std::string>& arguments);

// "HOST:PORT" or "[V6]:PORT"; throws ServeUsageError.
ListenAddress ReadListenAddress(const std::string& text);

bool IsPostgresAddress(const std::string& database);

// $XDG_DATA_HOME/pollwick/responses.sqlite, else under
// $HOME/.local/share; empty when neither variable is set.
std::string DefaultDatabasePath(const char* xdg_data_home, const char* home);

// True for 127.0.0.0/8, ::1 and "localhost".
bool IsLoopback(const std::string& host);

// The host as it stands in an address: IPv6 in brackets.
std::string UrlHost(const std::string& host);

}  // namespace pollwick

#endif  // POLLWICK_COLLECTOR_SERVE_OPTIONS_H_
