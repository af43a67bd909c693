// The survey page as respondents get it, the words serve adds, and the
// reply pages: the written page's lines in their new structure, the same
// form, filled values, required and missing questions.
#include "collector/survey/respondent_page.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "collector/survey/page_settings.h"
#include "collector/survey/reply_pages.h"
#include "collector/survey/respondent_words.h"
#include "tests/support/sample_page.h"

namespace pollwick {
namespace {

using testing::CrLfLines;
using ::testing::HasSubstr;
using ::testing::Not;
using testing::SamplePage;

constexpr std::string_view kStamp = "00:00:00|01-01-2026";

// Each of `expected` is found after the one before it; none of `absent` is.
void ExpectHolds(const std::string& html,
                 const std::vector<std::string>& expected,
                 const std::vector<std::string>& absent) {
  std::size_t from = 0;
  for (const std::string& fragment : expected) {
    const std::size_t at = html.find(fragment, from);
    ASSERT_NE(at, std::string::npos) << fragment << "\nin\n" << html;
    from = at + fragment.size();
  }
  for (const std::string& fragment : absent) {
    EXPECT_THAT(html, Not(HasSubstr(fragment)));
  }
}

// Group 1 of each match of `pattern` in `text`.
std::vector<std::string> All(const std::string& text, const char* pattern) {
  std::vector<std::string> found;
  const std::regex re(pattern);
  for (std::sregex_iterator it(text.begin(), text.end(), re), end; it != end;
       ++it) {
    found.push_back((*it)[1]);
  }
  return found;
}

// The controls of a page, each as its name and value attributes as
// written, in page order.
std::vector<std::string> Controls(const std::string& html) {
  std::vector<std::string> controls;
  for (const std::string& tag : All(html, "(<(?:input|textarea) [^>]*>)")) {
    controls.emplace_back();
    for (const std::string& attribute :
         All(tag, R"re(( (?:name|value)="[^"]*"))re")) {
      controls.back() += attribute;
    }
  }
  return controls;
}

// A page rendered for a request: the sample page when `page` is empty.
struct Case {
  std::vector<std::string> expected;  // in order
  std::vector<std::string> absent = {};
  std::optional<FormFields> filled = {};
  RenderRequest request = {};
  std::string page = {};
};

void ExpectRenderings(const std::vector<Case>& cases) {
  for (const Case& row : cases) {
    SCOPED_TRACE(row.expected.front());
    RenderRequest request = row.request;
    if (row.filled) request.filled = &*row.filled;
    const std::string page = row.page.empty() ? SamplePage(kStamp) : row.page;
    const std::string html = RenderRespondentPage(page, request).With("KEY");
    ExpectHolds(html, row.expected, row.absent);
    // Every id once, and each reference to one names one of them.
    const std::vector<std::string> ids = All(html, R"re(\sid="([^"]*)")re");
    const std::set<std::string> distinct(ids.begin(), ids.end());
    EXPECT_EQ(distinct.size(), ids.size());
    for (const std::string& id :
         All(html, R"re((?:(?:for|aria-[a-z]+by)="|href="#)([^"]*)")re")) {
      EXPECT_TRUE(distinct.contains(id)) << id;
    }
    // The form posts what the written page posts, then the key.
    if (!row.filled) {
      std::vector<std::string> controls = Controls(html);
      std::erase(controls, R"( name="pollwick_key" value="KEY")");
      EXPECT_EQ(controls, Controls(page));
    }
  }
}

// A page edited by hand: quotes, references and Latin-1 bytes, a blank title
// and heading, a repeated number, lines of the owner's own, no rule before
// the message and no end of the form.
const std::string kEdited = CrLfLines({
    "<link rel=\"icon\" href=\"i.png\">",
    "<title> </title>",
    "<form method=post action=\"\">",
    "    <p><font size=\"6\"></font></p>",
    "    <p>Ihr Name: <input type=\"text\" size=\"20\"",
    "    name=\"UserName\" value=\"J\xF6rg &quot;J&quot;\"></p>",
    "<p>7)  Caf\xE9 &#8364;<br>",
    R"p(<input type="radio" name="7&quot;" value=" &quot;a)"> "a"<br>)p",
    "<div><input type=\"text\" name=\"own\" value=\"x\"></div>",
    R"p(<input type="checkbox" name="7) &#26085;)"> &#26085;<br>)p",
    "<hr>",
    "<img src=\"x.png\">",
    "<p>7)  Again<br>",
    R"p(<input type="text" size="40" name="7"><br>)p",
    R"p(<textarea name="7" rows="4" cols="40"></textarea><br>)p",
    "<p>Bye</p>",
    R"p(<input type="submit" name="s" value="FINISHED"></p>)p",
});

