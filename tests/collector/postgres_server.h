// A real PostgreSQL 15 server of a test's own, in a temporary folder,
// reached over a Unix socket there; stopped and removed at the end. As root
// it runs as the unprivileged user "postgres", which the server demands.
#ifndef POLLWICK_TESTS_COLLECTOR_POSTGRES_SERVER_H_
#define POLLWICK_TESTS_COLLECTOR_POSTGRES_SERVER_H_

#include <pwd.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace pollwick::testing {

// Fixed place of the version 15 programs; the server cannot start without them there.
inline constexpr char kPostgresBin[] = "/usr/lib/postgresql/15/bin";

class PostgresServer {
 public:
  PostgresServer() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "pollwick-pg-XXXXXX")
            .string();
    // mkdtemp fills the X's inside pattern's own buffer, so pattern then names the folder it made.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp");
    folder_ = pattern;
    // initdb and the server refuse to run as root, so every command then goes through runuser as
    // postgres, or nobody, which must own the folder.
    if (geteuid() == 0) {
      const passwd* user = getpwnam("postgres");
      if (!user) user = getpwnam("nobody");
      if (!user) throw std::runtime_error("no unprivileged user for postgres");
      as_user_ = std::string("runuser -u ") + user->pw_name + " -- ";
      if (chown(folder_.c_str(), user->pw_uid, user->pw_gid) != 0) {
        throw std::runtime_error("cannot hand " + folder_ + " to postgres");
      }
    }
    // Trust login as superuser pollwick; --no-sync and fsync=off skip disk flushes, as the data is
    // removed anyway.
    Run(std::string(kPostgresBin) + "/initdb -D '" + folder_ +
        "/data' -A trust -U pollwick -E UTF8 --locale=C.UTF-8 --no-sync");
    // -w waits until connections are taken; -k puts the socket in the folder and the empty
    // listen_addresses opens no TCP port.
    Run(std::string(kPostgresBin) + "/pg_ctl -D '" + folder_ + "/data' -l '" +
        folder_ + "/log' -w -o \"-k '" + folder_ +
        "' -c listen_addresses='' -c fsync=off -c max_connections=60\" start");
    // Set only after a successful start, so the destructor stops only a running server.
    started_ = true;
  }
  ~PostgresServer() {
    if (started_) {
      Run(std::string(kPostgresBin) + "/pg_ctl -D '" + folder_ +
              "/data' -m immediate -w stop",
          false);
    }
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
  PostgresServer(const PostgresServer&) = delete;
  PostgresServer& operator=(const PostgresServer&) = delete;

  // A database of its own for each name.
  std::string Address(const std::string& database = "postgres") {
    // createdb's failure is ignored, so asking again for an existing name still returns its
    // address.
    if (database != "postgres") {
      Run(std::string(kPostgresBin) + "/createdb -h '" + folder_ +
              "' -U pollwick " + database,
          false);
    }
    // The host parameter gives the socket's folder, not a network host.
    return "postgresql:///" + database + "?host=" + folder_ + "&user=pollwick";
  }

 private:
  void Run(const std::string& command, bool must = true) {
    // Output of each command is appended to setup.log in the folder, and stdin is closed.
    const std::string line =
        as_user_ + command + " >>'" + folder_ + "/setup.log' 2>&1 </dev/null";
    if (std::system(line.c_str()) != 0 && must) {
      throw std::runtime_error("failed: " + command + " (see " + folder_ +
                               "/setup.log)");
    }
  }

  std::string folder_;
  std::string as_user_;
  bool started_ = false;
};

}  // namespace pollwick::testing

#endif  // POLLWICK_TESTS_COLLECTOR_POSTGRES_SERVER_H_
