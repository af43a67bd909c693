/*
 * Implements SurveyHost for the window by converting UTF-8 standard strings to QString and passing
 * each call on to the dialogs or the shell.
 */
#include "window/window_host.h"

#include "generator/error_report.h"

namespace pollwick {
namespace {

QString FromUtf8(std::string_view text) {
  // Passes the size explicitly, since a string_view need not be null-terminated.
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

void WindowHost::ReportError(std::string_view description,
                             std::string_view location, int line) {
  // Shown as a warning box modal over window_.
  dialogs_.ShowMessage(window_, QMessageBox::Warning,
                       FromUtf8(kErrorReportTitle),
                       FromUtf8(ErrorReportText(description, location, line)));
}

void WindowHost::ShowDone() {
  dialogs_.ShowMessage(window_, QMessageBox::NoIcon, kAppTitle,
                       QStringLiteral("Done."));
}

void WindowHost::OpenPage(const std::string& page_file,
                          const std::string& working_folder) {
  shell_.OpenPage(FromUtf8(page_file), FromUtf8(working_folder));
}

StampTime WindowHost::Now() { return shell_.Now(); }

}  // namespace pollwick