TEST(RespondentPageTest, EachLineTakesItsPlaceAndTheRequestShows) {
  const std::vector<std::string> required = {"2", "1", "3"},
                                 missing = {"3", "1"}, seven = {"7"};
  ExpectRenderings({
      // The writer's lines; those of its layout are gone.
      {.expected = {"<title>My Product Survey</title>\r\n<meta name="
                    "\"description\" content=\"My Product Survey\">",
                    "<main>\r\n<form method=post action=\"?sent\" novalidate>"
                    "\r\n<h1>My Product Survey</h1>\r\n<p class=\"person\">"
                    "<label for=\"pw-person-1\">Enter your name:</label><input "
                    "type=\"text\" id=\"pw-person-1\" name=\"UserName\" "
                    "value=\"\" autocomplete=\"name\"></p>\r\n",
                    "type=\"email\" id=\"pw-person-2\" name=\"UserEmail\" "
                    "value=\"\" autocomplete=\"email\"></p>\r\n<fieldset "
                    "id=\"pw-q1\">\r\n<legend id=\"pw-q1-legend\">1) What "
                    "product did you test?</legend>\r\n<input type=\"text\" "
                    "name=\"1\" aria-labelledby=\"pw-q1-legend\">\r\n"
                    "</fieldset>\r\n",
                    "name=\"2\" value=\" b)\">b) No</label>\r\n",
                    "name=\"3) c)\">c) Poor</label>\r\n</fieldset>\r\n",
                    "aria-labelledby=\"pw-q4-legend\">\r\n</textarea>\r\n"
                    "</fieldset>\r\n<p>Complete",
                    "value=\"FINISHED\">\r\n<input type=\"hidden\" name="
                    "\"pollwick_key\" value=\"KEY\" autocomplete=\"off\">\r\n"
                    "</form>\r\n</main>\r\n</body>\r\n</html>\r\n"},
       .absent = {"\ncontent=", "\n ", "\n</p>", "\n<hr>", "\n<br>"}},
      // No head, no body, no form: no place for a key; LF lines stay LF.
      {.expected = {"<html lang=\"en\">\n",
                    "</head>\n<body>\n<main>\n<fieldset id=\"pw-q1\">",
                    "</fieldset>\n</main>\n</body>\n</html>\n"},
       .absent = {"KEY", "\r"},
       .page = "<p>1)  One<br>\n<input type=\"text\" size=\"40\" name=\"1\">"
               "<br>\n"},
      // Values as posted, escaped in ASCII; a radio's compared whole.
      {.expected = {R"p(name="UserName" value="Ann")p",
                    R"p(name="1" value="Tea &amp; &lt;b&gt;&quot;x&quot; )p"
                    R"p(&#39;y&#39;")p",
                    R"p(value=" b)" checked>)p", R"p(value=" c)">)p",
                    R"p(name="3) b)">)p", R"p(name="3) c)" checked>)p",
                    "aria-labelledby=\"pw-q4-legend\">\r\n\r\nCaf&#233; "
                    "&#128578;</textarea>"},
       .absent = {"<b>", "Caf\xC3", R"p(value=" a)" checked)p"},
       .filled = FormFields{{"UserName", "Ann"},
                            {"1", "Tea & <b>\"x\" 'y'"},
                            {"2", "c)"},
                            {"2", " b)"},
                            {"3) c)", "on"},
                            {"4", "\r\nCaf\xC3\xA9 \xF0\x9F\x99\x82"}}},
      // Text fields of one name take its values in order, over a preset.
      {.expected = {R"p(name="UserName" value="")p", R"p(value="first")p",
                    "\r\nsecond</textarea>"},
       .filled = FormFields{{"7", "first"}, {"7", "second"}},
       .page = kEdited},
      // One check box on its own is no answer a question needs.
      {.expected = {"<form method=post action=\"?sent\" novalidate>\r\n<div "
                    "class=\"problem\" role=\"alert\" aria-labelledby="
                    "\"pw-problem\">\r\n<h2 id=\"pw-problem\">Il y a un "
                    "probl&#232;me</h2>",
                    "<li><a href=\"#pw-q1\">Vous n&#8217;avez r&#233;pondu",
                    "<li><a href=\"#pw-q1\">1) What product did you test?</a>",
                    "<li><a href=\"#pw-q3\">3) How would",
                    "<fieldset id=\"pw-q1\" class=\"invalid\">",
                    "test? <span class=\"required\">(obligatoire)</span>",
                    "<p class=\"error\" id=\"pw-q1-error\">Veuillez "
                    "r&#233;pondre &#224; cette question.</p>",
                    R"p(name="1" aria-labelledby="pw-q1-legend" required )p"
                    R"p(aria-invalid="true" aria-describedby="pw-q1-error">)p",
                    R"p(value=" a)" required>)p", R"p(value=" c)" required>)p",
                    "product? <span class=\"required\">(obligatoire)</span>",
                    R"p(name="3) c)" aria-invalid="true" )p"
                    R"p(aria-describedby="pw-q3-error">)p"},
       .absent = {"href=\"#pw-q2\"", "pw-q2-error"},
       .request = {.language = "fr",
                   .required = required,
                   .missing = missing,
                   .nothing_answered = true}},
      // Repeated numbers: each question of the number, with ids of its own.
      // The owner's lines stay in their places, the rule ends a question and
      // so does the message; the key ends the form.
      {.expected =
           {"<link rel=\"icon\" href=\"i.png\">\r\n<title>Survey</title>",
            "href=\"#pw-q1\"", "href=\"#pw-q2\"", "<h1>Survey</h1>",
            "id=\"pw-q1-error\"",
            "</label>\r\n<div><input type=\"text\" name=\"own\"",
            "</label>\r\n</fieldset>\r\n<img src=\"x.png\">\r\n",
            "id=\"pw-q2-error\"",
            "</textarea>\r\n</fieldset>\r\n<p>Bye</p>\r\n",
            "FINISHED\">\r\n<input type=\"hidden\" name=\"pollwick_key\"",
            "</form>\r\n</main>\r\n</body>\r\n</html>\r\n"},
       .request = {.missing = seven},
       .page = kEdited},
  });
}

