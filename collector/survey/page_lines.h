// The lines of a written survey page, each told as the line of our page
// writer it is. Both the page structure and the page as respondents get it
// read pages through this, so that they know the same lines the same way.
// It is no HTML parser: a line that is not exactly one of the writer's is
// kOther.
#ifndef POLLWICK_COLLECTOR_SURVEY_PAGE_LINES_H_
#define POLLWICK_COLLECTOR_SURVEY_PAGE_LINES_H_

#include <string_view>
#include <vector>

namespace pollwick {

enum class PageLineKind {
  kOther,
  // The head, in the writer's order.
  kHtmlStart,         // <html>
  kHeadStart,         // <head>
  kContentTypeStart,  // the first of the two lines of the content-type meta
  kContentTypeEnd,    // its second line, naming the charset
  kGeneratorMeta,     // <meta name="GENERATOR"...>
  kTitle,             // <title>TEXT</title>
  kHeadEnd,           // </head>
  kBlank,             // " ", between the head, the body and the form
  kBody,              // <body background="FILE">
  kFormStart,         // <form method=post action="">
  kHeading,           // the title again, large: TEXT
  kRule,              // <hr>, with or without its indent
  // "    <p>TEXT <input ...": the prompt of the name or e-mail field, whose
  // name and value follow on the next line (kPersonField).
  kPersonPrompt,
  kPersonField,   // FIELD, VALUE
  kParagraphEnd,  // </p>
  kBreak,         // <br>
  // The items, one a line.
  kQuestion,  // FIELD is the number, TEXT the question (blanks as written)
  kRadio,     // FIELD, VALUE, TEXT
  kCheckBox,  // FIELD, TEXT
  kTextBox,   // FIELD
  kTextArea,  // FIELD
  // The tail.
  kParagraph,  // <p>TEXT</p>: the message, just before the submit line
  kSubmit,     // FIELD is the stamp; its value is FINISHED
  kFormEnd,    // </form>
  kBodyEnd,    // </body>
  kHtmlEnd,    // </html>
};

// One line: its kind and its parts, as the page's bytes (Latin-1 with the
// writer's "&#N;" references, and "&quot;" inside attributes).
struct PageLine {
  PageLineKind kind = PageLineKind::kOther;
  std::string_view field;
  std::string_view value;
  std::string_view text;
};

PageLine ReadPageLine(std::string_view line);

// The page's lines without their ends. Our pages end every line in CR LF;
// a page saved by an editor that dropped the CRs splits at LF. Text after
// the last line end is a line; an empty page has none.
struct PageLines {
  std::vector<std::string_view> lines;
  std::string_view end;  // "\r\n" or "\n"
};
PageLines SplitPageLines(std::string_view page);

}  // namespace pollwick

#endif  // POLLWICK_COLLECTOR_SURVEY_PAGE_LINES_H_
