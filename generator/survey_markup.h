// The bracket markup of the survey questions box.
//
// "[1] What product did you test?" opens question 1; "[r]", "[c]", "[s]" and
// "[l]" lines below it are its radio buttons, check boxes, text box and text
// area. The reader never rejects a text: a line that is not markup is passed
// over, and the only state is the number of the last question read.
#ifndef POLLWICK_GENERATOR_SURVEY_MARKUP_H_
#define POLLWICK_GENERATOR_SURVEY_MARKUP_H_

#include <cstddef>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

#include "generator/step_trap.h"

namespace pollwick {

enum class ItemKind { Question, Radio, CheckBox, TextBox, TextArea };

// One recognised markup line. The views point into the line and into the
// reader's CurrentNumber, so an item lives until the next line is read.
struct SurveyItem {
  ItemKind Kind;
  std::string_view Number;  // 0 to 3 characters
  std::string_view Tag;     // Radio and CheckBox: the characters 4 to 6
  // Missing when the line is too short to be cut; the page line that needs
  // it then fails.
  std::optional<std::string_view> Text;
};

// The lines of a questions text, cut at every CR LF pair, as a lazy range of
// views into the text. A lone CR or LF stays inside its line. An empty text
// has no lines; otherwise there is one line more than there are separators.
class SurveyLines {
 public:
  class iterator {
   public:
    using iterator_category = std::input_iterator_tag;
    using value_type = std::string_view;
    using difference_type = std::ptrdiff_t;
    using pointer = const std::string_view*;
    using reference = std::string_view;

    iterator() = default;
    std::string_view operator*() const { return line_; }
    iterator& operator++();
    iterator operator++(int) {
      iterator before = *this;
      ++*this;
      return before;
    }
    bool operator==(const iterator& other) const {
      return done_ == other.done_ && (done_ || rest_ == other.rest_);
    }

   private:
    friend class SurveyLines;
    explicit iterator(std::string_view text);
    void Cut();

    std::string_view line_;
    const char* rest_ = nullptr;  // the first byte after line_'s separator
    const char* end_ = nullptr;
    bool last_ = false;  // line_ had no separator after it
    bool done_ = true;
  };

  explicit SurveyLines(std::string_view text) : text_(text) {}
  iterator begin() const { return iterator(text_); }
  iterator end() const { return iterator(); }

 private:
  std::string_view text_;
};

inline SurveyLines SplitSurveyLines(std::string_view questions) {
  return SurveyLines(questions);
}

// What one line reads as. `lone_bracket`: the line is exactly "[", which
// fails the digit test of step 178 and is then read as a question with an
// empty number and no text.
struct LineReading {
  std::optional<SurveyItem> item;
  bool lone_bracket = false;
};

// Reads one line, reporting nothing. Replaces CurrentNumber when the line is
// a question.
LineReading ReadSurveyLine(std::string_view line, std::string& CurrentNumber);

// The message of step 178 for a lone "[".
inline constexpr std::string_view kLoneBracketFailure =
    "The line is only \"[\": no kind letter or number follows it";
inline constexpr int kDigitTestStep = 178;

// ReadSurveyLine, with a lone "[" reported through `trap` as step 178.
std::optional<SurveyItem> ParseSurveyLine(std::string_view line,
                                          std::string& CurrentNumber,
                                          StepTrap& trap);

}  // namespace pollwick

#endif  // POLLWICK_GENERATOR_SURVEY_MARKUP_H_
