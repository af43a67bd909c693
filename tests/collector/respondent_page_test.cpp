// The survey page as respondents get it, the words serve adds, and the
// reply pages: the written page's lines in their new structure, the same
// form, filled values, required and missing questions.
#include "collector/survey/respondent_page.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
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

std::string Render(std::string_view page, const RenderRequest& request = {}) {
  return RenderRespondentPage(page, request).With("KEY");
}

// Each fragment is found after the one before it.
void ExpectInOrder(const std::string& html,
                   const std::vector<std::string>& fragments) {
  std::size_t from = 0;
  for (const std::string& fragment : fragments) {
    const std::size_t at = html.find(fragment, from);
    ASSERT_NE(at, std::string::npos) << fragment << "\nin\n" << html;
    from = at + fragment.size();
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

// Every id once, and each for=, aria-labelledby=, aria-describedby= and
// href="#..." names one of them.
void ExpectIdsResolve(const std::string& html) {
  const std::vector<std::string> ids = All(html, R"re(\sid="([^"]*)")re");
  const std::set<std::string> distinct(ids.begin(), ids.end());
  EXPECT_EQ(distinct.size(), ids.size());
  for (const std::string& id :
       All(html, R"re((?:(?:for|aria-[a-z]+by)="|href="#)([^"]*)")re")) {
    EXPECT_TRUE(distinct.contains(id)) << id;
  }
}

// The controls of a page as "name=value" (their attributes as written), in
// page order.
std::vector<std::string> Controls(const std::string& html) {
  std::vector<std::string> controls;
  for (const std::string& tag : All(html, "(<(input|textarea) [^>]*>)")) {
    std::string shown = All(tag, R"re( name="([^"]*)")re").at(0);
    for (const std::string& value : All(tag, R"re( value="([^"]*)")re")) {
      shown += "=" + value;
    }
    controls.push_back(shown);
  }
  return controls;
}

// Fragments a page rendered for a request holds, in order, and ones it
// must not hold; the sample page when `page` is empty. What the rendering
// adds, posted text and words alike, is ASCII.
struct Case {
  std::vector<std::string> expected;
  std::vector<std::string> absent = {};
  std::optional<FormFields> filled = {};
  RenderRequest request = {};
  std::string page = {};
};

bool IsAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) {
    return static_cast<unsigned char>(c) < 0x80;
  });
}

Case OnPage(std::string page, std::vector<std::string> expected,
            std::vector<std::string> absent = {}) {
  return {std::move(expected), std::move(absent), {}, {}, std::move(page)};
}

void ExpectRenderings(const std::vector<Case>& cases) {
  for (const Case& row : cases) {
    SCOPED_TRACE(row.expected.front());
    RenderRequest request = row.request;
    if (row.filled) request.filled = &*row.filled;
    const std::string html =
        Render(row.page.empty() ? SamplePage(kStamp) : row.page, request);
    ExpectInOrder(html, row.expected);
    for (const std::string& absent : row.absent) {
      EXPECT_THAT(html, Not(HasSubstr(absent)));
    }
    ExpectIdsResolve(html);
    EXPECT_TRUE(!row.page.empty() || IsAscii(html));
  }
}

TEST(RespondentPageTest, EveryWriterLineTakesItsPlaceInTheNewStructure) {
  // The layout lines the new structure replaces are gone; the others
  // become, in order, what follows.
  const std::string html = Render(SamplePage(kStamp));
  for (const char* dropped :
       {"<meta http-equiv", "content=", "<meta name=\"GENERATOR\"", " ",
        "    <hr>", "    name=", "</p>", "<hr>", "<br>"}) {
    EXPECT_THAT(html, Not(HasSubstr("\n" + std::string(dropped)))) << dropped;
  }
  struct Row {
    std::string written, rendered;
  };
  const std::string stamp(kStamp);
  const std::vector<Row> rows = {
      {"<html>", "<!DOCTYPE html>\r\n<html lang=\"en\">\r\n"},
      {"<head>",
       "<head>\r\n<meta charset=\"iso-8859-1\">\r\n<meta "
       "name=\"viewport\" content=\"width=device-width, "
       "initial-scale=1\">\r\n"},
      {"<title>My Product Survey</title>",
       "<title>My Product Survey</title>\r\n<meta name=\"description\" "
       "content=\"My Product Survey\">\r\n<style>"},
      {"</head>", "</style>\r\n</head>\r\n"},
      {"<body background=\"background.gif\">",
       "<body background=\"background.gif\">\r\n<main>\r\n"},
      {"<form method=post action=\"\">",
       "<form method=post action=\"?sent\" novalidate>\r\n"},
      {"    <p><font size=\"6\">My Product Survey</font></p>",
       "<h1>My Product Survey</h1>\r\n"},
      {"    <p>Enter your name: <input type=\"text\" size=\"20\"",
       "<p class=\"person\"><label for=\"pw-person-1\">Enter your "
       "name:</label><input type=\"text\" id=\"pw-person-1\" "
       "name=\"UserName\" value=\"\" autocomplete=\"name\"></p>\r\n"},
      {"    <p>Enter your email address: <input type=\"text\" size=\"20\"",
       "<label for=\"pw-person-2\">Enter your email address:</label><input "
       "type=\"email\" id=\"pw-person-2\" name=\"UserEmail\" value=\"\" "
       "autocomplete=\"email\"></p>\r\n"},
      {"<p>1)  What product did you test?<br>",
       "<fieldset id=\"pw-q1\">\r\n<legend id=\"pw-q1-legend\">1) What "
       "product did you test?</legend>\r\n"},
      {"<input type=\"text\" size=\"40\" name=\"1\"><br>",
       "<input type=\"text\" name=\"1\" aria-labelledby=\"pw-q1-legend\">"
       "\r\n</fieldset>\r\n"},
      {"<input type=\"radio\" name=\"2\" value=\" b)\"> b) No<br>",
       "<label class=\"choice\"><input type=\"radio\" name=\"2\" value=\" "
       "b)\">b) No</label>\r\n"},
      {"<input type=\"checkbox\" name=\"3) c)\"> c) Poor<br>",
       "<label class=\"choice\"><input type=\"checkbox\" name=\"3) c)\">c) "
       "Poor</label>\r\n</fieldset>\r\n"},
      {"<textarea name=\"4\" rows=\"4\" cols=\"40\"></textarea><br>",
       "<textarea name=\"4\" rows=\"4\" cols=\"40\" "
       "aria-labelledby=\"pw-q4-legend\">\r\n</textarea>\r\n</fieldset>\r\n"},
      {"<p>Complete all questions, check your answers ...</p></p>Click "
       "FINISHED button when survey is complete..</p>",
       "<p>Complete all questions, check your answers ...</p></p>Click "
       "FINISHED button when survey is complete..</p>\r\n"},
      {"<input type=\"submit\" name=\"" + stamp + "\" value=\"FINISHED\"></p>",
       "<input type=\"submit\" class=\"finish\" name=\"" + stamp +
           "\" value=\"FINISHED\">\r\n"},
      {"</form>",
       "<input type=\"hidden\" name=\"pollwick_key\" value=\"KEY\" "
       "autocomplete=\"off\">\r\n</form>\r\n"},
      {"</body>", "</main>\r\n</body>\r\n"},
      {"</html>", "</html>\r\n"},
  };
  std::size_t from = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.written);
    // A line kept stays whole; one replaced is gone.
    EXPECT_EQ(html.find("\n" + row.written + "\r\n") != std::string::npos,
              row.rendered.find(row.written) != std::string::npos);
    const std::size_t at = html.find(row.rendered, from);
    ASSERT_NE(at, std::string::npos) << html;
    from = at + row.rendered.size();
  }
  EXPECT_EQ(from, html.size());
  ExpectIdsResolve(html);
}

// Pages of quotes, references and Latin-1 bytes, repeated numbers, and
// lines of the owner's own.
const std::vector<std::string> kForms = {
    SamplePage(kStamp),
    CrLfLines({
        "<form method=post action=\"\">",
        "    <p>Ihr Name: <input type=\"text\" size=\"20\"",
        "    name=\"UserName\" value=\"J\xF6rg &quot;J&quot;\"></p>",
        "<p>7)  Caf\xE9 &#8364;<br>",
        R"p(<input type="radio" name="7&quot;" value=" &quot;a)"> "a"<br>)p",
        "<div><input type=\"text\" name=\"own\" value=\"x\"></div>",
        R"p(<input type="checkbox" name="7) &#26085;)"> &#26085;<br>)p",
        "<p>7)  Again<br>",
        R"p(<input type="text" size="40" name="7"><br>)p",
        R"p(<textarea name="7" rows="4" cols="40"></textarea><br>)p",
        R"p(<input type="submit" name="s" value="FINISHED"></p>)p",
        "</form>",
    }),
};

