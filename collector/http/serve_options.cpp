/*
 * Turns the words after `pollwick serve` into ServeOptions. The option table and help text make up
 * kServeCommand; ServeOptionsFrom then checks each value with small helpers that throw UsageError
 * naming the option, taking the last occurrence of every option except --trust-proxy, which keeps
 * all. Checks that involve two options, such as the TLS pair, run only after both are read. The
 * remaining functions read a listen address, pick the default database path and sort hosts into
 * numeric, loopback and bracketed forms.
 */
#include "collector/http/serve_options.h"

#include <arpa/inet.h>

#include <algorithm>
#include <iterator>
#include <string_view>

#include "collector/results/time_zone.h"
#include "collector/survey/access_token.h"
#include "collector/survey/web_address.h"
#include "generator/error_report.h"
#include "generator/whole_number.h"

namespace pollwick {
namespace {}  // namespace

// Splitting at the last colon keeps an IPv6 address's own colons in the host: "[::1]:8080" splits
// at index 5 into "[::1]", which becomes "::1", and port 8080.
ListenAddress ReadListenAddress(const std::string& text) {
  const std::size_t colon = text.rfind(':');
  // A colon at index 0, as in ":8080", would leave the host empty, so it is refused here; that
  // also keeps host.front() below from reading an empty string.
  if (colon == std::string::npos || colon == 0) {
    throw UsageError("--listen needs HOST:PORT, not '" + text + "'");
  }
  std::string host = text.substr(0, colon);
  if (host.front() == '[') {
    // "[]" has size 2 and is refused: brackets must hold at least one character.
    if (host.size() < 3 || host.back() != ']') {
      throw UsageError("--listen needs [ADDRESS]:PORT for IPv6");
    }
    host = host.substr(1, host.size() - 2);
  }
  const auto port = ParseNumber<std::uint16_t>(text.substr(colon + 1));
  if (!port) {
    throw UsageError("--listen: '" + text.substr(colon + 1) +
                     "' is not a port from 0 to 65535");
  }
  return {host, static_cast<std::uint16_t>(*port)};
}

bool IsPostgresAddress(const std::string& database) {
  return database.starts_with("postgresql://") ||
         database.starts_with("postgres://");
}

namespace {

// The third field lets an option repeat and the fourth keeps it out of the usage; only
// --trust-proxy repeats.
constexpr OptionRow kOptions[] = {
    {"--listen", "HOST:PORT"},
    {"--database", "PATH|URI"},
    {"--token", "TOKEN"},
    {"--max-body", "BYTES"},
    {"--tls-cert", "FILE"},
    {"--tls-key", "FILE"},
    {"--trust-proxy", "ADDRESS", /*repeats=*/true},
    {"--max-posts-per-minute", "N"},
    {"--time-zone", "NAME"},
    {"--public-url", "URL"},
    // Every pause of the notify sender this many milliseconds long.
    {"--notify-pace", "MS", /*repeats=*/false, /*hidden=*/true},
};

// What `serve --help` tells beside the usage: the addresses of the results.
constexpr char kResultsAddresses[] =
    "\nThe results, with the token (Authorization: Bearer TOKEN, or once "
    "?token=TOKEN):\n"
    "  /results                         every page and its responses\n"
    "  /results/PAGE.htm                counts, charts and texts; "
    "?where=FIELD:VALUE,\n"
    "                                   from=, to=YYYY-MM-DD and by=FIELD "
    "choose and cross;\n"
    "                                   the page's address to share, under "
    "--public-url\n"
    "                                   when a proxy stands in front\n"
    "  /results/PAGE.csv .xlsx .sav .json  the downloads, with the same "
    "filters\n"
    "  /results/PAGE/responses          each response, newest first; ?q=WORD;"
    " opens\n"
    "                                   one, and deletes after asking\n"
    "  /results/PAGE/responses.json     [{id, received, name, email}] for "
    "scripts\n"
    "  DELETE /results/PAGE/responses/ID  deletes one (bearer token only)\n"
    "  /results/PAGE/settings           the page's settings as JSON; PUT "
    "changes them\n"
    "                                   (bearer token only): open, "
    "closes_at, closes_after,\n"
    "                                   one_per_browser, thank_you, "
    "notify_url,\n"
    "                                   language, page_style, allow_changes, "
    "kiosk,\n"
    "                                   change_minutes, required\n"
    "\n"
    "Respondents get each page rendered for phones and screen readers, with "
    "a key\n"
    "per page load; /PAGE.htm?as-written sends the file as it was written.\n";

// A whole number from `low` to `high` for `option`, or a UsageError that
// says so in `what`'s words.
std::size_t NumberOption(const std::string& option, const std::string& value,
                         std::size_t low, std::size_t high,
                         const std::string& what) {
  // Values outside low..high give nothing, so --max-body 0 reads "--max-body: '0' is not a number
  // of bytes from 1 to 1073741824".
  const auto number = ParseNumber<std::size_t>(value, low, high);
  if (!number) {
    throw UsageError(option + ": '" + value + "' is not " + what + " from " +
                     std::to_string(low) + " to " + std::to_string(high));
  }
  return *number;
}

std::string Token(const std::string& value) {
  // The characters are checked before the length, so a short token holding a space gets the
  // character complaint.
  if (!IsUrlSafeToken(value)) {
    throw UsageError("--token may hold only letters, digits and - . _ ~");
  }
  if (value.size() < kMinTokenLength) {
    throw UsageError("--token needs at least " +
                     std::to_string(kMinTokenLength) +
                     " characters, so that it cannot be guessed");
  }
  return value;
}

std::string TimeZone(const std::string& value) {
  // Only the name is kept; the zone is looked up here just to refuse an unknown one at startup.
  if (!ResultsTimeZone::Named(value)) {
    throw UsageError("--time-zone: '" + value +
                     "' is no time zone this system knows, such as "
                     "Europe/Berlin or UTC");
  }
  return value;
}

// The page's name goes after it, so it may have a path but neither a query
// nor a fragment.
std::string PublicUrl(const std::string& value) {
  if (!IsWebAddress(value) || value.find_first_of("?#") != std::string::npos) {
    throw UsageError(
        "--public-url needs an http:// or https:// address without ? or #, "
        "not '" +
        OneLine(value) + "'");
  }
  return value;
}

std::string NotEmpty(const std::string& option, const std::string& value,
                     const char* what) {
  // Without this, an empty --database would fall through to RunServeCommand, which treats an empty
  // path as "use the default" and would quietly replace it.
  if (value.empty()) throw UsageError(option + " needs " + what);
  return value;
}

}  // namespace

// Exactly one operand, the folder; kResultsAddresses is printed after the usage by --help.
const CommandOptions kServeCommand{.name = "serve",
                                   .options = kOptions,
                                   .operands = "FOLDER",
                                   .operand = "FOLDER",
                                   .min_operands = 1,
                                   .max_operands = 1,
                                   .help = kResultsAddresses};

ServeOptions ServeOptionsFrom(const OptionValues& values) {
  ServeOptions options;
  options.folder = values.operands().at(0);
  if (const auto* listen = values.Last("--listen")) {
    options.listen = ReadListenAddress(*listen);
  }
  if (const auto* database = values.Last("--database")) {
    options.database = NotEmpty("--database", *database, "a value");
  }
  if (const auto* token = values.Last("--token")) options.token = Token(*token);
  if (const auto* bytes = values.Last("--max-body")) {
    options.max_body = NumberOption("--max-body", *bytes, 1,
                                    std::size_t{1} << 30, "a number of bytes");
  }
  if (const auto* cert = values.Last("--tls-cert")) {
    options.tls_cert = NotEmpty("--tls-cert", *cert, "a file");
  }
  if (const auto* key = values.Last("--tls-key")) {
    options.tls_key = NotEmpty("--tls-key", *key, "a file");
  }
  // Compared only after both are read, so the two flags may come in either order, but one without
  // the other is refused.
  if (options.tls_cert.empty() != options.tls_key.empty()) {
    throw UsageError("--tls-cert and --tls-key go together");
  }
  for (const std::string& proxy : values.All("--trust-proxy")) {
    // Host names are refused: only numeric addresses can be matched against a connection's peer.
    if (!IsNumericAddress(proxy)) {
      throw UsageError(
          "--trust-proxy needs a numeric IPv4 or IPv6 address, not '" + proxy +
          "'");
    }
    options.trusted_proxies.push_back(proxy);
  }
  if (const auto* posts = values.Last("--max-posts-per-minute")) {
    // 0 is allowed here and means no limit, unlike --notify-pace, whose lowest value is 1.
    options.max_posts_per_minute = static_cast<unsigned>(
        NumberOption("--max-posts-per-minute", *posts, 0, 1000000, "a number"));
  }
  if (const auto* zone = values.Last("--time-zone")) {
    options.time_zone = TimeZone(*zone);
  }
  if (const auto* url = values.Last("--public-url")) {
    options.public_url = PublicUrl(*url);
  }
  if (const auto* pace = values.Last("--notify-pace")) {
    options.notify_pace_ms = static_cast<unsigned>(NumberOption(
        "--notify-pace", *pace, 1, 600000, "a number of milliseconds"));
  }
  return options;
}

ServeOptions ReadServeOptions(const std::vector<std::string>& arguments) {
  const OptionValues values = ReadOptions(kServeCommand, arguments);
  // This path has no way to print the help, so --help counts as a usage error.
  if (values.help()) throw UsageError("--help gives no options");
  return ServeOptionsFrom(values);
}

std::string DefaultDatabasePath(const char* xdg_data_home, const char* home) {
  // The variable counts only when it holds an absolute path.
  if (xdg_data_home && xdg_data_home[0] == '/') {
    return std::string(xdg_data_home) + "/pollwick/responses.sqlite";
  }
  if (home && home[0] != '\0') {
    return std::string(home) + "/.local/share/pollwick/responses.sqlite";
  }
  // RunServeCommand answers an empty path with a usage error asking for --database.
  return "";
}

bool IsNumericAddress(const std::string& host) {
  // An in6_addr is large enough to take the bytes of either family, so one buffer serves both
  // attempts.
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
