// The survey page, line by line: a fixed head with the title and the name and
// e-mail fields, a few lines per markup item, and a tail with the message and
// the FINISHED button. Every line is one numbered step of the generation run.
#ifndef POLLWICK_GENERATOR_SURVEY_PAGE_H_
#define POLLWICK_GENERATOR_SURVEY_PAGE_H_

#include <string_view>

#include "generator/page_output.h"
#include "generator/stamp.h"
#include "generator/step_trap.h"
#include "generator/survey_markup.h"

namespace pollwick {

struct SurveyPage {
  std::string_view PageTitle = {};
  std::string_view BackgroundFile = {};  // a file name without its folder
  std::string_view NamePreset = {};
  std::string_view EmailPreset = {};
  std::string_view MessageText = {};  // lines separated by CR LF
};

// Each line is written under its own step number through `trap`; a line that
// cannot be produced or written is reported and left out, and writing goes
// on with the next line.
void WriteSurveyHead(const SurveyPage& page, PageOutput& out, StepTrap& trap);
void WriteSurveyItem(const SurveyItem& item, PageOutput& out, StepTrap& trap);
void WriteSurveyTail(const SurveyPage& page, const StampTime& stamp,
                     PageOutput& out, StepTrap& trap);

}  // namespace pollwick

#endif  // POLLWICK_GENERATOR_SURVEY_PAGE_H_
