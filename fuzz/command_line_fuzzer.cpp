// Any arguments and any questions file for `pollwick generate`: no crash, a
// known exit status, and a page of CR LF lines whenever one is reported. The
// questions also go to `pollwick check` on standard input, which must find
// what the checker finds in the whole text.
//
// Runs in a scratch folder of its own. Arguments that could name a place
// outside it (a separator or "..") are dropped before the run.
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "generator/check_command.h"
#include "generator/generate_command.h"
#include "generator/line_breaks.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

// A fresh scratch folder as the working folder, once per process.
const std::filesystem::path& Scratch() {
  static const std::filesystem::path folder = [] {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "pollwick-fuzz-XXXXXX")
            .string();
    Check(mkdtemp(pattern.data()) != nullptr);
    std::filesystem::current_path(pattern);
    return std::filesystem::path(pattern);
  }();
  return folder;
}

bool StaysInside(const std::string& argument) {
  return argument.find('/') == std::string::npos &&
         argument.find("..") == std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  // Arguments are the NUL-separated text before the first "\0\0"; the rest
  // is the questions file, also offered on standard input.
  const std::size_t split = input.find(std::string("\0\0", 2));
  const std::string head = input.substr(0, split);
  const std::string questions =
      split == std::string::npos ? "" : input.substr(split + 2);

  std::vector<std::string> arguments;
  std::istringstream pieces(head);
  for (std::string argument; std::getline(pieces, argument, '\0');) {
    if (!StaysInside(argument)) return -1;  // not worth keeping
    arguments.push_back(argument);
  }

  const auto& scratch = Scratch();
  for (const auto& entry : std::filesystem::directory_iterator(scratch)) {
    std::filesystem::remove_all(entry.path());
  }
  std::ofstream(scratch / "q.txt", std::ios::binary) << questions;
  std::filesystem::create_directory(scratch / "out");

  std::istringstream in(questions);
  std::ostringstream out, errors;
  const pollwick::CommandEnvironment environment{
      .program_folder = "program",
      .desktop_folder = "desktop",
      .source_date_epoch = std::nullopt,
      .input = in,
      .output = out,
      .errors = errors,
      .open_page = [](const std::string&, const std::string&) {},
  };
  const int status = pollwick::RunGenerateCommand(arguments, environment);
  Check(status == pollwick::kAllStepsDone ||
        status == pollwick::kSomeStepFailed || status == pollwick::kUsageError);
  Check(status != pollwick::kUsageError || !errors.str().empty());

  // Every line on standard error is a report, the misuse report or the
  // usage, whatever the arguments held.
  std::istringstream reports(errors.str());
  for (std::string line; std::getline(reports, line);) {
    Check(line.starts_with("pollwick: ") ||
          line.starts_with("pollwick generate: ") ||
          line.starts_with("usage: ") || line.starts_with("  ") ||
          line.find(": warning: ") != line.npos);
  }

  // A page named on standard output exists and is made of CR LF lines.
  const std::string printed = out.str();
  Check(std::count(printed.begin(), printed.end(), '\n') <= 1 ||
        printed.starts_with("usage:"));
  if (status != pollwick::kUsageError && !printed.empty() &&
      printed.starts_with("usage:") == false &&
      printed.find('\\') == std::string::npos) {
    const std::string page = printed.substr(0, printed.size() - 1);
    std::ifstream file(page, std::ios::binary);
    Check(file.good());
    const std::string text((std::istreambuf_iterator<char>(file)), {});
    Check(text.starts_with("<html>\r\n") && text.ends_with("</html>\r\n"));
  }

  std::istringstream check_in(questions);
  std::ostringstream check_out, check_errors;
  const int checked =
      pollwick::RunCheckCommand({"-"}, check_in, check_out, check_errors);
  std::string whole = questions;
  pollwick::ToCrLf(whole);
  std::ostringstream expected;
  const std::size_t findings =
      pollwick::PrintFindings(whole, "<stdin>", expected);
  Check(check_out.str() == expected.str());
  Check(check_errors.str().empty());
  Check(checked ==
        (findings == 0 ? pollwick::kMarkupClean : pollwick::kMarkupFindings));
  return 0;
}
