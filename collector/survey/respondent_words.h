// The words serve adds to what respondents read, in each language a page
// can name: one table, so that a language is added in one place. The
// owner's own texts (title, questions, thank-you) stay as written.
#ifndef POLLWICK_COLLECTOR_SURVEY_RESPONDENT_WORDS_H_
#define POLLWICK_COLLECTOR_SURVEY_RESPONDENT_WORDS_H_

#include <cstddef>
#include <string_view>

namespace pollwick {

enum class Word {
  kThanks,           // "Thank you. Your answers have been saved."
  kClosed,           // "This survey is closed."
  kTakesNoMore,      // what a closed survey's page says next
  kAnswered,         // "You have already answered this survey."
  kNothingAnswered,  // "You have not answered any question."
  kChangeAnswers,    // "Change your answers"
  kChangeRefused,    // a change to a survey that takes none
  kChangeTooLate,    // a change after change_minutes
  kNotSaved,         // the answers could not be stored; send them again
  kRequired,         // "(required)", after a required question
  kProblem,          // the heading of the error summary
  kAnswerThis,       // under a required question that was missed
  kBackToSurvey,     // a link to the form
  kAnswerAgain,      // a link to the form, for another response
  kKiosk,            // the form starts again for the next person
  kStartNow,         // a link to start it at once
  kMayClose,         // "You can close this page."
  kSurvey,           // the title of a survey without one
};
inline constexpr std::size_t kWordCount =
    static_cast<std::size_t>(Word::kSurvey) + 1;

// `language` when it is one of kLanguages (page_settings.h), else "en".
std::string_view RespondentLanguage(std::string_view language);

// `word` in `language` (English for a language not in kLanguages), UTF-8.
std::string_view RespondentWord(Word word, std::string_view language);

}  // namespace pollwick

#endif  // POLLWICK_COLLECTOR_SURVEY_RESPONDENT_WORDS_H_
