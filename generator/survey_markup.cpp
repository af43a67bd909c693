/*
 * Cuts a questions text into lines at CR LF and reads each bracket line as an item. ReadSurveyLine
 * dispatches on the character after "[": a question rewrites the caller's CurrentNumber, and later
 * answer lines reuse that string as their Number. Items are views into the line and that string,
 * so they last only until the next question. ParseSurveyLine adds the step report for a lone "[".
 */
#include "generator/survey_markup.h"

#include <cstring>

#include "generator/text_encoding.h"

namespace pollwick {
namespace {

// Positions 4 to 6 of an answer line, and its label from position 4 on.
SurveyItem Answer(ItemKind kind, std::string_view line,
                  std::string_view number) {
  // For "[r] a) Yes" the label starts at byte 3, so Tag is " a)" and Text is " a) Yes".
  const std::size_t tag_end = CharOffset(line, 6);
  SurveyItem item{kind, number, {}, std::nullopt};
  if (line.size() >= 3) {
    // The first two characters are ASCII, so the third starts at byte 2.
    const std::size_t label = 2 + CharLength(line, 2);
    item.Tag = line.substr(label, tag_end - label);
    item.Text = line.substr(label);
  }
  return item;
}

// The number at positions 2 to 4, up to the first "]"; the text follows the
// number and the character that closes it.
SurveyItem Question(std::string_view line, std::string& CurrentNumber) {
  // Takes up to three characters before any "]": "[12] Q" gives "12", and "[1234]" gives "123".
  std::size_t number_end = 1;
  std::size_t number_length = 0;
  while (number_length < 3 && number_end < line.size() &&
         line[number_end] != ']') {
    number_end += CharLength(line, number_end);
    ++number_length;
  }
  // The item's Number views this string, so the next question replaces it.
  CurrentNumber.assign(line.substr(1, number_end - 1));

  SurveyItem item{ItemKind::Question, CurrentNumber, {}, std::nullopt};
  std::size_t counted;
  const std::size_t text_start = CharOffset(line, number_length + 2, &counted);
  // Text stays empty when the line ends before the character that closes the number.
  if (counted == number_length + 2) item.Text = line.substr(text_start);
  return item;
}

}  // namespace

// An empty text starts done, so begin() equals end() and there are no lines.
SurveyLines::iterator::iterator(std::string_view text)
    : rest_(text.data()), end_(text.data() + text.size()), done_(text.empty()) {
  if (!done_) Cut();
}

void SurveyLines::iterator::Cut() {
  const char* start = rest_;
  const char* at = start;
  for (;;) {
    // A CR without a following LF stays in the line: "a\rb\r\nc" gives "a\rb" and "c".
    at = static_cast<const char*>(std::memchr(at, '\r', end_ - at));
    // With no CR LF left, the rest is the last line; "x\r\n" yields "x" and then "".
    if (at == nullptr || at + 1 >= end_) {
      line_ = std::string_view(start, end_ - start);
      rest_ = end_;
      last_ = true;
      return;
    }
    if (at[1] == '\n') break;
    ++at;
  }
  line_ = std::string_view(start, at - start);
  rest_ = at + 2;
  last_ = false;
}

SurveyLines::iterator& SurveyLines::iterator::operator++() {
  // Done is set only after the last line is yielded; until then, equality compares positions.
  if (last_) {
    done_ = true;
  } else {
    Cut();
  }
  return *this;
}

LineReading ReadSurveyLine(std::string_view line, std::string& CurrentNumber) {
  if (line.empty() || line[0] != '[') return {};
  // A lone "[" reads as a question with an empty number, which clears CurrentNumber.
  if (line.size() == 1) return {Question(line, CurrentNumber), true};
  switch (line[1]) {
    case 'r':
    case 'R':
      return {Answer(ItemKind::Radio, line, CurrentNumber)};
    case 'c':
    case 'C':
      return {Answer(ItemKind::CheckBox, line, CurrentNumber)};
    case 's':
    case 'S':
      return {
          SurveyItem{ItemKind::TextBox, CurrentNumber, {}, std::string_view()}};
    case 'l':
    case 'L':
      return {SurveyItem{
          ItemKind::TextArea, CurrentNumber, {}, std::string_view()}};
    default:
      // Only a digit after "[" starts a question, so "[x]" gives no item.
      if (line[1] >= '0' && line[1] <= '9')
        return {Question(line, CurrentNumber)};
      return {};
  }
}

std::optional<SurveyItem> ParseSurveyLine(std::string_view line,
                                          std::string& CurrentNumber,
                                          StepTrap& trap) {
  LineReading reading = ReadSurveyLine(line, CurrentNumber);
  // The lone "[" is reported at step 178, and its item is still returned.
  if (reading.lone_bracket) trap.Fail(kDigitTestStep, kLoneBracketFailure);
  return reading.item;
}

}  // namespace pollwick
