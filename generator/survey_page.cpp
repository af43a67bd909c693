/*
 * Writes the survey page as HTML one line at a time. The head opens the document and the form,
 * each item adds its input or question lines, and the tail closes the form, body and document, so
 * calls go head, then items in page order, then tail. Each line runs inside trap.Run under a fixed
 * step number that is also passed to out.Line, so a throw while building a line loses only that
 * line.
 */
#include "generator/survey_page.h"

#include <string>

namespace pollwick {
namespace {

// The pieces are references to the caller's arguments and live only until the caller's statement
// ends, so the lambda is good only while this call runs.
template <typename... Pieces>
void WriteLine(PageOutput& out, StepTrap& trap, int step,
               const Pieces&... pieces) {
  trap.Run(step, [&] { out.Line(step, pieces...); });
}

// The label of an answer or a question. A line too short to hold one fails.
std::string_view Label(const SurveyItem& item) {
  // Thrown from inside a step's lambda, the failure is met by that step's trap, and only that one
  // line is lost; the message names a question or an answer by the item's kind.
  if (!item.Text) {
    throw StepFailure(item.Kind == ItemKind::Question
                          ? "The question line is too short to hold its text"
                          : "The answer line is too short to hold its label");
  }
  return *item.Text;
}

}  // namespace

void WriteSurveyHead(const SurveyPage& page, PageOutput& out, StepTrap& trap) {
  // Read once because the title goes both into the title element and into the large heading of the
  // form.
  const std::string_view title = page.PageTitle;
  WriteLine(out, trap, 118, Markup("<html>"));
  WriteLine(out, trap, 120, Markup("<head>"));
  WriteLine(out, trap, 122, Markup(R"(<meta http-equiv="Content-Type")"));
  WriteLine(out, trap, 124,
            Markup(R"(content="text/html; charset=iso-8859-1">)"));
  WriteLine(out, trap, 126,
            Markup(R"(<meta name="GENERATOR"content="Microsoft FrontPage )"
                   R"(Express 2.0">)"));
  WriteLine(out, trap, 128, Markup("<title>"), Text(title), Markup("</title>"));
  WriteLine(out, trap, 130, Markup("</head>"));
  WriteLine(out, trap, 132, Markup(" "));
  WriteLine(out, trap, 134, Markup(R"(<body background=")"),
            Attribute(page.BackgroundFile), Markup(R"(">)"));
  WriteLine(out, trap, 136, Markup(" "));
  WriteLine(out, trap, 138, Markup(R"(<form method=post action="">)"));
  WriteLine(out, trap, 140, Markup(R"(    <p><font size="6">)"), Text(title),
            Markup("</font></p>"));
  WriteLine(out, trap, 142, Markup("    <hr>"));
  WriteLine(out, trap, 144,
            Markup(R"(    <p>Enter your name: <input type="text" size="20")"));
  WriteLine(out, trap, 146, Markup(R"(    name="UserName" value=")"),
            Attribute(page.NamePreset), Markup(R"("></p>)"));
  WriteLine(out, trap, 148,
            Markup(R"(    <p>Enter your email address: <input type="text" )"
                   R"(size="20")"));
  WriteLine(out, trap, 150, Markup(R"(    name="UserEmail" value=")"),
            Attribute(page.EmailPreset), Markup(R"("></p>)"));
}

void WriteSurveyItem(const SurveyItem& item, PageOutput& out, StepTrap& trap) {
  // Built once before the switch; the four input kinds use it as the field name.
  const Piece number = Attribute(item.Number);
  switch (item.Kind) {
    case ItemKind::Radio:
      // Label is called inside the lambda rather than before trap.Run, so a missing label counts
      // as a failure of step 164 alone. Radio inputs that share a name form one group in the
      // browser, which lets only one of them be chosen.
      trap.Run(164, [&] {
        out.Line(164, Markup(R"(<input type="radio" name=")"), number,
                 Markup(R"(" value=")"), Attribute(item.Tag), Markup(R"(">)"),
                 Text(Label(item)), Markup("<br>"));
      });
      break;
    case ItemKind::CheckBox:
      trap.Run(168, [&] {
        out.Line(168, Markup(R"(<input type="checkbox" name=")"), number,
                 Markup(")"), Attribute(item.Tag), Markup(R"(">)"),
                 Text(Label(item)), Markup("<br>"));
      });
      break;
    case ItemKind::TextBox:
      WriteLine(out, trap, 172,
                Markup(R"(<input type="text" size="40" name=")"), number,
                Markup(R"("><br>)"));
      break;
    case ItemKind::TextArea:
      WriteLine(out, trap, 176, Markup(R"(<textarea name=")"), number,
                Markup(R"(" rows="4" cols="40"></textarea><br>)"));
      break;
    case ItemKind::Question:
      // A question closes the previous paragraph and draws a rule before it opens its own, so
      // consecutive questions are separated by a horizontal line.
      WriteLine(out, trap, 196, Markup("</p>"));
      WriteLine(out, trap, 198, Markup("<hr>"));
      trap.Run(200, [&] {
        out.Line(200, Markup("<p>"), Text(item.Number), Markup(") "),
                 Text(Label(item)), Markup("<br>"));
      });
      WriteLine(out, trap, 202, Markup("<br>"));
      break;
  }
}

void WriteSurveyTail(const SurveyPage& page, const StampTime& stamp,
                     PageOutput& out, StepTrap& trap) {
  WriteLine(out, trap, 206, Markup("<hr>"));
  WriteLine(out, trap, 208, Markup("<p>"), Message(page.MessageText),
            Markup("</p>"));
  // The submit button's name is the stamp time as FormatStamp writes it, passed on as markup with
  // no encoding.
  const std::string name = FormatStamp(stamp);
  WriteLine(out, trap, 210, Markup(R"(<input type="submit" name=")"),
            Markup(name), Markup(R"(" value="FINISHED"></p>)"));
  WriteLine(out, trap, 212, Markup("<hr>"));
  WriteLine(out, trap, 214, Markup("</form>"));
  WriteLine(out, trap, 216, Markup("</body>"));
  WriteLine(out, trap, 218, Markup("</html>"));
}

}  // namespace pollwick
