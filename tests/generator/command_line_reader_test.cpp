// Which words open the window, which run a command, which are refused.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "generator/command_line.h"

namespace pollwick {
namespace {

// Stands in for a command's run function; its result plays no part in anything this test checks.
int RunNothing(const std::vector<std::string>&) { return 0; }

// Each case gives either the kind that ReadCommandLine must return, or no kind when it must throw
// UsageError instead. The try/catch lets one table cover both outcomes.
TEST(ReadCommandLineTest, QtOptionsReachTheWindowAndNothingElseDoes) {
  const CommandOptions generate{.name = "generate"};
  const Command commands[] = {{generate, RunNothing}};
  using Kind = Invocation::Kind;
  // No kind: misuse.
  const std::optional<Kind> kMisuse;
  const struct {
    std::vector<std::string> arguments;
    std::optional<Kind> kind;
  } cases[] = {
      {{}, Kind::kWindow},
      {{"-platform", "offscreen"}, Kind::kWindow},
      {{"--platform", "offscreen", "-reverse"}, Kind::kWindow},
      {{"-style=fusion", "-qmljsdebugger=port:1"}, Kind::kWindow},
      {{"-platform=offscreen"}, kMisuse},  // Qt would not read it
      {{"-platform"}, kMisuse},            // its value is missing
      {{"-reverse", "x"}, kMisuse},
      {{"-qmljsdebugger"}, kMisuse},
      {{"-"}, kMisuse},
      {{"generate", "-platform", "x"}, Kind::kCommand},
      {{"-platform", "x", "generate"}, kMisuse},
      {{"--help"}, Kind::kHelp},
      {{"-h"}, Kind::kHelp},
      {{"--version"}, Kind::kVersion},
      {{"--help", "generate"}, kMisuse},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.arguments));
    try {
      const Invocation invocation = ReadCommandLine(c.arguments, commands);
      EXPECT_EQ(invocation.kind, c.kind);
      // Only a command invocation carries a command pointer; for help, version and the window it
      // must stay null.
      EXPECT_EQ(invocation.command != nullptr, c.kind == Kind::kCommand);
    } catch (const UsageError& error) {
      // A thrown error passes only for the cases marked as misuse, and it must carry a nonempty
      // message; a failure prints that message.
      EXPECT_EQ(c.kind, kMisuse) << error.what();
      EXPECT_STRNE(error.what(), "");
    }
  }
}

}  // namespace
}  // namespace pollwick
