// Markup lines that the page reads in a way that loses answers: the checker
// behind `pollwick check`, the warnings of `pollwick generate` and the marks
// in the window's questions box.
//
// The checker reads each line with ReadSurveyLine, exactly as the page does,
// and never changes what is written. It keeps the question numbers seen so
// far and the answers of the question being read, nothing of the text.
#ifndef POLLWICK_GENERATOR_MARKUP_CHECK_H_
#define POLLWICK_GENERATOR_MARKUP_CHECK_H_

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "generator/survey_markup.h"

namespace pollwick {

enum class CheckCode {
  kAnswerBeforeQuestion,
  kDuplicateAnswer,
  kDuplicateQuestion,
  kDuplicateTextField,
  kIgnoredLine,
  kLongNumber,
  kUnclosedNumber,
  kEmptyAnswer,
  kLoneBracket,
};

// The code as users see it, such as "duplicate-answer".
std::string_view CheckCodeName(CheckCode code);

struct MarkupFinding {
  std::size_t line;    // from 1
  std::size_t column;  // from 1, in characters
  CheckCode code;
  std::string message;
};

// Where findings go, and whether their words are read. A sink that past a
// limit only counts the findings says so through `worded`; the checks then
// may leave a finding's message empty and spare its cost, which a million
// findings make worth sparing.
class FindingSink {
 public:
  template <typename Take>
  requires(!std::is_same_v<std::remove_cvref_t<Take>, FindingSink> &&
           std::is_invocable_v<Take&, const MarkupFinding&>)
      FindingSink(Take&& take)  // not explicit: any callable is a sink
      : take_(std::forward<Take>(take)) {}
  FindingSink(std::function<void(const MarkupFinding&)> take,
              std::function<bool()> worded)
      : take_(std::move(take)), worded_(std::move(worded)) {}

  void operator()(const MarkupFinding& finding) const { take_(finding); }
  // Whether the next finding's message is read.
  bool worded() const { return !worded_ || worded_(); }

 private:
  std::function<void(const MarkupFinding&)> take_;
  std::function<bool()> worded_;  // empty: always
};

// What a line is to the checks that look beyond it. `key` points into the
// line or into the reader's CurrentNumber, so it lives until the next line.
struct LineRole {
  enum class Kind {
    kOther,        // passed over by the page
    kQuestion,     // key: the question number
    kLoneBracket,  // "[" alone: read as a question with no number
    kRadio,        // key: the tag
    kCheckBox,     // key: the tag
    kTextField,    // "[s]" or "[l]"
  };
  Kind kind = Kind::kOther;
  std::string_view key = {};
  bool blank = false;  // kRadio, kCheckBox: no tag and no label
};

// Reads lines one after another as the page does, and reports what is wrong
// with a line on its own: ignored-line, long-number, unclosed-number,
// empty-answer and lone-bracket.
class LineChecker {
 public:
  LineRole Check(std::string_view line, std::size_t line_number,
                 const FindingSink& report);

  // The same for a line that the page has read already: `reading` is what
  // ReadSurveyLine made of it.
  static LineRole Judge(std::string_view line, const LineReading& reading,
                        std::size_t line_number, const FindingSink& report);

 private:
  std::string CurrentNumber;
};

// The answers under the question being read: answer-before-question,
// duplicate-answer and duplicate-text-field. Copies are independent.
class AnswerScope {
 public:
  // A question line starts a new scope; a lone "[" starts one whose answers
  // have no name.
  void Open(std::size_t line_number, bool numbered);

  // An answer line (kRadio, kCheckBox or kTextField). Returns true when the
  // scope now holds something it did not hold before, so that later lines
  // may be judged differently.
  bool Add(const LineRole& role, std::size_t line_number,
           const FindingSink& report);

 private:
  enum class State { kNoQuestion, kUnnamed, kNumbered };

  State state_ = State::kNoQuestion;
  std::size_t opened_at_ = 0;
  std::optional<std::size_t> text_field_at_;
  // The first line of each tag: its kind letter and the tag as key. A few
  // answers are searched in order; many more go through the map.
  std::vector<std::pair<std::string, std::size_t>> few_tags_;
  std::unordered_map<std::string, std::size_t> many_tags_;
};

// Every question number read so far and the line that first used it:
// duplicate-question.
class QuestionNumbers {
 public:
  void Add(std::string_view number, std::size_t line_number,
           const FindingSink& report);

 private:
  // Where `number` was first used: 0 while it is new.
  std::size_t& FirstLine(std::string_view number);

  // Numbers of one to three digits, nearly all of them, by length and value:
  // "7" at 7, "07" at 10 + 7, "007" at 110 + 7.
  std::vector<std::size_t> digits_;
  std::unordered_map<std::string, std::size_t> first_line_;  // the others
};

// All the checks, one line after another.
class MarkupChecker {
 public:
  explicit MarkupChecker(FindingSink report) : report_(std::move(report)) {}

  // Checks the next line of the text; the first is line 1.
  void CheckLine(std::string_view line);

  // Checks the next line as the page read it, so that it is read once. Use
  // either this or CheckLine for all the lines of one text.
  void Watch(std::string_view line, const LineReading& reading);

 private:
  void Follow(const LineRole& role);

  FindingSink report_;
  std::size_t line_number_ = 0;
  LineChecker lines_;
  AnswerScope scope_;
  QuestionNumbers numbers_;
};

// Checks a whole questions text (lines joined by CR LF), in line order.
void CheckMarkup(std::string_view questions, const FindingSink& report);

}  // namespace pollwick

#endif  // POLLWICK_GENERATOR_MARKUP_CHECK_H_
