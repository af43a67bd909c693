/*
 * Finds markup lines that the page reads in a way that loses answers. LineChecker gets a
 * LineReading, either by reading the line itself or by taking the page's, reports what is wrong
 * with that line alone and returns a LineRole. MarkupChecker::Follow hands question roles to
 * QuestionNumbers and opens a fresh AnswerScope, and hands answer roles to that scope. Messages
 * for the findings that may come by the million are built in one reused per-thread finding, and
 * only when the sink reads words. A role's key is valid only until the next line.
 */
#include "generator/markup_check.h"

#include <algorithm>
#include <cstdio>

#include "generator/error_report.h"
#include "generator/survey_markup.h"
#include "generator/text_encoding.h"

namespace pollwick {
namespace {

// Answers kept in order before they are moved into the map.
constexpr std::size_t kFewTags = 16;
// The characters of the line that a message quotes.
constexpr std::size_t kQuotedChars = 16;

// Only ASCII digits count; no locale is consulted.
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A character that the kind test of ParseSurveyLine accepts after "[".
bool IsKindOrDigit(char c) {
  switch (c) {
    case 'r':
    case 'R':
    case 'c':
    case 'C':
    case 's':
    case 'S':
    case 'l':
    case 'L':
      return true;
    default:
      return IsDigit(c);
  }
}

// Blanks, tabs, the other spaces of Unicode and the control characters
// that show as nothing.
bool IsBlank(char32_t c) {
  // The byte order mark counts as blank here; PassedOver stops its blank count at it so that it
  // can be named on its own.
  return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r' ||
         c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200B) ||
         c == 0x202F || c == 0x205F || c == 0x3000 || c == 0xFEFF;
}

// An empty text is blank, since the loop never runs; ASCII bytes are tested directly, and only
// other bytes are decoded as UTF-8.
bool IsBlankText(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte < 0x80) {  // most labels: a blank, then a letter
      if (!IsBlank(byte)) return false;
      ++at;
      continue;
    }
    const DecodedChar c = DecodeUtf8(text, at);
    if (!IsBlank(c.code)) return false;
    at += c.length;
  }
  return true;
}

bool IsPrintableAscii(char c) { return c >= 0x20 && c < 0x7F; }

// Appends `text` in quotation marks, safe for a terminal and for the
// one-line form of a finding: control characters are escaped, bytes that are
// not UTF-8 become U+FFFD, and a long text is cut short.
void AppendQuoted(std::string& out, std::string_view text) {
  out += '"';
  const std::string_view head = text.substr(0, kQuotedChars);
  std::size_t at = 0;
  // If the first 16 bytes are all printable ASCII, they are the first 16 characters and go in at
  // once; otherwise at stays 0 and the loop decodes from the start. A 20-letter ASCII text gives
  // its first 16 letters and "...".
  if (std::all_of(head.begin(), head.end(), IsPrintableAscii)) {
    out += head;  // nearly every text: one byte a character, none to escape
    at = head.size();
  }
  for (std::size_t chars = at; at < text.size() && chars < kQuotedChars;
       ++chars) {
    const DecodedChar c = DecodeUtf8(text, at);
    at += c.length;
    // Control characters go through OneLine for their escaped form.
    if (c.code < 0x20 || c.code == 0x7F) {
      out += OneLine(text.substr(at - c.length, c.length));
    } else if (c.code >= 0x80 && c.code < 0xA0) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02x",
                    static_cast<unsigned>(c.code));
      out += escaped;
    } else if (c.code >= 0xD800 && c.code <= 0xDFFF) {
      AppendUtf8(out, kReplacementCharacter);
    } else {
      AppendUtf8(out, c.code);
    }
  }
  if (at < text.size()) out += "...";
  out += '"';
}

std::string Quote(std::string_view text) {
  std::string out;
  AppendQuoted(out, text);
  return out;
}

