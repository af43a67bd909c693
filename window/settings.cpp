#include "window/settings.h"

#include <utility>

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
      report_failure_(std::move(report_failure)) {}

QString Settings::Read(const QString& name, const QString& default_text) {
  const QString text =
      store_.contains(name) ? store_.value(name).toString() : default_text;
  CheckStatus(QStringLiteral("read"));
  return text;
}

void Settings::Write(const QString& name, const QString& text) {
  store_.setValue(name, text);
  store_.sync();
  CheckStatus(QStringLiteral("saved"));
}

void Settings::CheckStatus(const QString& action) {
  const QSettings::Status status = store_.status();
  if (status == QSettings::NoError || failure_reported_) return;
  failure_reported_ = true;
  report_failure_(QStringLiteral("The settings could not be %1: %2 (%3).")
                      .arg(action, store_.fileName(), Reason(status)));
}

}  // namespace pollwick
