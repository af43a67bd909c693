/*
 * Names each line of a page written by the survey writer. SplitPageLines cuts the page at the line
 * end it finds there. ReadPageLine tries ReadItemLine's patterns first, then the exact fixed
 * lines, then the remaining prefix-and-suffix patterns, and returns kOther for anything else.
 * Every part a PageLine holds is a view into its line, so the page text must outlive the lines.
 */
#include "collector/survey/page_lines.h"

#include <optional>
#include <utility>

namespace pollwick {
namespace {

// The part of `line` between `prefix` and `suffix`, when it has both.
std::optional<std::string_view> Between(std::string_view line,
                                        std::string_view prefix,
                                        std::string_view suffix) {
  // The length check keeps prefix and suffix from sharing characters and keeps the length passed
  // to substr from underflowing.
  if (line.size() < prefix.size() + suffix.size() ||
      !line.starts_with(prefix) || !line.ends_with(suffix)) {
    return std::nullopt;
  }
  return line.substr(prefix.size(),
                     line.size() - prefix.size() - suffix.size());
}

// `rest` = head + `delimiter` + tail: the head and the tail.
std::optional<std::pair<std::string_view, std::string_view>> SplitAt(
    std::string_view rest, std::string_view delimiter) {
  // Splits at the first delimiter; any later ones stay in the tail.
  const std::size_t at = rest.find(delimiter);
  if (at == std::string_view::npos) return std::nullopt;
  return std::pair{rest.substr(0, at), rest.substr(at + delimiter.size())};
}

// The lines that are the same on every page, fixed text and nothing else.
struct FixedLine {
  std::string_view text;
  PageLineKind kind;
};
// Each entry is compared with the whole line; the rule has two entries, with and without its
// indent.
constexpr FixedLine kFixedLines[] = {
    {"<html>", PageLineKind::kHtmlStart},
    {"<head>", PageLineKind::kHeadStart},
    {R"(<meta http-equiv="Content-Type")", PageLineKind::kContentTypeStart},
    {R"(content="text/html; charset=iso-8859-1">)",
     PageLineKind::kContentTypeEnd},
    {"</head>", PageLineKind::kHeadEnd},
    {" ", PageLineKind::kBlank},
    {R"(<form method=post action="">)", PageLineKind::kFormStart},
    {"    <hr>", PageLineKind::kRule},
    {"<hr>", PageLineKind::kRule},
    {"</p>", PageLineKind::kParagraphEnd},
    {"<br>", PageLineKind::kBreak},
    {"</form>", PageLineKind::kFormEnd},
    {"</body>", PageLineKind::kBodyEnd},
    {"</html>", PageLineKind::kHtmlEnd},
};

// The lines the page structure reads, in the order it has always tried
// them: a line that starts as one of them and is cut short is kOther, not
// the next kind.
std::optional<PageLine> ReadItemLine(std::string_view line) {
  using enum PageLineKind;
  if (auto title = Between(line, "<title>", "</title>")) {
    return PageLine{kTitle, {}, {}, *title};
  }
  if (auto radio = Between(line, R"(<input type="radio" name=")", "<br>")) {
    const auto name = SplitAt(*radio, R"(" value=")");
    if (!name) return PageLine{};
    const auto value = SplitAt(name->second, R"(">)");
    if (!value) return PageLine{};
    // For <input type="radio" name="q1" value="2">Often<br> this gives field q1, value 2 and text
    // Often.
    return PageLine{kRadio, name->first, value->first, value->second};
  }
  if (auto box = Between(line, R"(<input type="checkbox" name=")", "<br>")) {
    const auto name = SplitAt(*box, R"(">)");
    if (!name) return PageLine{};
    return PageLine{kCheckBox, name->first, {}, name->second};
  }
  if (auto name = Between(line, R"(<input type="text" size="40" name=")",
                          R"("><br>)")) {
    return PageLine{kTextBox, *name, {}, {}};
  }
  if (auto name = Between(line, R"(<textarea name=")",
                          R"(" rows="4" cols="40"></textarea><br>)")) {
    return PageLine{kTextArea, *name, {}, {}};
  }
  if (auto stamp = Between(line, R"(<input type="submit" name=")",
                           R"(" value="FINISHED"></p>)")) {
    return PageLine{kSubmit, *stamp, {}, {}};
  }
  // For example "<p>3) Colour?<br>" gives field 3 and text Colour?, while a "<p>...<br>" line with
  // no ") " is kOther.
  if (auto question = Between(line, "<p>", "<br>")) {
    const auto parts = SplitAt(*question, ") ");
    if (!parts) return PageLine{};
    return PageLine{kQuestion, parts->first, {}, parts->second};
  }
  return std::nullopt;
}

}  // namespace

PageLine ReadPageLine(std::string_view line) {
  using enum PageLineKind;
  if (auto item = ReadItemLine(line)) return *item;
  for (const FixedLine& fixed : kFixedLines) {
    if (line == fixed.text) return {fixed.kind, {}, {}, {}};
  }
  // Only the start is checked, so whatever follows the opening quote may be anything.
  if (line.starts_with(R"(<meta name="GENERATOR"content=")")) {
    return {kGeneratorMeta, {}, {}, {}};
  }
  if (auto file = Between(line, R"(<body background=")", R"(">)")) {
    return {kBody, {}, {}, *file};
  }
  if (auto heading =
          Between(line, R"(    <p><font size="6">)", "</font></p>")) {
    return {kHeading, {}, {}, *heading};
  }
  // The prompt is the text between the indented "<p>" and the start of the input tag.
  if (auto prompt =
          Between(line, "    <p>", R"( <input type="text" size="20")")) {
    return {kPersonPrompt, {}, {}, *prompt};
  }
  if (auto person = Between(line, R"(    name=")", R"("></p>)")) {
    // Without " value=" the line falls through, and since it does not start with "<p>" it ends as
    // kOther.
    if (auto parts = SplitAt(*person, R"(" value=")")) {
      return {kPersonField, parts->first, parts->second, {}};
    }
  }
  if (auto text = Between(line, "<p>", "</p>")) {
    return {kParagraph, {}, {}, *text};
  }
  return {};
}

PageLines SplitPageLines(std::string_view page) {
  PageLines split;
  // One line end serves the whole page: any CR LF anywhere makes CR LF the separator, and a lone
  // LF then stays inside its line.
  split.end = page.find("\r\n") == std::string_view::npos ? "\n" : "\r\n";
  while (!page.empty()) {
    const std::size_t end = page.find(split.end);
    split.lines.push_back(page.substr(0, end));
    // With no end left, the rest is the last line. A page that ends in its line end stops once
    // empty and gives no empty final line, so "a\r\nb\r\n" gives a and b.
    if (end == std::string_view::npos) break;
    page.remove_prefix(end + split.end.size());
  }
  return split;
}

}  // namespace pollwick
