// `pollwick serve`: hands out the pages of a folder, stores every answer
// posted to them, and shows the results to whoever holds the token.
#ifndef POLLWICK_COLLECTOR_HTTP_SERVE_COMMAND_H_
#define POLLWICK_COLLECTOR_HTTP_SERVE_COMMAND_H_

#include <iosfwd>
#include <string>
#include <vector>

#include "collector/http/http_server.h"
#include "collector/http/serve_options.h"

namespace pollwick {

// Runs until SIGINT or SIGTERM, then finishes the commits in flight and
// returns 0; 2 for a usage error, 1 when it cannot start.
int RunServeCommand(const std::vector<std::string>& arguments,
                    std::ostream& output, std::ostream& errors);

// The same from options already read (with a database named), with the
// server's `limits`: prints the two first lines to `output`, serves until
// SIGINT or SIGTERM and returns 0, or 1 when it cannot start. With TLS,
// SIGHUP reads the certificate and key again.
int RunServe(const ServeOptions& options, const ServerLimits& limits,
             std::ostream& output, std::ostream& errors);

}  // namespace pollwick

#endif  // POLLWICK_COLLECTOR_HTTP_SERVE_COMMAND_H_
