// The per-user settings store: named text values under "Brenlow" /
// "Pollwick". Every write reaches the disk before it returns, so a program
// killed right after a keystroke loses nothing.
#ifndef POLLWICK_WINDOW_SETTINGS_H_
#define POLLWICK_WINDOW_SETTINGS_H_

#include <QSettings>
#include <QString>
#include <functional>
#include <memory>

class QPlainTextEdit;

namespace pollwick {

class IniStoreFile;

// The value of the main window's Output Folder box, from which the Answers
// window collects by default.
inline constexpr char kOutputFolderValue[] = "Output Folder";

class Settings {
 public:
  // Called with a description of the first failed read or write, and never
  // again for the same store: one box per run is enough to warn the user.
  using FailureReport = std::function<void(const QString& problem)>;

  explicit Settings(FailureReport report_failure);
  ~Settings();

  // The stored text of `name`, or `default_text` when no such value exists.
  // An empty stored text is a value, not an absence.
  QString Read(const QString& name, const QString& default_text);

  // Stores `text` whole, creating the value as needed.
  void Write(const QString& name, const QString& text);

  // Stores the text of a multi-line box as Write(name, BoxText(box)) would,
  // without first making a CR LF copy of what may be a megabyte of text.
  void WriteBoxText(const QString& name, const QPlainTextEdit& box);

 private:
  void WriteThroughQSettings(const QString& name, const QString& text);
  void CheckStatus(const QString& action);

  QSettings store_;
  // Where the store is an INI file, values are written into it directly;
  // QSettings writes only what this cannot. Null elsewhere.
  std::unique_ptr<IniStoreFile> file_;
  FailureReport report_failure_;
  bool failure_reported_ = false;
};

}  // namespace pollwick

#endif  // POLLWICK_WINDOW_SETTINGS_H_
