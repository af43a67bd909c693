#include "generator/survey_page.h"

#include <string>

namespace pollwick {
namespace {

void WriteLine(int step, std::initializer_list<Piece> pieces, PageOutput& out,
               StepTrap& trap) {
  trap.Run(step, [&] { out.Line(step, pieces); });
}

// The label of an answer or a question. A line too short to hold one fails.
std::string_view Label(const SurveyItem& item) {
  if (!item.Text) {
    throw StepFailure(item.Kind == ItemKind::Question
                          ? "The question line is too short to hold its text"
                          : "The answer line is too short to hold its label");
  }
  return *item.Text;
}

}  // namespace

void WriteSurveyHead(const SurveyPage& page, PageOutput& out, StepTrap& trap) {
  const std::string_view title = page.PageTitle;
  WriteLine(118, {Markup("<html>")}, out, trap);
  WriteLine(120, {Markup("<head>")}, out, trap);
  WriteLine(122, {Markup(R"(<meta http-equiv="Content-Type")")}, out, trap);
  WriteLine(124, {Markup(R"(content="text/html; charset=iso-8859-1">)")}, out,
            trap);
  WriteLine(126,
            {Markup(R"(<meta name="GENERATOR"content="Microsoft FrontPage )"
                    R"(Express 2.0">)")},
            out, trap);
  WriteLine(128, {Markup("<title>"), Text(title), Markup("</title>")}, out,
            trap);
  WriteLine(130, {Markup("</head>")}, out, trap);
  WriteLine(132, {Markup(" ")}, out, trap);
  WriteLine(134,
            {Markup(R"(<body background=")"), Attribute(page.BackgroundFile),
             Markup(R"(">)")},
            out, trap);
  WriteLine(136, {Markup(" ")}, out, trap);
  WriteLine(138, {Markup(R"(<form method=post action="">)")}, out, trap);
  WriteLine(
      140,
      {Markup(R"(    <p><font size="6">)"), Text(title), Markup("</font></p>")},
      out, trap);
  WriteLine(142, {Markup("    <hr>")}, out, trap);
  WriteLine(144,
            {Markup(R"(    <p>Enter your name: <input type="text" size="20")")},
            out, trap);
  WriteLine(146,
            {Markup(R"(    name="UserName" value=")"),
             Attribute(page.NamePreset), Markup(R"("></p>)")},
            out, trap);
  WriteLine(148,
            {Markup(R"(    <p>Enter your email address: <input type="text" )"
                    R"(size="20")")},
            out, trap);
  WriteLine(150,
            {Markup(R"(    name="UserEmail" value=")"),
             Attribute(page.EmailPreset), Markup(R"("></p>)")},
            out, trap);
}

void WriteSurveyItem(const SurveyItem& item, PageOutput& out, StepTrap& trap) {
  const Piece number = Attribute(item.Number);
  switch (item.Kind) {
    case ItemKind::Radio:
      trap.Run(164, [&] {
        out.Line(164, {Markup(R"(<input type="radio" name=")"), number,
                       Markup(R"(" value=")"), Attribute(item.Tag),
                       Markup(R"(">)"), Text(Label(item)), Markup("<br>")});
      });
      break;
    case ItemKind::CheckBox:
      trap.Run(168, [&] {
        out.Line(168, {Markup(R"(<input type="checkbox" name=")"), number,
                       Markup(")"), Attribute(item.Tag), Markup(R"(">)"),
                       Text(Label(item)), Markup("<br>")});
      });
      break;
    case ItemKind::TextBox:
      WriteLine(172,
                {Markup(R"(<input type="text" size="40" name=")"), number,
                 Markup(R"("><br>)")},
                out, trap);
      break;
    case ItemKind::TextArea:
      WriteLine(176,
                {Markup(R"(<textarea name=")"), number,
                 Markup(R"(" rows="4" cols="40"></textarea><br>)")},
                out, trap);
      break;
    case ItemKind::Question:
      WriteLine(196, {Markup("</p>")}, out, trap);
      WriteLine(198, {Markup("<hr>")}, out, trap);
      trap.Run(200, [&] {
        out.Line(200, {Markup("<p>"), Text(item.Number), Markup(") "),
                       Text(Label(item)), Markup("<br>")});
      });
      WriteLine(202, {Markup("<br>")}, out, trap);
      break;
  }
}

void WriteSurveyTail(const SurveyPage& page, const StampTime& stamp,
                     PageOutput& out, StepTrap& trap) {
  WriteLine(206, {Markup("<hr>")}, out, trap);
  WriteLine(208, {Markup("<p>"), Message(page.MessageText), Markup("</p>")},
            out, trap);
  const std::string name = FormatStamp(stamp);
  WriteLine(210,
            {Markup(R"(<input type="submit" name=")"), Markup(name),
             Markup(R"(" value="FINISHED"></p>)")},
            out, trap);
  WriteLine(212, {Markup("<hr>")}, out, trap);
  WriteLine(214, {Markup("</form>")}, out, trap);
  WriteLine(216, {Markup("</body>")}, out, trap);
  WriteLine(218, {Markup("</html>")}, out, trap);
}

}  // namespace pollwick