// CharOffset at the text's end yields its number of characters, for columns counted in characters
// rather than bytes.
std::size_t CharCount(std::string_view text) {
  std::size_t counted;
  CharOffset(text, text.size(), &counted);
  return counted;
}

std::string LineName(std::size_t line_number) {
  return "line " + std::to_string(line_number);
}

// A finding whose message is written into a buffer that lives on from one
// finding to the next: the most common ones come by the million, and then
// cost no allocation each.
MarkupFinding& Scratch(std::size_t line_number, std::size_t column,
                       CheckCode code) {
  // One finding per thread, reused: the reference holds only until the next Scratch call on that
  // thread, so a sink that keeps a finding must copy it. clear() empties the message but keeps its
  // capacity.
  thread_local MarkupFinding finding{};
  finding.line = line_number;
  finding.column = column;
  finding.code = code;
  finding.message.clear();
  return finding;
}

// The reason why the page passes over a non-empty line, and what was likely
// meant. Lines of blanks lose nothing and pass without a word.
std::optional<MarkupFinding> PassedOver(std::string_view line,
                                        std::size_t line_number) {
  // IsBlankText is true for an empty line, so line[0] below always exists.
  if (IsBlankText(line)) return std::nullopt;
  if (line[0] == '[') {
    const DecodedChar second = DecodeUtf8(line, 1);
    std::string message;
    const std::size_t after = line.find_first_not_of(" \t", 1);
    // "[ r yes" has a blank and then a kind letter, so the advice is to drop the blank; "[x yes"
    // gets the other message, quoting "x". Column 2 is the character after "[".
    if ((second.code == ' ' || second.code == '\t') &&
        after != std::string_view::npos && IsKindOrDigit(line[after])) {
      message =
          "\"[\" is followed by a blank, so the page leaves the line out: "
          "write the kind letter or the number right after \"[\"";
    } else {
      message = "\"[\" is followed by " + Quote(line.substr(1, second.length)) +
                ", which is no kind letter or digit, so the page leaves the "
                "line out: use r, c, s or l for an answer, or a digit for a "
                "question";
    }
    return MarkupFinding{line_number, 2, CheckCode::kIgnoredLine, message};
  }

  std::string message =
      "the line does not start with \"[\", so the page leaves it out: ";
  const DecodedChar first = DecodeUtf8(line, 0);
  std::size_t blanks = 0;
  std::size_t at = 0;
  // Counts leading blank characters, not bytes, and stops at a byte order mark. "  [1] Age" gives
  // blanks 2 and at 2, which points at "[", so the message says "2 blanks come before".
  while (at < line.size()) {
    const DecodedChar c = DecodeUtf8(line, at);
    if (!IsBlank(c.code) || c.code == 0xFEFF) break;
    at += c.length;
    ++blanks;
  }
  // Brackets that may be typed in place of "[", which count only when a kind letter or digit
  // follows, as in "(1] Age" or "{r} Yes".
  static constexpr std::string_view kOpeners[] = {"(", "{", "<", "\uFF3B",
                                                  "\u3010"};
  const auto opener = std::find_if(
      std::begin(kOpeners), std::end(kOpeners), [&](std::string_view o) {
        return line.starts_with(o) && line.size() > o.size() &&
               IsKindOrDigit(line[o.size()]);
      });
  // The byte order mark is tested first, since it also ends the blank count above.
  if (first.code == 0xFEFF) {
    message +=
        "it starts with an invisible byte order mark (U+FEFF); save the text "
        "without it";
  } else if (blanks > 0 && at < line.size() && line[at] == '[') {
    message +=
        "markup must start in the first column, and " + std::to_string(blanks) +
        (blanks == 1 ? " blank comes" : " blanks come") + " before \"[\"";
  } else if (opener != std::end(kOpeners)) {
    message += Quote(*opener) + " stands where \"[\" is meant";
  } else {
    message +=
        "to show this text, make it a question line such as \"[1] ...\" or "
        "the label of an answer";
  }
  return MarkupFinding{line_number, 1, CheckCode::kIgnoredLine, message};
}

