// The structure of one survey page (its questions, answers, labels and
// field names) read back from the page's own lines. This is a reader of the
// exact lines our page writer produces, not a general HTML parser: a line it
// does not know is passed over, so a page edited by hand still reads.
#ifndef POLLWICK_COLLECTOR_SURVEY_PAGE_STRUCTURE_H_
#define POLLWICK_COLLECTOR_SURVEY_PAGE_STRUCTURE_H_

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace pollwick {

inline constexpr std::string_view kNameField = "UserName";
inline constexpr std::string_view kEmailField = "UserEmail";

// What a posted field is to its page.
enum class FieldRole { kOther, kRadio, kCheckBox, kText, kPerson, kSubmit };

struct PageChoice {
  FieldRole role;     // kRadio or kCheckBox
  std::string field;  // the control's name
  std::string value;  // radio: its value, blanks trimmed; check box: = field
  std::string label;  // blanks trimmed
};

struct PageQuestion {
  std::string number;
  std::string text;  // blanks trimmed
  std::vector<PageChoice> choices;
  std::vector<std::string> text_fields;  // each name once, in page order
};

struct PageStructure {
  std::string title;
  // In page order; answers above the first question line sit in a question
  // with an empty number and text.
  std::vector<PageQuestion> questions;
  // Each field name once, in page order, with the role it first had.
  std::vector<std::pair<std::string, FieldRole>> fields;

  FieldRole RoleOf(std::string_view field) const;
  // Records a field; one seen before keeps its first role.
  void AddField(const std::string& field, FieldRole role);

 private:
  std::map<std::string, FieldRole, std::less<>> roles_;
};

// Reads the page's bytes (Latin-1 text with CR LF lines, as written).
PageStructure ReadPageStructure(std::string_view page);

// `text` without blanks and tabs at either end.
std::string_view TrimBlanks(std::string_view text);

}  // namespace pollwick

#endif  // POLLWICK_COLLECTOR_SURVEY_PAGE_STRUCTURE_H_
