// pollwick: the survey window, or one of the commands that need no display.
#include <QApplication>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "collector/serve_command.h"
#include "generator/check_command.h"
#include "generator/error_report.h"
#include "generator/generate_command.h"
#include "startup/command_line.h"
#include "startup/desktop.h"
#include "startup/startup.h"

namespace {

int RunGenerate(const std::vector<std::string>& arguments) {
#ifdef SIGXFSZ
  // A file size limit then fails the write, which is reported, instead of
  // killing the program halfway through a page.
  std::signal(SIGXFSZ, SIG_IGN);
#endif
  const char* epoch = std::getenv("SOURCE_DATE_EPOCH");
  const pollwick::CommandEnvironment environment{
      .program_folder = pollwick::ExecutableFolder(),
      .desktop_folder = pollwick::desktop::Folder().toStdString(),
      .source_date_epoch =
          epoch ? std::optional<std::string>(epoch) : std::nullopt,
      .input = std::cin,
      .output = std::cout,
      .errors = std::cerr,
      .open_page =
          [](const std::string& page, const std::string& folder) {
            pollwick::desktop::Open(QString::fromStdString(page),
                                    QString::fromStdString(folder));
          },
  };
  return pollwick::RunGenerateCommand(arguments, environment);
}

int RunCheck(const std::vector<std::string>& arguments) {
  return pollwick::RunCheckCommand(arguments, std::cin, std::cout, std::cerr);
}

int RunServe(const std::vector<std::string>& arguments) {
  return pollwick::RunServeCommand(arguments, std::cout, std::cerr);
}

constexpr pollwick::Command kCommands[] = {
    {"generate", RunGenerate, pollwick::kGenerateUsage},
    {"check", RunCheck, pollwick::kCheckUsage},
    {"serve", RunServe, pollwick::kServeUsage},
};

int RunWindow(int argc, char** argv) {
  QApplication application(argc, argv);
  pollwick::QtDialogs dialogs;
  pollwick::DesktopShell shell;
  pollwick::WindowProgram program(dialogs, shell);
  // A window closed while the program was starting ends it there.
  if (!program.RunStartup(pollwick::desktop::SecondsSinceMidnight())) return 0;
  program.window().show();
  return application.exec();
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  const pollwick::Invocation invocation =
      pollwick::ReadCommandLine(arguments, kCommands);
  using Kind = pollwick::Invocation::Kind;
  switch (invocation.kind) {
    case Kind::kWindow:
      return RunWindow(argc, argv);
    case Kind::kCommand:
      return invocation.command->run({arguments.begin() + 1, arguments.end()});
    case Kind::kHelp:
      std::cout << pollwick::Usage(kCommands);
      return 0;
    case Kind::kVersion:
      std::cout << "pollwick " POLLWICK_VERSION "\n";
      return 0;
    case Kind::kMisuse:
      pollwick::PrintReport(std::cerr, invocation.complaint);
      std::cerr << pollwick::Usage(kCommands);
      return pollwick::kUsageError;
  }
  return pollwick::kUsageError;
}