// A question's number: more than three digits, or not closed by "]".
void CheckNumber(std::string_view line, const SurveyItem& item,
                 std::size_t line_number, const FindingSink& report) {
  // Two cases, in order. Four or more digits right after "[" give long-number at column 5;
  // otherwise the byte just past the number must be "]". close counts bytes while the column
  // counts characters: if the page takes the number "12" from "[12 Age", close is 3, a blank
  // stands there, and the column is 4.
  const std::size_t number_chars = CharCount(item.Number);
  const std::size_t close = 1 + item.Number.size();
  // Appends what the page made of the line, its number and the start of its text, to either
  // message.
  const auto shown = [&](std::string& message) {
    message.append("the page numbers the question ");
    AppendQuoted(message, item.Number);
    if (item.Text) {
      message.append(" and its text begins ");
      AppendQuoted(message, *item.Text);
    } else {
      message.append(" and has no text for it (the run reports step 200)");
    }
  };
  if (line.size() >= 5 && IsDigit(line[1]) && IsDigit(line[2]) &&
      IsDigit(line[3]) && IsDigit(line[4])) {
    std::size_t digits = 1;
    while (digits < line.size() && IsDigit(line[digits])) ++digits;
    MarkupFinding& finding = Scratch(line_number, 5, CheckCode::kLongNumber);
    // When the sink only counts, the message stays empty and no quoting is done.
    if (report.worded()) {
      finding.message.append("question number ");
      AppendQuoted(finding.message, line.substr(1, digits - 1));
      finding.message.append(" has more than three digits: ");
      shown(finding.message);
    }
    report(finding);
  } else if (close >= line.size() || line[close] != ']') {
    MarkupFinding& finding =
        Scratch(line_number, number_chars + 2, CheckCode::kUnclosedNumber);
    if (report.worded()) {
      finding.message.append("question number is not closed by \"]\": ");
      shown(finding.message);
    }
    report(finding);
  }
}

}  // namespace

// A value outside the enumerators falls through the switch to "unknown".
std::string_view CheckCodeName(CheckCode code) {
  switch (code) {
    case CheckCode::kAnswerBeforeQuestion:
      return "answer-before-question";
    case CheckCode::kDuplicateAnswer:
      return "duplicate-answer";
    case CheckCode::kDuplicateQuestion:
      return "duplicate-question";
    case CheckCode::kDuplicateTextField:
      return "duplicate-text-field";
    case CheckCode::kIgnoredLine:
      return "ignored-line";
    case CheckCode::kLongNumber:
      return "long-number";
    case CheckCode::kUnclosedNumber:
      return "unclosed-number";
    case CheckCode::kEmptyAnswer:
      return "empty-answer";
    case CheckCode::kLoneBracket:
      return "lone-bracket";
  }
  return "unknown";
}

LineRole LineChecker::Check(std::string_view line, std::size_t line_number,
                            const FindingSink& report) {
  // The checker's own CurrentNumber goes to every line, so it carries over between calls as it
  // does in the page's reading.
  return Judge(line, ReadSurveyLine(line, CurrentNumber), line_number, report);
}

