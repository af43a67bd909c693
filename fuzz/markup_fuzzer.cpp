// Any bytes as the questions text and the page's fields: the page must come
// out as CR LF lines with well-formed character references, whatever came in.
// The markup checker reads the same text: its findings name lines and columns
// inside it, in order, and each is one line of valid UTF-8.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "generator/markup_check.h"
#include "generator/page_output.h"
#include "generator/survey_markup.h"
#include "generator/survey_page.h"
#include "generator/text_encoding.h"

namespace pollwick {
namespace {

// Counts the page lines that failed; a lone "[" fails a test, not a line.
class CountingReporter : public ErrorReporter {
 public:
  void ReportError(std::string_view, std::string_view, int line) override {
    if (line != 178) ++failed_lines;
  }
  int failed_lines = 0;
};

class StringSink : public ByteSink {
 public:
  void Write(std::string_view bytes) override { page += bytes; }
  std::string page;
};

void Check(bool condition) {
  if (!condition) std::abort();
}

// The fields of the head hold no LF, so that each CR LF in the page ends one
// written line; the message's pairs become markup.
std::string WithoutLineFeeds(std::string_view text) {
  std::string out(text);
  std::erase(out, '\n');
  return out;
}

// "&#" must begin a decimal reference to a character above U+00FF or to
// the replacement character.
void CheckReferences(std::string_view page) {
  for (std::size_t at = page.find("&#"); at != std::string_view::npos;
       at = page.find("&#", at + 2)) {
    std::size_t end = at + 2;
    unsigned long code = 0;
    while (end < page.size() && page[end] >= '0' && page[end] <= '9' &&
           end - at < 10) {
      code = code * 10 + (page[end] - '0');
      ++end;
    }
    Check(end > at + 2 && end < page.size() && page[end] == ';');
    Check(code > 0xFF && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF));
  }
}

void CheckFindings(std::string_view questions) {
  std::vector<std::size_t> line_chars;
  for (std::string_view line : SplitSurveyLines(questions)) {
    std::size_t chars = 0;
    CharOffset(line, line.size(), &chars);
    line_chars.push_back(chars);
  }
  std::size_t last_line = 1;
  CheckMarkup(questions, [&](const MarkupFinding& finding) {
    Check(finding.line >= last_line && finding.line <= line_chars.size());
    last_line = finding.line;
    Check(finding.column >= 1 &&
          finding.column <= line_chars[finding.line - 1] + 1);
    const std::string_view message = finding.message;
    Check(!message.empty() &&
          message.find_first_of("\r\n") == std::string_view::npos);
    for (std::size_t at = 0; at < message.size();) {
      const DecodedChar c = DecodeUtf8(message, at);
      Check(!(c.code == kReplacementCharacter && c.length == 1));
      Check(c.code < 0xD800 || c.code > 0xDFFF);
      at += c.length;
    }
    Check(!CheckCodeName(finding.code).empty());
  });
}

}  // namespace
}  // namespace pollwick

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  using namespace pollwick;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  // Every "&" in the page is then one of ours, and can be checked.
  if (input.find('&') != std::string_view::npos) return -1;
  // The first line (up to a NUL) feeds the fields, the rest the questions.
  const std::size_t split = input.find('\0');
  const std::string fields =
      WithoutLineFeeds(input.substr(0, std::min(split, input.size())));
  const std::string_view questions =
      split == std::string_view::npos ? input : input.substr(split + 1);
  const std::string_view field(fields);
  const SurveyPage page{field, field.substr(field.size() / 2),
                        field.substr(field.size() / 3), field, input};

  CheckFindings(questions);

  CountingReporter reporter;
  StringSink sink;
  PageOutput out(&sink, reporter, "fuzz ");
  StepTrap trap("fuzz ", out);
  int lines = 17 + 7;
  WriteSurveyHead(page, out, trap);
  std::string CurrentNumber;
  for (std::string_view line : SplitSurveyLines(questions)) {
    if (auto item = ParseSurveyLine(line, CurrentNumber, trap)) {
      lines += item->Kind == ItemKind::Question ? 4 : 1;
      WriteSurveyItem(*item, out, trap);
      Check(item->Number.size() <= 12 && item->Tag.size() <= 12);
    }
  }
  WriteSurveyTail(page, {23, 59, 59, 12, 31, 2026}, out, trap);
  out.Flush();
  Check(out.intact());

  const std::string& written = sink.page;
  Check(written.size() >= 2 && written.ends_with("\r\n"));
  // Each CR LF ends a line we wrote: labels are cut at CR LF, and the fields
  // hold none. A failed line (a short markup line) writes nothing at all.
  int pairs = 0;
  for (std::size_t at = written.find("\r\n"); at != std::string::npos;
       at = written.find("\r\n", at + 2)) {
    ++pairs;
  }
  Check(pairs == lines - reporter.failed_lines);
  CheckReferences(written);
  return 0;
}
