#include "collector/http/serve_options.h"

#include <arpa/inet.h>

#include <algorithm>
#include <iterator>
#include <string_view>

#include "collector/results/time_zone.h"
#include "collector/survey/access_token.h"

namespace pollwick {
namespace {

// A whole decimal number from `low` to `high`.
std::optional<std::size_t> Number(std::string_view text, std::size_t low,
                                  std::size_t high) {
  if (text.empty() || text.size() > 12) return std::nullopt;
  std::size_t number = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    number = number * 10 + static_cast<std::size_t>(c - '0');
  }
  if (number < low || number > high) return std::nullopt;
  return number;
}

}  // namespace

ListenAddress ReadListenAddress(const std::string& text) {
  const std::size_t colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0) {
    throw ServeUsageError("--listen needs HOST:PORT, not '" + text + "'");
  }
  std::string host = text.substr(0, colon);
  if (host.front() == '[') {
    if (host.size() < 3 || host.back() != ']') {
      throw ServeUsageError("--listen needs [ADDRESS]:PORT for IPv6");
    }
    host = host.substr(1, host.size() - 2);
  }
  const auto port = Number(std::string_view(text).substr(colon + 1), 0, 65535);
  if (!port) {
    throw ServeUsageError("--listen: '" + text.substr(colon + 1) +
                          "' is not a port from 0 to 65535");
  }
  return {host, static_cast<std::uint16_t>(*port)};
}

bool IsPostgresAddress(const std::string& database) {
  return database.starts_with("postgresql://") ||
         database.starts_with("postgres://");
}

ServeOptions ReadServeOptions(const std::vector<std::string>& arguments) {
  ServeOptions options;
  bool have_folder = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    std::string argument = arguments[i];
    if (argument == "--help" || argument == "-h") {
      options.help = true;
      continue;
    }
    if (!argument.starts_with("--") || argument == "-") {
      if (have_folder) {
        throw ServeUsageError("one FOLDER only, not also '" + argument + "'");
      }
      options.folder = argument;
      have_folder = true;
      continue;
    }
    std::optional<std::string> value;
    if (const std::size_t equals = argument.find('=');
        equals != std::string::npos) {
      value = argument.substr(equals + 1);
      argument = argument.substr(0, equals);
    }
    constexpr std::string_view kValued[] = {
        "--listen",      "--database",
        "--token",       "--max-body",
        "--tls-cert",    "--tls-key",
        "--trust-proxy", "--max-posts-per-minute",
        "--time-zone",   "--notify-pace"};
    if (std::find(std::begin(kValued), std::end(kValued), argument) ==
        std::end(kValued)) {
      throw ServeUsageError("unknown option '" + argument + "'");
    }
    if (!value) {
      if (i + 1 == arguments.size()) {
        throw ServeUsageError("option " + argument + " needs a value");
      }
      value = arguments[++i];
    }
    if (argument == "--listen") {
      options.listen = ReadListenAddress(*value);
    } else if (argument == "--database") {
      if (value->empty()) throw ServeUsageError("--database needs a value");
      options.database = *value;
    } else if (argument == "--token") {
      if (!IsUrlSafeToken(*value)) {
        throw ServeUsageError(
            "--token may hold only letters, digits and - . _ ~");
      }
      if (value->size() < kMinTokenLength) {
        throw ServeUsageError("--token needs at least " +
                              std::to_string(kMinTokenLength) +
                              " characters, so that it cannot be guessed");
      }
      options.token = *value;
    } else if (argument == "--tls-cert" || argument == "--tls-key") {
      if (value->empty()) throw ServeUsageError(argument + " needs a file");
      (argument == "--tls-cert" ? options.tls_cert : options.tls_key) = *value;
    } else if (argument == "--trust-proxy") {
      if (!IsNumericAddress(*value)) {
        throw ServeUsageError(
            "--trust-proxy needs a numeric IPv4 or IPv6 "
            "address, not '" +
            *value + "'");
      }
      options.trusted_proxies.push_back(*value);
    } else if (argument == "--max-posts-per-minute") {
      const auto posts = Number(*value, 0, 1000000);
      if (!posts) {
        throw ServeUsageError("--max-posts-per-minute: '" + *value +
                              "' is not a number from 0 to 1000000");
      }
      options.max_posts_per_minute = static_cast<unsigned>(*posts);
    } else if (argument == "--time-zone") {
      if (!ResultsTimeZone::Named(*value)) {
        throw ServeUsageError("--time-zone: '" + *value +
                              "' is no time zone this system knows, such as "
                              "Europe/Berlin or UTC");
      }
      options.time_zone = *value;
    } else if (argument == "--notify-pace") {
      const auto pace = Number(*value, 1, 600000);
      if (!pace) {
        throw ServeUsageError("--notify-pace: '" + *value +
                              "' is not a number of milliseconds from 1 to "
                              "600000");
      }
      options.notify_pace_ms = static_cast<unsigned>(*pace);
    } else {
      const auto bytes = Number(*value, 1, std::size_t{1} << 30);
      if (!bytes) {
        throw ServeUsageError("--max-body: '" + *value +
                              "' is not a number of bytes from 1 to "
                              "1073741824");
      }
      options.max_body = *bytes;
    }
  }
  if (!have_folder && !options.help) {
    throw ServeUsageError("serve needs the FOLDER of the pages");
  }
  if (options.tls_cert.empty() != options.tls_key.empty()) {
    throw ServeUsageError("--tls-cert and --tls-key go together");
  }
  return options;
}

std::string DefaultDatabasePath(const char* xdg_data_home, const char* home) {
  // The variable counts only when it holds an absolute path.
  if (xdg_data_home && xdg_data_home[0] == '/') {
    return std::string(xdg_data_home) + "/pollwick/responses.sqlite";
  }
  if (home && home[0] != '\0') {
    return std::string(home) + "/.local/share/pollwick/responses.sqlite";
  }
  return "";
}

bool IsNumericAddress(const std::string& host) {
  in6_addr address;
  return inet_pton(AF_INET, host.c_str(), &address) == 1 ||
         inet_pton(AF_INET6, host.c_str(), &address) == 1;
}

bool IsLoopback(const std::string& host) {
  if (host == "localhost") return true;
  in_addr v4;
  if (inet_pton(AF_INET, host.c_str(), &v4) == 1) {
    return (ntohl(v4.s_addr) >> 24) == 127;
  }
  in6_addr v6;
  if (inet_pton(AF_INET6, host.c_str(), &v6) == 1) {
    return IN6_IS_ADDR_LOOPBACK(&v6);
  }
  return false;
}

std::string UrlHost(const std::string& host) {
  return host.find(':') == std::string::npos ? host : "[" + host + "]";
}

}  // namespace pollwick
