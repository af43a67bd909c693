/*
 * Finds a shipped file by testing for it beside the program, then under the program folder's
 * ../share/pollwick, and falls back to the first path when neither exists.
 */
#include "generator/shipped_files.h"

#include <filesystem>
#include <system_error>

#include "generator/file_system.h"

namespace pollwick {

std::string ShippedFilePath(std::string_view program_folder,
                            std::string_view relative) {
  std::string beside(program_folder);
  beside += kPathSeparator;
  beside += relative;
  // The error_code overload makes a failing check count as absent instead of throwing; both checks
  // reuse it.
  std::error_code error;
  if (std::filesystem::exists(beside, error)) return beside;

  std::string installed(program_folder);
  for (std::string_view part : {"..", "share", "pollwick"}) {
    installed += kPathSeparator;
    installed += part;
  }
  installed += kPathSeparator;
  installed += relative;
  if (std::filesystem::exists(installed, error)) {
    // Shown in the Background box: "/usr/share/...", not "/usr/bin/../".
    return std::filesystem::path(installed).lexically_normal().string();
  }
  return beside;
}

}  // namespace pollwick
