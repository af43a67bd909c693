// The "Start Creating Survey" run: copy the picture, write the page, confirm,
// and hand the page to the browser.
#ifndef POLLWICK_GENERATOR_GENERATE_SURVEY_H_
#define POLLWICK_GENERATOR_GENERATE_SURVEY_H_

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "generator/stamp.h"
#include "generator/step_trap.h"
#include "generator/survey_markup.h"

namespace pollwick {

inline constexpr std::string_view kGenerateLocation =
    "in Zendrik11/7/2013.Form1.PushButton17_Click ";

// The seven box texts the run reads, all UTF-8, multi-line texts in CR LF.
struct SurveyBoxes {
  std::string_view title;          // Text1 "Page Title"
  std::string_view questions;      // Text2, the markup
  std::string_view background;     // Text3 "Background Image"
  std::string_view output_folder;  // Text4 "Output Folder", used as typed
  std::string_view name;           // Text5 "Name"
  std::string_view email;          // Text6 "Email"
  std::string_view message;        // Text7 "Message"
};

// Everything of the run that reaches past the files it writes.
class SurveyHost : public ErrorReporter {
 public:
  // The "Done." box; returns when it is dismissed.
  virtual void ShowDone() = 0;
  // Hands the page to the default browser without waiting for it.
  virtual void OpenPage(const std::string& page_file,
                        const std::string& working_folder) = 0;
  // The time and date that stamp the submit button.
  virtual StampTime Now() = 0;
};

// The markup of a run that reads it as it comes rather than from a box, and
// whoever else looks at its lines while the page reads them.
class MarkupSource {
 public:
  virtual ~MarkupSource() = default;
  // Calls `read` with each line, in order. Throws StepFailure when the text
  // cannot be read.
  virtual void ReadLines(const std::function<void(std::string_view)>& read) = 0;
  // Each line and what the page read in it, before anything of the line is
  // written or reported.
  virtual void Saw(std::string_view line, const LineReading& reading) = 0;
};

// Runs every step, reporting each failed one to `host` and going on. Returns
// the page file when the run created, wrote and closed it whole; only then
// are "Done." shown and the page opened.
std::optional<std::string> GenerateSurvey(const SurveyBoxes& boxes,
                                          SurveyHost& host);

// The same with the markup lines from `questions`; boxes.questions is not
// read. Each line is read once. Throws StepFailure when `questions` cannot
// be read; the page is then not written.
std::optional<std::string> GenerateSurvey(const SurveyBoxes& boxes,
                                          MarkupSource& questions,
                                          SurveyHost& host);

}  // namespace pollwick

#endif  // POLLWICK_GENERATOR_GENERATE_SURVEY_H_