TEST(RespondentPageTest, TheFormPostsWhatTheWrittenPagePostsThenTheKey) {
  for (const std::string& written : kForms) {
    const std::string html = Render(written);
    std::vector<std::string> controls = Controls(html);
    ASSERT_FALSE(controls.empty());
    EXPECT_EQ(controls.back(), "pollwick_key=KEY");
    controls.pop_back();
    EXPECT_EQ(controls, Controls(written));
    EXPECT_THAT(html, HasSubstr("value=\"KEY\" autocomplete=\"off\">\r\n"
                                "</form>\r\n</main>"));
    ExpectIdsResolve(html);
  }
}

TEST(RespondentPageTest, FilledValuesShowAsPostedEscapedInAscii) {
  const std::string one_name = CrLfLines({
      "<form method=post action=\"\">",
      "    <p>Name: <input type=\"text\" size=\"20\"",
      "    name=\"UserName\" value=\"Preset\"></p>",
      "<p>5)  Five<br>",
      R"p(<input type="text" size="40" name="5"><br>)p",
      R"p(<textarea name="5" rows="4" cols="40"></textarea><br>)p",
      R"p(<input type="text" size="40" name="5"><br>)p",
  });
  ExpectRenderings({
      {{R"p(value=" b)" checked>)p", R"p(value=" c)">)p"},
       {R"p(value=" a)" checked)p"},
       FormFields{{"2", " b)"}}},
      // A radio's value is compared whole, blanks and all.
      {{R"p(value=" b)">)p"}, {"checked"}, FormFields{{"2", "b)"}}},
      {{R"p(name="3) a)" checked>)p", R"p(name="3) b)">)p",
        R"p(name="3) c)" checked>)p"},
       {},
       FormFields{{"3) c)", "on"}, {"3) a)", ""}}},
      {{R"p(name="UserName" value="Ann")p",
        R"p(name="UserEmail" value="a@b.test")p",
        R"p(name="1" value="Tea &amp; &lt;b&gt;&quot;x&quot; &#39;y&#39;")p",
        "aria-labelledby=\"pw-q4-legend\">\r\n\r\nCaf&#233; &#8364; "
        "&#128578;</textarea>"},
       {"<b>", "checked", "Caf\xC3"},
       FormFields{{"UserEmail", "a@b.test"},
                  {"UserName", "Ann"},
                  {"1", "Tea & <b>\"x\" 'y'"},
                  {"4", "\r\nCaf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x99\x82"}}},
      // Text fields of one name take its values in order; a preset gives
      // way to what was posted, nothing here.
      {{R"p(name="UserName" value="")p", R"p(value="first")p",
        "\r\nsecond</textarea>", "<input type=\"text\" name=\"5\" aria"},
       {},
       FormFields{{"5", "first"}, {"5", "second"}},
       {},
       one_name},
      OnPage(one_name, {R"p(name="UserName" value="Preset")p"}),
  });
}