LineRole LineChecker::Judge(std::string_view line, const LineReading& reading,
                            std::size_t line_number,
                            const FindingSink& report) {
  using Kind = LineRole::Kind;
  const std::optional<SurveyItem>& item = reading.item;
  // A lone "[" is handled before the item test and returns kLoneBracket, so Follow opens a scope
  // whose answers are unnamed.
  if (reading.lone_bracket) {
    report({line_number, 1, CheckCode::kLoneBracket,
            "the line is only \"[\": the run reports steps 178 and 200, and "
            "the answers below it, up to the next question, have no name"});
    return {Kind::kLoneBracket};
  }
  // An empty line is silent; any other line without an item gets ignored-line unless PassedOver
  // finds it blank.
  if (!item) {
    if (!line.empty()) {
      if (auto finding = PassedOver(line, line_number)) report(*finding);
    }
    return {};
  }
  switch (item->Kind) {
    case ItemKind::Question:
      CheckNumber(line, *item, line_number, report);
      return {Kind::kQuestion, item->Number};
    case ItemKind::Radio:
    case ItemKind::CheckBox: {
      const bool radio = item->Kind == ItemKind::Radio;
      // No text, or text of blanks only, makes the answer blank; AnswerScope::Add then leaves it
      // out of the tag checks, since it has been reported here.
      const bool blank = !item->Text || IsBlankText(*item->Text);
      if (blank) {
        std::string message = radio ? "radio answer" : "check box";
        message += " has no tag and no label: ";
        // With no text the run reports step 164 or 168 and drops the answer; with blank text the
        // answer is shown without words.
        if (!item->Text) {
          message += radio ? "the run reports step 164 and leaves it out"
                           : "the run reports step 168 and leaves it out";
        } else {
          message += radio ? "it shows a button without words"
                           : "it shows a box without words";
        }
        report({line_number, 1, CheckCode::kEmptyAnswer, message});
      }
      return {radio ? Kind::kRadio : Kind::kCheckBox, item->Tag, blank};
    }
    case ItemKind::TextBox:
    case ItemKind::TextArea:
      return {Kind::kTextField};
  }
  // Reached only for ItemKind values outside the cases above; the line is then treated as passed
  // over.
  return {};
}

void AnswerScope::Open(std::size_t line_number, bool numbered) {
  state_ = numbered ? State::kNumbered : State::kUnnamed;
  opened_at_ = line_number;
  text_field_at_.reset();
  few_tags_.clear();
  // A map grown by one long question would make every later clear slow.
  if (many_tags_.bucket_count() > 1024) {
    // Swapping with an empty map releases the large bucket array; a small map is just cleared, and
    // only when it holds something.
    decltype(many_tags_)().swap(many_tags_);
  } else if (!many_tags_.empty()) {
    many_tags_.clear();
  }
}

bool AnswerScope::Add(const LineRole& role, std::size_t line_number,
                      const FindingSink& report) {
  using Kind = LineRole::Kind;
  // kNoQuestion means no question line yet; kUnnamed follows a lone "[" opened at opened_at_.
  // Either way the answer is reported and not recorded.
  if (state_ != State::kNumbered) {
    report({line_number, 1, CheckCode::kAnswerBeforeQuestion,
            (state_ == State::kNoQuestion
                 ? std::string("answer before the first question")
                 : "answer below the lone \"[\" of " + LineName(opened_at_)) +
                ": its field has no name, and browsers do not send it"});
    return false;
  }
  // The first text field of a scope is recorded; a second one is reported with the first one's
  // line and not recorded.
  if (role.kind == Kind::kTextField) {
    if (!text_field_at_) {
      text_field_at_ = line_number;
      return true;
    }
    report({line_number, 1, CheckCode::kDuplicateTextField,
            "a second text field under this question (the first is on " +
                LineName(*text_field_at_) +
                "): both are sent under the same field name"});
    return false;
  }
  if (role.blank) return false;

  const bool check_box = role.kind == Kind::kCheckBox;
  // The kind letter keeps a radio answer and a check box with the same tag apart: tag "yes" gives
  // "ryes" or "cyes".
  std::string key(1, check_box ? 'c' : 'r');
  key += role.key;
  std::optional<std::size_t> earlier;
  // Up to 16 keys are searched in the vector. The 17th new key moves them all into the map, which
  // is then used alone until the next Open.
  if (many_tags_.empty()) {
    const auto found =
        std::find_if(few_tags_.begin(), few_tags_.end(),
                     [&](const auto& entry) { return entry.first == key; });
    if (found != few_tags_.end()) {
      earlier = found->second;
    } else if (few_tags_.size() < kFewTags) {
      few_tags_.emplace_back(std::move(key), line_number);
    } else {
      many_tags_.insert(few_tags_.begin(), few_tags_.end());
      few_tags_.clear();
      many_tags_.emplace(std::move(key), line_number);
    }
  } else {
    const auto [entry, added] = many_tags_.try_emplace(key, line_number);
    if (!added) earlier = entry->second;
  }
  // The first line of a tag stays recorded; only the repeat is reported.
  if (!earlier) return true;
  report({line_number, 4, CheckCode::kDuplicateAnswer,
          check_box ? "check box repeats the tag " + Quote(role.key) + " of " +
                          LineName(*earlier) + ": the two boxes are one field"
                    : "radio answer repeats the tag " + Quote(role.key) +
                          " of " + LineName(*earlier) +
                          ": both send the same value, so the results cannot "
                          "tell them apart"});
  return false;
}

