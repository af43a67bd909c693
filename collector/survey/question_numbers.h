// Question numbers as an owner types them, "1, 3" or "1 3": the required
// questions in the results' Settings form and in the Answers window.
#ifndef POLLWICK_COLLECTOR_SURVEY_QUESTION_NUMBERS_H_
#define POLLWICK_COLLECTOR_SURVEY_QUESTION_NUMBERS_H_

#include <string>
#include <string_view>
#include <vector>

namespace pollwick {

// The words of `typed` between commas, blanks, tabs and line breaks, in
// order; none for a text of only those. Whether each is a question number
// is the settings' to say (ChangeSettings).
std::vector<std::string> ReadQuestionNumbers(std::string_view typed);

// `numbers` as an owner types them: "1, 3".
std::string QuestionNumbersText(const std::vector<std::string>& numbers);

}  // namespace pollwick

#endif  // POLLWICK_COLLECTOR_SURVEY_QUESTION_NUMBERS_H_
