// `pollwick collect FOLDER`, the real program on an X display of its own, with
// the window driver preloaded as the person at the screen (window_driver.cpp)
// and a stand-in browser first in its PATH that notes the addresses it is
// given.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>

#include "tests/collector/http_client.h"
#include "tests/collector/serve_process.h"
#include "tests/support/held_port.h"
#include "tests/support/sample_page.h"
#include "tests/support/temp_folder.h"
#include "tests/support/x_display.h"

namespace pollwick {
namespace {

using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using testing::ReadFile;
using testing::WriteFile;

constexpr char kPage[] = "/My%20Product%20Survey.htm";
constexpr char kForm[] = "Content-Type: application/x-www-form-urlencoded\r\n";

// True when this process can listen on `port` on all addresses.
bool PortIsFree(std::uint16_t port) {
  const int held = testing::HoldPort(port);
  close(held);
  return held != -1;
}

class CollectCommandTest : public ::testing::Test {
 protected:
  CollectCommandTest() {
    WriteFile(pages_ / "My Product Survey.htm",
              testing::SamplePage("00:00:00|01-01-2026"));
    // Port 0: whichever the system gives, so that no test waits for another.
    std::filesystem::create_directories(home_ / "config/Brenlow");
    WriteFile(home_ / "config/Brenlow/Pollwick.conf",
              "[General]\nAnswers%20Port=0\n");
    WriteFile(bin_ / "xdg-open",
              "#!/bin/sh\necho \"$1\" >>'" + bin_ / "opened" + "'\n");
    std::filesystem::permissions(bin_ / "xdg-open",
                                 std::filesystem::perms::owner_all);
  }

  testing::ServeProcess Collect() {
    return testing::ServeProcess(
        {pages_.folder()}, home_ / "errors", 0, "collect",
        {"QT_QPA_PLATFORM=xcb", "DISPLAY=" + display_.name(),
         "HOME=" + home_.folder(), "XDG_CONFIG_HOME=" + home_ / "config",
         "XDG_DATA_HOME=" + home_ / "data", "XDG_RUNTIME_DIR=" + home_.folder(),
         "PATH=" + bin_.folder() + ":/usr/bin:/bin",
         "LD_PRELOAD=" POLLWICK_WINDOW_DRIVER,
         // An instrumented build's runtime would insist on coming first.
         "ASAN_OPTIONS=" +
             std::string(std::getenv("ASAN_OPTIONS")
                             ? std::getenv("ASAN_OPTIONS")
                             : "") +
             ":verify_asan_link_order=0",
         "POLLWICK_DRIVER_DIR=" + driver_.folder()});
  }

  // The driver's line for `name`, once `ready` holds for it, or "" after
  // `ms`.
  std::string Shown(
      const std::string& name, int ms,
      const std::function<bool(const std::string&)>& ready =
          [](const std::string&) { return true; }) {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    do {
      const std::string state = ReadFile(driver_ / "state");
      const std::size_t at = state.find("\n" + name + "=");
      const std::size_t start = state.starts_with(name + "=") ? 0 : at;
      if (start != std::string::npos) {
        const std::size_t from = state.find('=', start) + 1;
        const std::string value =
            state.substr(from, state.find('\n', from) - from);
        if (ready(value)) return value;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    } while (std::chrono::steady_clock::now() < deadline);
    return "";
  }

  void Command(const std::string& line) {
    std::ofstream(driver_ / "commands", std::ios::app) << line << '\n';
  }

  testing::XDisplay display_;
  testing::TempFolder pages_, home_, bin_, driver_;
};

TEST_F(CollectCommandTest, ShowsTheAddressCountsPostsOpensResultsOnceAndEnds) {
  testing::ServeProcess collect = Collect();
  ASSERT_TRUE(collect.Started()) << ReadFile(home_ / "errors");
  const std::uint16_t port = collect.port();
  EXPECT_EQ(collect.listening(),
            "listening on http://0.0.0.0:" + std::to_string(port) + "/");

  // The address for the local network and its code, or a plain warning on
  // a machine without one.
  ASSERT_EQ(Shown("Pages[0,1]", 10000), "0");
  EXPECT_EQ(Shown("Pages[0,0]", 0), "My Product Survey.htm");
  if (Shown("NoAddressWarning", 0).empty()) {
    EXPECT_THAT(Shown("Address", 0),
                MatchesRegex("http://[0-9.]+:" + std::to_string(port) +
                             "/My%20Product%20Survey.htm"));
    EXPECT_THAT(Shown("QrCode", 0), MatchesRegex("picture [0-9]+x[0-9]+"));
    EXPECT_THAT(Shown("Address", 0), ::testing::Not(HasSubstr("//127.")));
  } else {
    EXPECT_EQ(Shown("Address", 0), "");
  }

  // A stored post shows within a second.
  ASSERT_EQ(testing::Fetch(port, "POST", kPage, kForm, "UserName=Ann").status,
            200);
  EXPECT_EQ(Shown("Pages[0,1]", 1000,
                  [](const std::string& count) { return count == "1"; }),
            "1");

  // "Results" hands the browser an address that opens the results once.
  Command("click Results");
  std::string opened;
  for (int waited = 0; opened.empty() && waited < 5000; waited += 10) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    opened = ReadFile(bin_ / "opened");
  }
  const std::string base = "http://127.0.0.1:" + std::to_string(port);
  ASSERT_THAT(opened, MatchesRegex(base + "/results/once/[0-9a-f]{32}\n"));
  const std::string path =
      opened.substr(base.size(), opened.size() - base.size() - 1);
  const testing::HttpAnswer first = testing::Fetch(port, "GET", path);
  EXPECT_EQ(first.status, 303);
  EXPECT_THAT(first.headers,
              HasSubstr("Location: /results/My%20Product%20Survey.htm\r\n"));
  EXPECT_THAT(first.headers, HasSubstr("Set-Cookie: pollwick_token="));
  EXPECT_THAT(first.headers + first.body,
              ::testing::Not(HasSubstr(collect.token())));
  EXPECT_EQ(testing::Fetch(port, "GET", path).status, 401);

  // Closing the window ends the program, and the port is free again.
  Command("close");
  EXPECT_EQ(collect.Wait(), 0) << ReadFile(home_ / "errors");
  EXPECT_TRUE(PortIsFree(port));
}

// A stop signal ends it as closing the window does: the collector stops,
// the program ends with 0, and the port is free.
TEST_F(CollectCommandTest, AStopSignalEndsItAsClosingTheWindowDoes) {
  for (const int signal : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal);
    testing::ServeProcess collect = Collect();
    ASSERT_TRUE(collect.Started()) << ReadFile(home_ / "errors");
    ASSERT_EQ(
        testing::Fetch(collect.port(), "POST", kPage, kForm, "UserName=Ann")
            .status,
        200);
    collect.Signal(signal);
    EXPECT_EQ(collect.Wait(), 0);
    EXPECT_TRUE(PortIsFree(collect.port()));
  }
}

}  // namespace
}  // namespace pollwick