TEST(RespondentPageTest, RequiredAndMissingQuestionsSaySoAndLinkUp) {
  const std::vector<std::string> one = {"1"}, three = {"3"}, seven = {"7"};
  const std::vector<std::string> one_two = {"2", "1"}, missed = {"3", "1"};
  ExpectRenderings({
      {{"1) What product did you test? <span class=\"required\">(required)"
        "</span></legend>",
        R"p(name="1" aria-labelledby="pw-q1-legend" required>)p",
        R"p(value=" a)" required>)p", R"p(value=" c)" required>)p"},
       {"role=\"alert\"", "aria-invalid"},
       {},
       {.required = one_two}},
      // One check box on its own is no answer the question needs.
      {{"quality of the product? <span class=\"required\">(required)</span>"
        "</legend>",
        R"p(name="3) a)">)p"},
       {" required>"},
       {},
       {.required = three}},
      {{"<form method=post action=\"?sent\" novalidate>\r\n<div class=\"problem\" "
        "role=\"alert\" aria-labelledby=\"pw-problem\">\r\n<h2 "
        "id=\"pw-problem\">There is a problem</h2>",
        "<li><a href=\"#pw-q1\">1) What product did you test?</a></li>",
        "<li><a href=\"#pw-q3\">3) How would",
        "<fieldset id=\"pw-q1\" class=\"invalid\">",
        "<p class=\"error\" id=\"pw-q1-error\">Answer this question.</p>",
        R"p(aria-invalid="true" aria-describedby="pw-q1-error">)p",
        R"p(name="3) c)" aria-invalid="true" aria-describedby="pw-q3-error">)p"},
       {"href=\"#pw-q2\"", "pw-q2-error"},
       {},
       {.missing = missed}},
      {{"<li><a href=\"#pw-q1\">You have not answered any question.</a>"},
       {"aria-invalid"},
       {},
       {.nothing_answered = true}},
      {{"<html lang=\"fr\">", "Il y a un probl&#232;me",
        "Vous n&#8217;avez r&#233;pondu", "(obligatoire)",
        "Veuillez r&#233;pondre &#224; cette question."},
       {"required)"},
       {},
       {.language = "fr",
        .required = one,
        .missing = one,
        .nothing_answered = true}},
      // Repeated numbers: each question of the number, with ids of its own.
      {{"href=\"#pw-q1\"", "href=\"#pw-q2\"", "id=\"pw-q1-error\"",
        "id=\"pw-q2-error\""},
       {},
       {},
       {.missing = seven},
       kForms[1]},
  });
}

