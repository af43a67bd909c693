// The desktop part of pollwick: the survey window, the Answers window, and
// every command, which the launcher (launcher.cpp) hands over whole.
#include <QApplication>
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
#include "startup/desktop_main.h"
#include "startup/pictures.h"
#include "startup/startup.h"
#include "startup/stop_signals.h"
#include "window/answers_window.h"
#include "window/lan_address.h"

namespace {

// Generate from the desktop part gets the desktop folder and an opener for the finished page; the
// launcher's own route passes an empty folder and no opener.
int RunGenerate(const std::vector<std::string>& arguments) {
  return pollwick::RunGenerateInProgram(
      arguments, pollwick::desktop::Folder().toStdString(),
      [](const std::string& page, const std::string& folder) {
        pollwick::desktop::Open(QString::fromStdString(page),
                                QString::fromStdString(folder));
      });
}

int RunCheck(const std::vector<std::string>& arguments) {
  return pollwick::RunCheckCommand(arguments, pollwick::StandardInput(),
                                   std::cout, std::cerr);
}

int RunServe(const std::vector<std::string>& arguments) {
  return pollwick::RunServeCommand(arguments, std::cout, std::cerr);
}

// Declared ahead because kCommands names RunCollect, and RunCollect calls OpenAnswersWindow,
// before either is defined.
int RunCollect(const std::vector<std::string>& arguments);
int OpenAnswersWindow(const std::vector<std::string>& folder);

constexpr pollwick::CommandOptions kCollectCommand{
    .name = "collect",
    .operands = "[FOLDER]",
    .operand = "FOLDER",
    .max_operands = 1,
    .notes =
        "         opens the Answers window, which collects the answers to the\n"
        "         pages of FOLDER (default: the window's Output Folder) as "
        "serve\n"
        "         does, on all addresses at the stored port (8080, or the "
        "next\n"
        "         free one), and shows respondents' address, its QR code and\n"
        "         each page's count\n"};

// ReadCommandLine matches command names against this table, and Usage builds the help text from
// it.
constexpr pollwick::Command kCommands[] = {
    {pollwick::kGenerateCommand, RunGenerate},
    {pollwick::kCheckCommand, RunCheck},
    {pollwick::kServeCommand, RunServe},
    {kCollectCommand, RunCollect},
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
// Global because a Qt message handler is a plain function pointer and cannot carry state of its
// own.
std::vector<HeldMessage> held_messages;

void HoldStartMessage(QtMsgType type, const QMessageLogContext& context,
                      const QString& message) {
  // Every message short of fatal is held until the QApplication exists.
  if (type != QtFatalMsg) {
    held_messages.push_back({type, context.category, message});
    return;
  }
  // When messages were held, the first one is reported instead of the fatal text, cut to its first
  // line and trimmed.
  const QString why =
      held_messages.empty() ? message : held_messages.front().text;
  pollwick::PrintReport(
      std::cerr,
      "the window cannot start: " +
          why.section(QLatin1Char('\n'), 0, 0).trimmed().toStdString() +
          " (the commands need no display: pollwick --help)");
  // _Exit ends the program at once, without destructors or exit handlers, so the handler never
  // returns to Qt, which would abort.
  std::_Exit(1);
}

// Runs `run` with a QApplication made from `argc` and `argv`, which must
// outlive it; a missing display ends the program with one line.
template <typename Run>
int WithApplication(int& argc, char** argv, Run run) {
  // qInstallMessageHandler answers the handler it replaces; it is kept so that it can be restored
  // and the held messages replayed through it.
  const QtMessageHandler pass_on = qInstallMessageHandler(&HoldStartMessage);
  QApplication application(argc, argv);
  // Restored before the replay, so replayed messages are not held again.
  qInstallMessageHandler(pass_on);
  for (const HeldMessage& message : held_messages) {
    // The replay keeps only the category; the file, line and function of each held message are
    // lost.
    pass_on(message.type, {nullptr, 0, nullptr, message.category},
            message.text);
  }
  return run(application);
}

int RunWindow(int argc, char** argv) {
  pollwick::RemoveTemporaryFileOnSignals();
  return WithApplication(argc, argv, [](QApplication& application) {
    pollwick::QtDialogs dialogs;
    pollwick::DesktopShell shell;
    pollwick::WindowProgram program(dialogs, shell);
    // A window closed while the program was starting ends it there.
    if (!program.RunStartup(pollwick::desktop::SecondsSinceMidnight())) {
      return 0;
    }
    program.window().show();
    return application.exec();
  });
}

int RunCollect(const std::vector<std::string>& arguments) {
  return pollwick::RunWithOptions(kCollectCommand, arguments, std::cout,
                                  std::cerr,
                                  [](const pollwick::OptionValues& values) {
                                    return OpenAnswersWindow(values.operands());
                                  });
}

int OpenAnswersWindow(const std::vector<std::string>& folder) {
  // Static because QApplication keeps references to argc and argv, which must outlive it. Only the
  // program name is passed, so Qt reads none of collect's arguments.
  static int argc = 1;
  static char name[] = "pollwick";
  static char* argv[] = {name, nullptr};
  return WithApplication(argc, argv, [&](QApplication& application) {
    // Lets desktop environments match the window to the application's desktop entry.
    QGuiApplication::setDesktopFileName(QStringLiteral("pollwick"));
    pollwick::CloseWindowsOnStopSignals();
    pollwick::QtDialogs dialogs;
    pollwick::DesktopShell shell;
    pollwick::Settings settings(
        [](const QString& problem) { pollwick::desktop::Warn(problem); });
    pollwick::AnswersWindow window(dialogs, shell, settings,
                                   pollwick::FirstLanAddress(), std::cout,
                                   std::cerr);
    window.setWindowIcon(pollwick::ApplicationIcon());
    window.show();
    // With no operand the stored Output Folder is used; otherwise the first operand, decoded from
    // the local 8-bit encoding.
    window.Start(folder.empty() ? pollwick::StoredOutputFolder(settings, shell)
                                : QString::fromLocal8Bit(folder[0]));
    return application.exec();
  });
}

}  // namespace

int PollwickDesktopMain(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  pollwick::Invocation invocation{};
  // A UsageError ends the program with a usage report and kUsageError before any command runs.
  try {
    invocation = pollwick::ReadCommandLine(arguments, kCommands);
  } catch (const pollwick::UsageError& error) {
    pollwick::ReportMisuse(std::cerr, "", error.what(),
                           pollwick::Usage(kCommands));
    return pollwick::kUsageError;
  }
  using Kind = pollwick::Invocation::Kind;
  int status = 0;
  switch (invocation.kind) {
    case Kind::kWindow:
      // The window gets the untouched argc and argv, so Qt sees any options of its own.
      return RunWindow(argc, argv);
    case Kind::kCommand:
      // The command runs on every word after its name.
      status =
          invocation.command->run({arguments.begin() + 1, arguments.end()});
      break;
    case Kind::kHelp:
      std::cout << pollwick::Usage(kCommands);
      break;
    case Kind::kVersion:
      std::cout << "pollwick " POLLWICK_VERSION "\n";
      break;
  }
  // The window's status returns directly; every other case passes through StatusOnceFlushed.
  return pollwick::StatusOnceFlushed(status);
}
