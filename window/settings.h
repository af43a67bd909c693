// The per-user settings store: named text values under "Brenlow" /
// "Pollwick". Every write reaches the disk before it returns, so a program
// killed right after a keystroke loses nothing.
#ifndef POLLWICK_WINDOW_SETTINGS_H_
#define POLLWICK_WINDOW_SETTINGS_H_

#include <QSettings>
#include <QString>
#include <functional>

class QPlainTextEdit;

#ifdef POLLWICK_STORE_IS_INI_FILE
#include "window/ini_store_file.h"
#endif

namespace pollwick {

class Settings {
 public:
  // Called with a description of the first failed read or write, and never
  // again for the same store: one box per run is enough to warn the user.
  using FailureReport = std::function<void(const QString& problem)>;

  explicit Settings(FailureReport report_failure);

  // The stored text of `name`, or `default_text` when no such value exists.
  // An empty stored text is a value, not an absence.
  QString Read(const QString& name, const QString& default_text);

  // Stores `text` whole, creating the value as needed.
  void Write(const QString& name, const QString& text);

  // Stores the text of a multi-line box as Write(name, BoxText(box)) would,
  // without first making a CR LF copy of what may be a megabyte of text.
  void WriteBoxText(const QString& name, const QPlainTextEdit& box);

 private:
#ifdef POLLWICK_STORE_IS_INI_FILE
  bool WroteFile(IniStoreFile::Outcome outcome);
#endif
  void WriteThroughQSettings(const QString& name, const QString& text);
  void CheckStatus(const QString& action);
  void ReportOnce(const QString& action, QSettings::Status status);

  QSettings store_;
#ifdef POLLWICK_STORE_IS_INI_FILE
  // Values are written into the store's file directly; QSettings, which
  // takes about 25 ms for a megabyte of text, writes only what this cannot.
  IniStoreFile file_;
#endif
  FailureReport report_failure_;
  bool failure_reported_ = false;
};

}  // namespace pollwick

#endif  // POLLWICK_WINDOW_SETTINGS_H_
