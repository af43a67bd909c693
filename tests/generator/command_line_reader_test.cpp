// Which words open the window, which run a command, which are refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "generator/command_line.h"

namespace pollwick {
namespace {

int RunNothing(const std::vector<std::string>&) { return 0; }

TEST(ReadCommandLineTest, QtOptionsReachTheWindowAndNothingElseDoes) {
  const Command commands[] = {
      {"generate", RunNothing, "usage: pollwick generate\n"}};
  using Kind = Invocation::Kind;
  const struct {
    std::vector<std::string> arguments;
    Kind kind;
  } cases[] = {
      {{}, Kind::kWindow},
      {{"-platform", "offscreen"}, Kind::kWindow},
      {{"--platform", "offscreen", "-reverse"}, Kind::kWindow},
      {{"-style=fusion", "-qmljsdebugger=port:1"}, Kind::kWindow},
      {{"-platform=offscreen"}, Kind::kMisuse},  // Qt would not read it
      {{"-platform"}, Kind::kMisuse},            // its value is missing
      {{"-reverse", "x"}, Kind::kMisuse},
      {{"-qmljsdebugger"}, Kind::kMisuse},
      {{"-"}, Kind::kMisuse},
      {{"generate", "-platform", "x"}, Kind::kCommand},
      {{"-platform", "x", "generate"}, Kind::kMisuse},
      {{"--help"}, Kind::kHelp},
      {{"-h"}, Kind::kHelp},
      {{"--version"}, Kind::kVersion},
      {{"--help", "generate"}, Kind::kMisuse},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.arguments));
    const Invocation invocation = ReadCommandLine(c.arguments, commands);
    EXPECT_EQ(invocation.kind, c.kind);
    EXPECT_EQ(invocation.command != nullptr, c.kind == Kind::kCommand);
    EXPECT_EQ(invocation.complaint.empty(), c.kind != Kind::kMisuse);
  }
}

}  // namespace
}  // namespace pollwick
