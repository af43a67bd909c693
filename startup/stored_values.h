// The named text values that start-up reads and writes, behind an interface
// so that the splash can be driven without the user's real settings.
#ifndef POLLWICK_STARTUP_STORED_VALUES_H_
#define POLLWICK_STARTUP_STORED_VALUES_H_

#include <QString>

#include "window/settings.h"

namespace pollwick {

class StoredValues {
 public:
  virtual ~StoredValues() = default;

  // The stored text of `name`, or `default_text` when there is none.
  virtual QString Read(const QString& name, const QString& default_text) = 0;

  // Stores `text` under `name` at once.
  virtual void Write(const QString& name, const QString& text) = 0;
};

// The per-user settings store seen through StoredValues.
class SettingsValues : public StoredValues {
 public:
  explicit SettingsValues(Settings& settings) : settings_(settings) {}

  QString Read(const QString& name, const QString& default_text) override {
    return settings_.Read(name, default_text);
  }
  void Write(const QString& name, const QString& text) override {
    settings_.Write(name, text);
  }

 private:
  Settings& settings_;
};

}  // namespace pollwick

#endif  // POLLWICK_STARTUP_STORED_VALUES_H_