TEST(RespondentWordsTest, EveryWordIsInEveryLanguage) {
  for (std::size_t i = 0; i < kWordCount; ++i) {
    std::set<std::string_view> distinct;
    for (const std::string_view language : kLanguages) {
      distinct.insert(RespondentWord(Word(i), language));
    }
    // A language whose column slipped would repeat another's.
    EXPECT_EQ(distinct.size(), std::size(kLanguages)) << i;
    EXPECT_FALSE(distinct.contains("")) << i;
    EXPECT_EQ(RespondentWord(Word(i), "xx"), RespondentWord(Word(i), "en"));
  }
}

TEST(ReplyPagesTest, EachReplySaysWhatHappenedAndWhatComesNext) {
  struct Row {
    ReplyRequest request;
    std::vector<std::string> expected, absent;
  };
  const std::vector<Row> rows = {
      {{.title = "Caf\xC3\xA9 <b>",
        .language = "de",
        .survey_address = "/s.htm",
        .change_address = "/s.htm?change=1&x"},
       {"<html lang=\"de\">", "<meta charset=\"utf-8\">",
        "<title>Caf&#233; &lt;b&gt;</title>", "<h1>Caf&#233; &lt;b&gt;</h1>",
        "Vielen Dank.", "href=\"/s.htm?change=1&amp;x\">Antworten &#228;ndern",
        "href=\"/s.htm\">Umfrage noch einmal beantworten</a>"},
       {"schlie"}},
      {{.own_text = "Danke!\r\n<Bye>",
        .survey_address = "/s.htm",
        .kiosk = true},
       {"<title>Survey</title>",
        "<meta name=\"description\" content=\"Danke!\r\n&lt;Bye&gt;\">",
        "<p class=\"said\">Danke!\r\n&lt;Bye&gt;</p>", "next person",
        "href=\"/s.htm\">Start now</a>"},
       {"Answer the survey again", "Thank you"}},
      {{.kind = ReplyKind::kClosed, .survey_address = "/s.htm", .kiosk = true},
       {"This survey is closed.", "It takes no more answers.",
        "You can close this page."},
       {"href", "next person"}},
      {{.kind = ReplyKind::kAnswered, .language = "DE", .change_address = "/c"},
       {"<html lang=\"en\">", "already answered",
        "href=\"/c\">Change your answers</a>"},
       {"close this page"}},
      {{.kind = ReplyKind::kChangeRefused, .survey_address = "/s"},
       {"does not take changes.", "href=\"/s\">Back to the survey</a>"},
       {}},
      {{.kind = ReplyKind::kChangeTooLate, .language = "es"},
       {"El plazo para cambiar", "Puede cerrar esta p&#225;gina."},
       {"href"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.expected.front());
    ExpectHolds(RespondentReplyHtml(row.request), row.expected, row.absent);
  }
}

}  // namespace
}  // namespace pollwick
