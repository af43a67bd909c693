/*
 * Checks ReadPageStructure on survey pages: the title, numbered questions with their radio and box
 * choices, text fields, and the role of a field name. Shown and Choices flatten each choice into a
 * short string so that ElementsAre can compare whole lists. The first test feeds CRLF lines with
 * character references and quotes; the second an LF page edited by hand, with broken and foreign
 * lines.
 */
#include "collector/survey/page_structure.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "tests/support/temp_folder.h"

namespace pollwick {
namespace {

using testing::CrLfLines;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// A choice as "role field=value label", for short expectations.
std::string Shown(const PageChoice& choice) {
  // Any role but kRadio prints as "box".
  return std::string(choice.role == FieldRole::kRadio ? "radio " : "box ") +
         choice.field + "=" + choice.value + " " + choice.label;
}

std::vector<std::string> Choices(const PageQuestion& question) {
  std::vector<std::string> shown;
  for (const PageChoice& choice : question.choices) {
    shown.push_back(Shown(choice));
  }
  return shown;
}

TEST(PageStructureTest, DecodesReferencesAndQuotesTheWriterUses) {
  const PageStructure page = ReadPageStructure(CrLfLines({
      "<title>Caf\xE9 &#8364; \"Q\"</title>",
      "<p>7)  Pick &#26085;&#26412; <b>\"one\"</b><br>",
      R"p(<input type="radio" name="7" value=" &quot;a)"> "a" &#8364;<br>)p",
      R"p(<input type="checkbox" name="7)&quot;x&#1)"> a box "> <i>x</i><br>)p",
      R"p(<input type="text" size="40" name="7&quot;"><br>)p",
      R"p(<textarea name="7&quot;" rows="4" cols="40"></textarea><br>)p",
  }));
  // The Latin-1 byte \xE9 and &#8364; both come back as UTF-8.
  EXPECT_EQ(page.title, "Caf\xC3\xA9 \xE2\x82\xAC \"Q\"");
  ASSERT_EQ(page.questions.size(), 1u);
  EXPECT_EQ(page.questions[0].text,
            "Pick \xE6\x97\xA5\xE6\x9C\xAC <b>\"one\"</b>");
  // The radio's value " &quot;a)" loses its leading blank and decodes to "a); the box, having no
  // value, repeats its name, whose "&#1" without a semicolon stays as written; labels keep their
  // inner tags.
  EXPECT_THAT(Choices(page.questions[0]),
              ElementsAre("radio 7=\"a) \"a\" \xE2\x82\xAC",
                          "box 7)\"x&#1)=7)\"x&#1) a box \"> <i>x</i>"));
  // A text box and a text area of one name are one field.
  EXPECT_THAT(page.questions[0].text_fields, ElementsAre("7\""));
}

TEST(PageStructureTest, PlacesWhatItKnowsInAPageEditedByHand) {
  // LF lines, answers before any question, lines of other HTML, a
  // question without a number, and lines cut short.
  const PageStructure page = ReadPageStructure(
      "<html>\n"
      R"p(<input type="radio" name="" value=" a)"> early<br>)p"
      "\n"
      "<p>A paragraph of our own.</p>\n"
      "<p>Complete all questions ...</p></p>Click FINISHED</p>\n"
      "<p>)  No number<br>\n"
      R"p(<input type="checkbox" name="x)" a cut line)p"
      "\n"
      R"p(<input type="radio" name="9" value="b)<br>)p"
      "\n"
      "<div><input type=\"text\" name=\"free\"></div>\n"
      "<p>12)  Twelve<br>\n"
      R"p(<input type="checkbox" name="12) a)"> a)<br>)p"
      "\n");
  // The answer before any question opens a question without a number; the cut box line and the
  // radio whose value is never closed make no choices.
  ASSERT_EQ(page.questions.size(), 3u);
  EXPECT_EQ(page.questions[0].number, "");
  EXPECT_THAT(Choices(page.questions[0]), ElementsAre("radio =a) early"));
  EXPECT_EQ(page.questions[1].number, "");
  EXPECT_EQ(page.questions[1].text, "No number");
  EXPECT_THAT(page.questions[1].choices, IsEmpty());
  EXPECT_EQ(page.questions[2].number, "12");
  // A box without a value takes its name "12) a)" as the value.
  EXPECT_THAT(Choices(page.questions[2]), ElementsAre("box 12) a)=12) a) a)"));
  EXPECT_EQ(page.RoleOf("free"), FieldRole::kOther);
  // "9" comes only from the broken radio line, so it is not taken as a radio; "UserName" is a
  // person field though the page never shows it.
  EXPECT_EQ(page.RoleOf("9"), FieldRole::kOther);
  EXPECT_EQ(page.RoleOf("UserName"), FieldRole::kPerson);
}

}  // namespace
}  // namespace pollwick
