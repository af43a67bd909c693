#include "window/settings.h"

#include <QPlainTextEdit>
#include <QTextDocument>
#include <utility>

#include "window/box_text.h"
#include "window/ini_store_file.h"

namespace pollwick {

Settings::Settings(FailureReport report_failure)
    : store_(QSettings::NativeFormat, QSettings::UserScope,
             QStringLiteral("Brenlow"), QStringLiteral("Pollwick")),
      report_failure_(std::move(report_failure)) {
#ifdef POLLWICK_STORE_IS_INI_FILE
  file_ = std::make_unique<IniStoreFile>(store_.fileName());
#endif
}

Settings::~Settings() = default;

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
  if (file_ && file_->Write(name, text)) return;
  WriteThroughQSettings(name, text);
}

void Settings::WriteBoxText(const QString& name, const QPlainTextEdit& box) {
  if (file_ && file_->Write(name, box.document()->toRawText(),
                            ini::LineBreaks::kBoxSeparators)) {
    return;
  }
  WriteThroughQSettings(name, BoxText(box));
}

// A file with faults is rewritten whole with what QSettings can read of it;
// a file that cannot be written at all fails here too, and is reported.
void Settings::WriteThroughQSettings(const QString& name, const QString& text) {
  store_.setValue(name, text);
  store_.sync();
  CheckStatus(QStringLiteral("saved"));
}

void Settings::CheckStatus(const QString& action) {
  const QSettings::Status status = store_.status();
  if (status == QSettings::NoError || failure_reported_) return;
  failure_reported_ = true;
  // A file that could not be parsed was still written; what failed was
  // reading what it held before.
  const bool unreadable = status == QSettings::FormatError;
  report_failure_(
      QStringLiteral("The settings could not be %1: %2 (%3).")
          .arg(unreadable ? QStringLiteral("read") : action, store_.fileName(),
               unreadable
                   ? QStringLiteral("its content is not in a readable format")
                   : QStringLiteral("it cannot be read or written")));
}

}  // namespace pollwick