TEST(RespondentPageTest, APageEditedByHandKeepsItsOwnLinesInPlace) {
  ExpectRenderings({
      // Lines of the owner's own, in the head, between answers and after.
      OnPage(CrLfLines(
                 {"<head>", "<link rel=\"icon\" href=\"i.png\">",
                  "<title>T</title>", "</head>", "<body background=\"b.gif\">",
                  "<form method=post action=\"\">", "<p>1)  One<br>",
                  R"p(<input type="radio" name="1" value="a"> A<br>)p",
                  "<p>Think twice.</p>",
                  R"p(<input type="radio" name="1" value="b"> B<br>)p", "<hr>",
                  "<img src=\"x.png\">", "</form>", "</body>", "<!-- end -->"}),
             {"<head>\r\n", "<link rel=\"icon\" href=\"i.png\">\r\n<title>T",
              "</legend>", "A</label>\r\n<p>Think twice.</p>\r\n<label",
              "B</label>\r\n</fieldset>\r\n<img src=\"x.png\">\r\n<input "
              "type=\"hidden\" name=\"pollwick_key\" value=\"KEY\"",
              "</body>\r\n<!-- end -->\r\n</html>\r\n"}),
      // No head, no body, no form: no place for a key; LF lines stay LF.
      OnPage("<p>1)  One<br>\n<input type=\"text\" size=\"40\" name=\"1\">"
             "<br>\n",
             {"<html lang=\"en\">\n", "<title>Survey</title>\n",
              "<meta name=\"description\" content=\"Survey\">",
              "</head>\n<body>\n<main>\n<fieldset id=\"pw-q1\">",
              "</fieldset>\n</main>\n</body>\n</html>\n"},
             {"KEY", "\r"}),
      // A form without its end still gets the key, at the end of the page.
      OnPage(CrLfLines({"<title> </title>", "<form method=post action=\"\">",
                        "    <p><font size=\"6\"></font></p>",
                        "    <p>Name: <input type=\"text\" size=\"20\"",
                        "<p>after the prompt</p>"}),
             {"<title>Survey</title>", "<h1>Survey</h1>",
              "\r\n    <p>Name: <input type=\"text\" size=\"20\"\r\n"
              "<p>after the prompt</p>\r\n<input type=\"hidden\"",
              "</form>\r\n</main>\r\n</body>\r\n</html>\r\n"}),
      // Without the rule, the message still ends the last question.
      OnPage(CrLfLines(
                 {"<p>1)  One<br>", "<p>Bye</p>",
                  R"p(<input type="submit" name="s" value="FINISHED"></p>)p"}),
             {"</legend>\r\n</fieldset>\r\n<p>Bye</p>\r\n<input "
              "type=\"submit\""}),
  });
}

