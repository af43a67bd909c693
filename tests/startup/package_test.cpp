// The Debian package holds what the program needs: unpacked anywhere, it
// runs and finds the files it ships. Debian's own checker finds no error in
// it, and its service starts `serve` with the options the package gives.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <filesystem>
#include <future>
#include <sstream>
#include <string>
#include <vector>

#include "tests/collector/http_client.h"
#include "tests/collector/serve_process.h"
#include "tests/support/temp_folder.h"

namespace pollwick {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using testing::ReadFile;
using ::testing::StartsWith;
using testing::TempFolder;

// Runs `command` in the shell; its standard output, or "failed: STATUS".
std::string Output(const std::string& command, const TempFolder& scratch) {
  const int status =
      std::system((command + " >'" + scratch / "out" + "' 2>&1").c_str());
  const std::string output = ReadFile(scratch / "out");
  return status == 0 ? output
                     : "failed: " + std::to_string(status) + "\n" + output;
}

// The value of the first line `KEY=VALUE` in a unit or shell-style file,
// without the quotes around it.
std::string Setting(const std::string& text, const std::string& key) {
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (!line.starts_with(key + "=")) continue;
    std::string value = line.substr(key.size() + 1);
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
      value = value.substr(1, value.size() - 2);
    }
    return value;
  }
  return "";
}

std::vector<std::string> Words(const std::string& text) {
  std::istringstream stream(text);
  std::vector<std::string> words;
  for (std::string word; stream >> word;) words.push_back(word);
  return words;
}

// The words of the unit's command `key` (ExecStart, ExecStartPre), with
// $POLLWICK_OPTIONS split into words as systemd does and the state folder
// moved to `state`.
std::vector<std::string> ServiceCommand(const std::string& unit,
                                        const std::string& key,
                                        const std::string& options,
                                        const std::string& state) {
  constexpr std::string_view kStateFolder = "/var/lib/pollwick";
  std::vector<std::string> words;
  for (std::string word : Words(Setting(unit, key))) {
    if (word == "$POLLWICK_OPTIONS") {
      for (const std::string& option : Words(options)) words.push_back(option);
      continue;
    }
    if (word.starts_with(kStateFolder)) {
      word = state + word.substr(kStateFolder.size());
    }
    words.push_back(word);
  }
  return words;
}

TEST(PackageTest, UnpackedPackageRunsWithTheFilesItShips) {
  TempFolder packages, root, state, scratch, lint;
  ASSERT_EQ(Output("cd '" POLLWICK_BINARY_DIR "' && '" POLLWICK_CPACK
                   "' -G DEB -B '" +
                       packages.folder() + "'",
                   scratch)
                .rfind("failed", 0),
            std::string::npos);
  std::string deb;
  for (const auto& entry : std::filesystem::directory_iterator(packages / "")) {
    if (entry.path().extension() == ".deb") deb = entry.path().string();
  }
  ASSERT_FALSE(deb.empty());
  // Lintian takes the longest; it reads the package while the rest runs.
  std::future<std::string> lintian = std::async(std::launch::async, [&] {
    return Output("lintian --fail-on error '" + deb + "'", lint);
  });
  ASSERT_EQ(
      Output("dpkg-deb -x '" + deb + "' '" + root.folder() + "'", scratch), "");
  ASSERT_EQ(
      Output("dpkg-deb -e '" + deb + "' '" + root / "DEBIAN" + "'", scratch),
      "");

  // The service's commands, with its state folder in `state`: the first
  // makes the pages' folder.
  const std::string unit =
      ReadFile(root / "usr/lib/systemd/system/pollwick.service");
  const std::string options =
      Setting(ReadFile(root / "etc/default/pollwick"), "POLLWICK_OPTIONS");
  ASSERT_FALSE(options.empty());
  std::string state_folder = state.folder();
  state_folder.pop_back();
  std::string prepare;
  for (const std::string& word :
       ServiceCommand(unit, "ExecStartPre", options, state_folder)) {
    prepare += "'" + word + "' ";
  }
  ASSERT_EQ(Output(prepare, scratch), "");
  std::vector<std::string> arguments =
      ServiceCommand(unit, "ExecStart", options, state_folder);

  const std::string program = root / "usr/bin/pollwick";
  const std::string pages = state / "surveys";
  EXPECT_EQ(
      Output("env -u DISPLAY -u WAYLAND_DISPLAY '" + program + "' --version",
             scratch),
      "pollwick " POLLWICK_VERSION "\n");
  EXPECT_EQ(Output("env -u DISPLAY -u WAYLAND_DISPLAY '" + program +
                       "' generate --sample --output '" + pages + "'",
                   scratch),
            pages + "/My Product Survey.htm\n");
  EXPECT_EQ(ReadFile(pages + "/background.gif"),
            ReadFile(root / "usr/share/pollwick/background.gif"));
  EXPECT_EQ(
      Output("gzip -dc '" + root / "usr/share/man/man1/pollwick.1.gz" + "'",
             scratch),
      ReadFile(POLLWICK_BINARY_DIR "/doc/pollwick.1"));

  // The service: well formed, hardened, and never enabled by the package.
  // systemd-analyze checks that the program is there, so the copy it reads
  // names the unpacked one.
  constexpr std::string_view kInstalled = "/usr/bin/pollwick";
  ASSERT_THAT(unit, HasSubstr("ExecStart=/usr/bin/pollwick serve "));
  testing::WriteFile(scratch / "pollwick.service",
                     std::string(unit).replace(unit.find(kInstalled),
                                               kInstalled.size(), program));
  EXPECT_EQ(Output("MANPATH='" + root / "usr/share/man" +
                       "' systemd-analyze verify '" +
                       scratch / "pollwick.service" + "'",
                   scratch),
            "");
  EXPECT_THAT(Output("systemd-analyze security --offline=yes --threshold=14 '" +
                         scratch / "pollwick.service" + "'",
                     scratch),
              Not(StartsWith("failed")));
  EXPECT_EQ(ReadFile(root / "DEBIAN/conffiles"), "/etc/default/pollwick\n");
  for (const char* script : {"postinst", "prerm", "postrm"}) {
    EXPECT_THAT(ReadFile(root / (std::string("DEBIAN/") + script)),
                Not(HasSubstr(" enable ")))
        << script;
  }

  // Its `serve` (the build's program) runs with the default file's options
  // and stops cleanly on SIGTERM, the way systemd stops it.
  ASSERT_GE(arguments.size(), 2u);
  EXPECT_EQ(arguments[0], "/usr/bin/pollwick");
  EXPECT_EQ(arguments[1], "serve");
  arguments.erase(arguments.begin(), arguments.begin() + 2);
  // Last wins: a free port instead of the default file's.
  arguments.insert(arguments.end(), {"--listen", "127.0.0.1:0"});
  testing::ServeProcess serve(arguments, scratch / "serve.log");
  ASSERT_TRUE(serve.Started()) << ReadFile(scratch / "serve.log");
  EXPECT_EQ(
      testing::Fetch(serve.port(), "POST", "/My%20Product%20Survey.htm",
                     "Content-Type: application/x-www-form-urlencoded\r\n",
                     "UserName=service")
          .status,
      200);
  serve.Signal(SIGTERM);
  EXPECT_EQ(serve.Wait(), 0) << ReadFile(scratch / "serve.log");
  EXPECT_TRUE(std::filesystem::exists(state / "responses.sqlite"));

  EXPECT_THAT(lintian.get(), Not(StartsWith("failed")));
}

}  // namespace
}  // namespace pollwick
