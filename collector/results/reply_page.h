// What a respondent reads instead of the survey: the reply to a stored
// post, and the pages of a closed survey and of one already answered.
// Each is the survey's title over a few plain words, on the results' page
// frame, so that it reads well on a phone.
#ifndef POLLWICK_COLLECTOR_RESULTS_REPLY_PAGE_H_
#define POLLWICK_COLLECTOR_RESULTS_REPLY_PAGE_H_

#include <string>
#include <string_view>

namespace pollwick {

inline constexpr std::string_view kThanksText =
    "Thank you. Your answers have been saved.";
inline constexpr std::string_view kClosedText = "This survey is closed.";
inline constexpr std::string_view kAnsweredText =
    "You have already answered this survey.";

// A page titled `title` (the survey's; "Survey" when it has none) showing
// `text`, plain text whose line breaks stay.
std::string ReplyPageHtml(std::string_view title, std::string_view text);

}  // namespace pollwick

#endif  // POLLWICK_COLLECTOR_RESULTS_REPLY_PAGE_H_