TEST(RespondentWordsTest, EveryWordIsInEveryLanguageAndEnglishIsExact) {
  for (std::size_t i = 0; i < kWordCount; ++i) {
    std::set<std::string_view> distinct;
    for (const std::string_view language : kLanguages) {
      const std::string_view word = RespondentWord(Word(i), language);
      EXPECT_FALSE(word.empty()) << i << " " << language;
      distinct.insert(word);
    }
    // A language whose column slipped would repeat another's.
    EXPECT_EQ(distinct.size(), std::size(kLanguages)) << i;
    EXPECT_EQ(RespondentWord(Word(i), "xx"), RespondentWord(Word(i), "en"));
  }
  const std::pair<Word, std::string_view> english[] = {
      {Word::kThanks, "Thank you. Your answers have been saved."},
      {Word::kClosed, "This survey is closed."},
      {Word::kAnswered, "You have already answered this survey."},
      {Word::kNothingAnswered, "You have not answered any question."},
      {Word::kChangeAnswers, "Change your answers"},
  };
  for (const auto& [word, text] : english) {
    EXPECT_EQ(RespondentWord(word, "en"), text);
  }
  EXPECT_EQ(RespondentLanguage("de"), "de");
  EXPECT_EQ(RespondentLanguage("DE"), "en");
}

TEST(ReplyPagesTest, EachReplySaysWhatHappenedAndWhatComesNext) {
  struct Row {
    ReplyRequest request;
    std::vector<std::string> expected;  // in order
    std::vector<std::string> absent;
  };
  const std::vector<Row> rows = {
      {{.kind = ReplyKind::kThanks,
        .title = "Caf\xC3\xA9 <b>",
        .language = "de",
        .survey_address = "/s.htm",
        .change_address = "/s.htm?change=1&x"},
       {"<html lang=\"de\">", "<meta charset=\"utf-8\">",
        "<title>Caf&#233; &lt;b&gt;</title>", "<h1>Caf&#233; &lt;b&gt;</h1>",
        "Vielen Dank.", "href=\"/s.htm?change=1&amp;x\">Antworten &#228;ndern",
        "href=\"/s.htm\">Umfrage noch einmal beantworten</a>"},
       {"schlie"}},
      {{.kind = ReplyKind::kThanks,
        .own_text = "Danke!\r\n<Bye>",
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
      {{.kind = ReplyKind::kAnswered, .change_address = "/c"},
       {"already answered", "href=\"/c\">Change your answers</a>"},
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
    const std::string html = RespondentReplyHtml(row.request);
    ExpectInOrder(html, {"<!DOCTYPE html>", "<meta name=\"viewport\"",
                         "<meta name=\"description\"", "<style>", "<main>"});
    ExpectInOrder(html, row.expected);
    for (const std::string& absent : row.absent) {
      EXPECT_THAT(html, Not(HasSubstr(absent)));
    }
  }
}

}  // namespace
}  // namespace pollwick
