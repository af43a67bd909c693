// The Debian package holds what the program needs: unpacked anywhere, it
// runs and finds the files it ships.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/support/temp_folder.h"

namespace pollwick {
namespace {

using testing::ReadFile;
using testing::TempFolder;

// Runs `command` in the shell; its standard output, or "failed: STATUS".
std::string Output(const std::string& command, const TempFolder& scratch) {
  const int status =
      std::system((command + " >'" + scratch / "out" + "' 2>&1").c_str());
  const std::string output = ReadFile(scratch / "out");
  return status == 0 ? output
                     : "failed: " + std::to_string(status) + "\n" + output;
}

TEST(PackageTest, UnpackedPackageRunsWithTheFilesItShips) {
  TempFolder packages, root, pages, scratch;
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
  ASSERT_EQ(
      Output("dpkg-deb -x '" + deb + "' '" + root.folder() + "'", scratch), "");

  const std::string program = root / "usr/bin/pollwick";
  EXPECT_EQ(
      Output("env -u DISPLAY -u WAYLAND_DISPLAY '" + program + "' --version",
             scratch),
      "pollwick " POLLWICK_VERSION "\n");
  EXPECT_EQ(Output("env -u DISPLAY -u WAYLAND_DISPLAY '" + program +
                       "' generate --sample --output '" + pages.folder() + "'",
                   scratch),
            pages / "My Product Survey.htm" + "\n");
  EXPECT_EQ(ReadFile(pages / "background.gif"),
            ReadFile(root / "usr/share/pollwick/background.gif"));
  EXPECT_FALSE(ReadFile(root / "usr/share/man/man1/pollwick.1").empty());
}

}  // namespace
}  // namespace pollwick
