// How a click handler's failures and the generation run reach the window:
// "Application Error" boxes, the "Done." box, the browser and the clock.
#ifndef POLLWICK_WINDOW_WINDOW_HOST_H_
#define POLLWICK_WINDOW_WINDOW_HOST_H_

#include "generator/generate_survey.h"
#include "window/dialogs.h"
#include "window/shell.h"

class QWidget;

namespace pollwick {

inline constexpr char kAppTitle[] = "Pollwick";

class WindowHost : public SurveyHost {
 public:
  // The boxes are modal over `window`.
  WindowHost(QWidget* window, Dialogs& dialogs, Shell& shell)
      : window_(window), dialogs_(dialogs), shell_(shell) {}

  void ReportError(std::string_view description, std::string_view location,
                   int line) override;
  void ShowDone() override;
  void OpenPage(const std::string& page_file,
                const std::string& working_folder) override;
  StampTime Now() override;

 private:
  QWidget* window_;
  Dialogs& dialogs_;
  Shell& shell_;
};

}  // namespace pollwick

#endif  // POLLWICK_WINDOW_WINDOW_HOST_H_
