// pollwick: the survey window, or `pollwick generate` with no window at all.
#include <QApplication>
#include <QCoreApplication>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "generator/generate_command.h"
#include "startup/desktop_shell.h"
#include "startup/main_module.h"
#include "startup/window_program.h"

namespace {

int RunGenerate(int argc, char** argv) {
#ifdef SIGXFSZ
  // A file size limit then fails the write, which is reported, instead of
  // killing the program halfway through a page.
  std::signal(SIGXFSZ, SIG_IGN);
#endif
  QCoreApplication application(argc, argv);
  const char* epoch = std::getenv("SOURCE_DATE_EPOCH");
  const pollwick::CommandEnvironment environment{
      .program_folder = pollwick::ProgramFolder().toStdString(),
      .desktop_folder = pollwick::Main::FolderWithSeparator().toStdString(),
      .source_date_epoch =
          epoch ? std::optional<std::string>(epoch) : std::nullopt,
      .input = std::cin,
      .output = std::cout,
      .errors = std::cerr,
      .open_page =
          [](const std::string& page, const std::string& folder) {
            pollwick::OpenWithDefaultHandler(QString::fromStdString(page),
                                             QString::fromStdString(folder));
          },
  };
  return pollwick::RunGenerateCommand(
      std::vector<std::string>(argv + 2, argv + argc), environment);
}

int RunWindow(int argc, char** argv) {
  QApplication application(argc, argv);
  // Qt has taken its own options by now; anything else is not ours either.
  if (QCoreApplication::arguments().size() > 1) {
    std::cerr << "usage: pollwick\n" << pollwick::kGenerateUsage;
    return pollwick::kUsageError;
  }
  pollwick::WindowProgram program;
  // A window closed while the program was starting ends it there.
  if (!program.Load()) return 0;
  program.window().show();
  return application.exec();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::string_view(argv[1]) == "generate") {
    return RunGenerate(argc, argv);
  }
  return RunWindow(argc, argv);
}
