// pollwick: the survey window, or `pollwick generate` with no window at all.
#include <QCoreApplication>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "generator/generate_command.h"
#include "startup/shell_folders.h"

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
      .desktop_folder = pollwick::DesktopFolder().toStdString(),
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

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::string_view(argv[1]) == "generate") {
    return RunGenerate(argc, argv);
  }
  std::cerr << "pollwick: the survey window is not built yet; use "
               "'pollwick generate'.\n"
            << pollwick::kGenerateUsage;
  return pollwick::kUsageError;
}
