/*
 * Splits typed question numbers at commas, blanks, tabs and line breaks, and joins a list back
 * with ", ".
 */
#include "collector/survey/question_numbers.h"

namespace pollwick {
namespace {

constexpr std::string_view kBetween = " ,\t\r\n";

}  // namespace

std::vector<std::string> ReadQuestionNumbers(std::string_view typed) {
  std::vector<std::string> numbers;
  std::size_t at = 0;
  while (at < typed.size()) {
    const std::size_t start = typed.find_first_not_of(kBetween, at);
    if (start == std::string_view::npos) break;
    // For the last word this is npos, so substr takes the rest and the loop ends; " 1,,3 " gives
    // "1" and "3".
    at = typed.find_first_of(kBetween, start);
    numbers.emplace_back(typed.substr(start, at - start));
  }
  return numbers;
}

std::string QuestionNumbersText(const std::vector<std::string>& numbers) {
  std::string text;
  for (const std::string& number : numbers) {
    if (!text.empty()) text += ", ";
    text += number;
  }
  return text;
}

}  // namespace pollwick
