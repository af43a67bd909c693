// pollwick: the survey window, or one of the commands that need no display.
#include <QApplication>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "collector/http/serve_command.h"
#include "generator/check_command.h"
#include "generator/command_line.h"
#include "generator/error_report.h"
#include "generator/file_system.h"
#include "generator/generate_command.h"
#include "startup/desktop.h"
#include "startup/startup.h"

namespace {

int RunGenerate(const std::vector<std::string>& arguments) {
  pollwick::RemoveTemporaryFileOnSignals();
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
      .input = pollwick::StandardInput(),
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
  return pollwick::RunCheckCommand(arguments, pollwick::StandardInput(),
                                   std::cout, std::cerr);
}

int RunServe(const std::vector<std::string>& arguments) {
  return pollwick::RunServeCommand(arguments, std::cout, std::cerr);
}

constexpr pollwick::Command kCommands[] = {
    {"generate", RunGenerate, pollwick::kGenerateUsage},
    {"check", RunCheck, pollwick::kCheckUsage},
    {"serve", RunServe, pollwick::kServeUsage},
};

// Qt ends the program with abort() when it finds no display to open a
// window on. While the application starts, its messages are held: a fatal
// one ends the program with one line and status 1, and the others pass on
// once it has started.
struct HeldMessage {
  QtMsgType type;
  const char* category;
  QString text;
};
std::vector<HeldMessage> held_messages;

void HoldStartMessage(QtMsgType type, const QMessageLogContext& context,
                      const QString& message) {
  if (type != QtFatalMsg) {
    held_messages.push_back({type, context.category, message});
    return;
  }
  const QString why =
      held_messages.empty() ? message : held_messages.front().text;
  pollwick::PrintReport(
      std::cerr,
      "the window cannot start: " +
          why.section(QLatin1Char('\n'), 0, 0).trimmed().toStdString() +
          " (the commands need no display: pollwick --help)");
  std::_Exit(1);
}

int RunWindow(int argc, char** argv) {
  pollwick::RemoveTemporaryFileOnSignals();
  const QtMessageHandler pass_on = qInstallMessageHandler(&HoldStartMessage);
  QApplication application(argc, argv);
  qInstallMessageHandler(pass_on);
  for (const HeldMessage& message : held_messages) {
    pass_on(message.type, {nullptr, 0, nullptr, message.category},
            message.text);
  }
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
  int status = pollwick::kUsageError;
  switch (invocation.kind) {
    case Kind::kWindow:
      return RunWindow(argc, argv);
    case Kind::kCommand:
      status =
          invocation.command->run({arguments.begin() + 1, arguments.end()});
      break;
    case Kind::kHelp:
      std::cout << pollwick::Usage(kCommands);
      status = 0;
      break;
    case Kind::kVersion:
      std::cout << "pollwick " POLLWICK_VERSION "\n";
      status = 0;
      break;
    case Kind::kMisuse:
      pollwick::PrintReport(std::cerr, invocation.complaint);
      std::cerr << pollwick::Usage(kCommands);
      break;
  }
  // What was printed must have arrived (a full disk, a closed pipe).
  if (!std::cout.flush() && status == 0) {
    pollwick::PrintReport(std::cerr, "standard output could not be written");
    status = 1;
  }
  return status;
}
