/*
 * Reads a written survey page into a PageStructure: ReadPageStructure splits the page into lines
 * and gives each to a Reader, which classifies it with ReadPageLine and files it as the title, a
 * new question, or a choice or text field of the current question. Names and labels are turned
 * from the page's browser text into UTF-8 as they are read. PageStructure keeps every field once,
 * with the first role it got, in a map for lookup and a vector for page order.
 */
#include "collector/survey/page_structure.h"

#include <utility>

#include "collector/survey/browser_text.h"
#include "collector/survey/page_lines.h"

namespace pollwick {
namespace {

// Field names and values keep their blanks; only shown text is trimmed.
std::string Attribute(std::string_view text) {
  return BrowserTextToUtf8(text, true);
}

std::string Shown(std::string_view text) {
  return std::string(TrimBlanks(BrowserTextToUtf8(text)));
}

class Reader {
 public:
  // The name and e-mail fields are every page's, even one edited by hand.
  Reader() {
    // Added before any line, so these names keep kPerson even where the page uses them for another
    // control.
    AddField(std::string(kNameField), FieldRole::kPerson);
    AddField(std::string(kEmailField), FieldRole::kPerson);
  }

  void Read(std::string_view text) {
    const PageLine line = ReadPageLine(text);
    switch (line.kind) {
      case PageLineKind::kTitle:
        // A later title line replaces an earlier one.
        structure_.title = Shown(line.text);
        break;
      case PageLineKind::kRadio:
        ReadRadio(line);
        break;
      case PageLineKind::kCheckBox:
        ReadCheckBox(line);
        break;
      case PageLineKind::kTextBox:
      case PageLineKind::kTextArea:
        AddText(Attribute(line.field));
        break;
      case PageLineKind::kSubmit:
        AddField(Attribute(line.field), FieldRole::kSubmit);
        break;
      case PageLineKind::kQuestion:
        // The number is converted but not trimmed; choices and text fields are added by the lines
        // that follow.
        structure_.questions.push_back(
            {BrowserTextToUtf8(line.field), Shown(line.text), {}, {}});
        break;
      default:
        break;
    }
  }

  // Moves the result out; the reader holds nothing useful afterwards.
  PageStructure Take() { return std::move(structure_); }

 private:
  void ReadRadio(const PageLine& line) {
    std::string field = Attribute(line.field);
    AddField(field, FieldRole::kRadio);
    Current().choices.push_back({FieldRole::kRadio, std::move(field),
                                 std::string(TrimBlanks(Attribute(line.value))),
                                 Shown(line.text)});
  }

  void ReadCheckBox(const PageLine& line) {
    std::string field = Attribute(line.field);
    AddField(field, FieldRole::kCheckBox);
    // A check box's value is its own name.
    Current().choices.push_back(
        {FieldRole::kCheckBox, field, field, Shown(line.text)});
  }

  void AddText(std::string field) {
    AddField(field, FieldRole::kText);
    auto& fields = Current().text_fields;
    // A name repeated within one question is listed once there, though the same name under two
    // questions appears in both.
    for (const std::string& known : fields) {
      if (known == field) return;
    }
    fields.push_back(std::move(field));
  }

  void AddField(const std::string& field, FieldRole role) {
    structure_.AddField(field, role);
  }

  PageQuestion& Current() {
    // An answer before any question line creates the question with empty number and text.
    if (structure_.questions.empty()) structure_.questions.push_back({});
    return structure_.questions.back();
  }

  PageStructure structure_;
};

}  // namespace

FieldRole PageStructure::RoleOf(std::string_view field) const {
  const auto found = roles_.find(field);
  // A name never added counts as kOther.
  return found == roles_.end() ? FieldRole::kOther : found->second;
}

void PageStructure::AddField(const std::string& field, FieldRole role) {
  // emplace fails for a name already held, so fields gets no second entry and the first role
  // stays.
  if (roles_.emplace(field, role).second) fields.emplace_back(field, role);
}

std::string_view TrimBlanks(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  // Only blanks and tabs are trimmed: "  a b\t" gives "a b", and a text of only those gives an
  // empty view.
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

PageStructure ReadPageStructure(std::string_view page) {
  Reader reader;
  for (const std::string_view line : SplitPageLines(page).lines) {
    reader.Read(line);
  }
  return reader.Take();
}

}  // namespace pollwick