// Keys of one to three ASCII digits index a vector of 1110 slots, 10 + 100 + 1000 by length, so
// "42" is slot 52 and "042" slot 152 and the two stay distinct. Anything else, including the empty
// string, goes through the map. Both start at 0.
std::size_t& QuestionNumbers::FirstLine(std::string_view number) {
  if (number.empty() || number.size() > 3 ||
      !std::all_of(number.begin(), number.end(), IsDigit)) {
    return first_line_[std::string(number)];
  }
  // The vector is allocated when the first digit number arrives.
  if (digits_.empty()) digits_.resize(1110);
  std::size_t index = 0;
  for (const char c : number) index = index * 10 + (c - '0');
  return digits_[index + (number.size() == 1   ? 0
                          : number.size() == 2 ? 10
                                               : 110)];
}

void QuestionNumbers::Add(std::string_view number, std::size_t line_number,
                          const FindingSink& report) {
  std::size_t& first = FirstLine(number);
  // Line numbers start at 1, so 0 marks a number not yet seen; the first line is kept and every
  // later use is reported.
  if (first == 0) {
    first = line_number;
    return;
  }
  MarkupFinding& finding =
      Scratch(line_number, 2, CheckCode::kDuplicateQuestion);
  if (report.worded()) {
    finding.message.append("question number ");
    AppendQuoted(finding.message, number);
    finding.message.append(" is already used on line ")
        .append(std::to_string(first))
        .append(": the answers of both questions share field names");
  }
  report(finding);
}

void MarkupChecker::CheckLine(std::string_view line) {
  // Counted before the check, so the first line is 1.
  ++line_number_;
  Follow(lines_.Check(line, line_number_, report_));
}

void MarkupChecker::Watch(std::string_view line, const LineReading& reading) {
  ++line_number_;
  // Judge is static and leaves lines_ untouched, so one text must go through Watch alone or
  // CheckLine alone.
  Follow(LineChecker::Judge(line, reading, line_number_, report_));
}

void MarkupChecker::Follow(const LineRole& role) {
  using Kind = LineRole::Kind;
  switch (role.kind) {
    case Kind::kOther:
      break;
    case Kind::kQuestion:
      // The number is recorded before the new scope opens; every question line opens a scope, even
      // one with a repeated number.
      numbers_.Add(role.key, line_number_, report_);
      scope_.Open(line_number_, true);
      break;
    case Kind::kLoneBracket:
      scope_.Open(line_number_, false);
      break;
    case Kind::kRadio:
    case Kind::kCheckBox:
    case Kind::kTextField:
      scope_.Add(role, line_number_, report_);
      break;
  }
}

void CheckMarkup(std::string_view questions, const FindingSink& report) {
  // A fresh checker for each text, so the line count, the question numbers and the answer scope
  // all start empty.
  MarkupChecker checker(report);
  for (std::string_view line : SplitSurveyLines(questions)) {
    checker.CheckLine(line);
  }
}

}  // namespace pollwick
