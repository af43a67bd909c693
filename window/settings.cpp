#include "window/settings.h"

#include <QPlainTextEdit>
#include <QTextDocument>
#include <utility>

#include "window/box_text.h"

namespace pollwick {
namespace {

QString Reason(QSettings::Status status) {
  return status == QSettings::FormatError
             ? QStringLiteral("its content is not in a readable format")
             : QStringLiteral("it cannot be read or written");
}

}  // namespace

Settings::Settings(FailureReport report_failure)
    : store_(QSettings::NativeFormat, QSettings::UserScope,
             QStringLiteral("Brenlow"), QStringLiteral("Pollwick")),
#ifdef POLLWICK_STORE_IS_INI_FILE
      file_(store_.fileName()),
#endif
      report_failure_(std::move(report_failure)) {
}

QString Settings::Read(const QString& name, const QString& default_text) {
  // The file may have been written around `store_`, by this object or by
  // another copy of the program; sync() reads it again if it has changed.
  store_.sync();
  const QString text =
      store_.contains(name) ? store_.value(name).toString() : default_text;
  CheckStatus(QStringLiteral("read"));
  return text;
}

void Settings::Write(const QString& name, const QString& text) {
#ifdef POLLWICK_STORE_IS_INI_FILE
  if (WroteFile(file_.Write(name, text))) return;
#endif
  WriteThroughQSettings(name, text);
}

void Settings::WriteBoxText(const QString& name, const QPlainTextEdit& box) {
#ifdef POLLWICK_STORE_IS_INI_FILE
  if (WroteFile(file_.Write(name, box.document()->toRawText(),
                            ini::LineBreaks::kBoxSeparators))) {
    return;
  }
#endif
  WriteThroughQSettings(name, BoxText(box));
}

#ifdef POLLWICK_STORE_IS_INI_FILE
// True when nothing is left to do: the value is written, or the failure
// reported. A file with faults is left to QSettings, which rewrites it with
// what it can read of it.
bool Settings::WroteFile(IniStoreFile::Outcome outcome) {
  if (outcome == IniStoreFile::Outcome::kFailed) {
    ReportOnce(QStringLiteral("saved"), QSettings::AccessError);
  }
  return outcome != IniStoreFile::Outcome::kUneditable;
}
#endif

void Settings::WriteThroughQSettings(const QString& name, const QString& text) {
  store_.setValue(name, text);
  store_.sync();
  CheckStatus(QStringLiteral("saved"));
}

void Settings::CheckStatus(const QString& action) {
  const QSettings::Status status = store_.status();
  if (status != QSettings::NoError) ReportOnce(action, status);
}

void Settings::ReportOnce(const QString& action, QSettings::Status status) {
  if (failure_reported_) return;
  failure_reported_ = true;
  // A file that could not be parsed was still written; what failed was
  // reading what it held before.
  const QString failed =
      status == QSettings::FormatError ? QStringLiteral("read") : action;
  report_failure_(QStringLiteral("The settings could not be %1: %2 (%3).")
                      .arg(failed, store_.fileName(), Reason(status)));
}

}  // namespace pollwick
