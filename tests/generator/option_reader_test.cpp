// One table per command gives what it reads, its usage and its misuse report.
#include "generator/option_reader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace pollwick {
namespace {

using ::testing::ElementsAreArray;

// An empty value name marks a flag that takes no value. The repeats flag lets an option be given
// more than once. The hidden flag keeps the option out of the usage text while it can still be
// read.
constexpr OptionRow kOptions[] = {
    {"--flag", ""},
    {"--word", "TEXT"},
    {"--many", "ITEM", /*repeats=*/true},
    {"--secret", "N", /*repeats=*/false, /*hidden=*/true},
};
// Exactly one operand is allowed. The notes follow the usage line. The help text is printed only
// for --help.
const CommandOptions kCommand{.name = "try",
                              .options = kOptions,
                              .operands = "FOLDER",
                              .operand = "FOLDER",
                              .min_operands = 1,
                              .max_operands = 1,
                              .notes = "         notes\n",
                              .help = "help only\n"};

// Every value that was read, as "--option=value" and "operand" words, or
// the misuse message.
std::vector<std::string> Read(const std::vector<std::string>& arguments) {
  // Values are listed in table order and operands last, whatever order the arguments came in.
  // Because of this, "f --word=a=b" reads back as "--word=a=b" followed by "f".
  try {
    const OptionValues values = ReadOptions(kCommand, arguments);
    std::vector<std::string> read;
    for (const OptionRow& option : kOptions) {
      for (const std::string& value : values.All(option.name)) {
        read.push_back(std::string(option.name) + "=" + value);
      }
    }
    if (values.help()) read.push_back("help");
    for (const std::string& operand : values.operands())
      read.push_back(operand);
    return read;
  } catch (const UsageError& error) {
    return {"misuse: " + std::string(error.what())};
  }
}

TEST(OptionReaderTest, ReadsWhatTheTableAllowsAndNamesTheRest) {
  // The word after --word is always taken as its value, even "-x" or "--help". A lone "-" is an
  // operand, "--" is an unknown option, and "--word=a=b" splits at the first "=".
  const struct {
    std::vector<std::string> arguments;
    std::vector<std::string> read;
  } cases[] = {
      {{"f"}, {"f"}},
      {{"-"}, {"-"}},
      {{"--flag", "f"}, {"--flag=", "f"}},
      {{"--word", "-x", "f"}, {"--word=-x", "f"}},
      {{"f", "--word=a=b"}, {"--word=a=b", "f"}},
      {{"--word=", "f"}, {"--word=", "f"}},
      {{"--word", "a", "--word", "b", "f"}, {"--word=a", "--word=b", "f"}},
      {{"--many=a", "f", "--many", "b"}, {"--many=a", "--many=b", "f"}},
      {{"--secret", "1", "f"}, {"--secret=1", "f"}},
      {{"--help"}, {"help"}},
      {{"a", "b", "-h"}, {"help", "a", "b"}},
      {{"--word", "--help", "f"}, {"--word=--help", "f"}},
      {{}, {"misuse: no FOLDER given"}},
      {{"a", "b"}, {"misuse: one FOLDER only, not also 'b'"}},
      {{"f", "--bogus"}, {"misuse: unknown option '--bogus'"}},
      {{"f", "-x"}, {"misuse: unknown option '-x'"}},
      {{"f", "--"}, {"misuse: unknown option '--'"}},
      {{"f", "-word=x"}, {"misuse: unknown option '-word=x'"}},
      {{"f", "--word"}, {"misuse: option --word needs a value"}},
      {{"f", "--flag=1"}, {"misuse: option --flag takes no value"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.arguments));
    EXPECT_THAT(Read(c.arguments), ElementsAreArray(c.read));
  }
  // A command with no operand settings accepts no operand at all.
  const CommandOptions bare{.name = "bare"};
  EXPECT_THROW(ReadOptions(bare, std::vector<std::string>{"x"}), UsageError);
  // Asking for an option that is not in the table is a programming error, raised as logic_error
  // rather than as misuse.
  EXPECT_THROW(ReadOptions(kCommand, std::vector<std::string>{"f"}).All("--no"),
               std::logic_error);
}

TEST(OptionReaderTest, HelpAndMisuseComeFromTheTable) {
  // The hidden --secret is left out of the usage line, and a repeating option is followed by
  // "...".
  const std::string usage =
      "usage: pollwick try FOLDER [--flag] [--word TEXT] [--many ITEM]...\n"
      "         notes\n";
  EXPECT_EQ(CommandUsage(kCommand), usage);

  // RunWithOptions returns the callback's status. For --help it prints the usage and help text
  // with status 0. For misuse it writes "pollwick try: ", the message and the usage to errors and
  // returns kUsageError, escaping a newline in an argument as "\n". A UsageError thrown by the
  // callback itself is handled the same way.
  const struct {
    std::vector<std::string> arguments;
    int status;
    std::string output, errors;
  } cases[] = {
      {{"f", "--word", "w"}, 7, "ran with w\n", ""},
      {{"--help"}, 0, usage + "help only\n", ""},
      {{"f", "--bogus\n"},
       kUsageError,
       "",
       "pollwick try: unknown option '--bogus\\n'\n" + usage},
      // What the run itself refuses is reported the same way.
      {{"f"}, kUsageError, "", "pollwick try: --word is missing\n" + usage},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.arguments));
    std::ostringstream output, errors;
    const int status = RunWithOptions(
        kCommand, c.arguments, output, errors, [&](const OptionValues& values) {
          const std::string* word = values.Last("--word");
          if (!word) throw UsageError("--word is missing");
          output << "ran with " << *word << "\n";
          return 7;
        });
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(output.str(), c.output);
    EXPECT_EQ(errors.str(), c.errors);
  }
}

// A line of 79 columns stays whole; one of 80 wraps, under the first option.
TEST(OptionReaderTest, UsageWrapsBelowEightyColumns) {
  // "usage: pollwick wide " is 21 columns, the first option adds 27 and a blank, and the second
  // option adds 30, which comes to 79. One letter more, "-ab", would make 80, so that option moves
  // to a line indented by 21 columns.
  constexpr OptionRow kFits[] = {{"--first-long-option", "VALUE"},
                                 {"--second-long-option-a", "VALUE"},
                                 {"--third", ""}};
  EXPECT_EQ(CommandUsage({.name = "wide", .options = kFits}),
            "usage: pollwick wide [--first-long-option VALUE] "
            "[--second-long-option-a VALUE]\n"
            "                     [--third]\n");
  constexpr OptionRow kWraps[] = {{"--first-long-option", "VALUE"},
                                  {"--second-long-option-ab", "VALUE"}};
  EXPECT_EQ(CommandUsage({.name = "wide", .options = kWraps}),
            "usage: pollwick wide [--first-long-option VALUE]\n"
            "                     [--second-long-option-ab VALUE]\n");
}

}  // namespace
}  // namespace pollwick
