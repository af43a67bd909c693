/*
 * Turns a page's structure into download columns once, in the constructor, then maps each stored
 * response onto them row by row. Readable mode walks the questions: each radio group becomes one
 * column, and each check box and text field gets its own. Codes mode walks the structure's fields
 * in order and ends with one column for fields the page lacks. Fill reads only what the
 * constructor stored in columns_, so Header and each row stay aligned by index.
 */
#include "collector/results/response_columns.h"

#include <algorithm>

#include "collector/store/tallies.h"
#include "collector/survey/form_body.h"

namespace pollwick {
namespace {

// Joins a question's name to a check box's label, or a header to its field name.
constexpr std::string_view kDash = " \xE2\x80\x94 ";  // " — "

// Gives "2) TEXT" when the question is numbered, and the bare text otherwise.
std::string QuestionName(const PageQuestion& question) {
  if (question.number.empty()) return question.text;
  return question.number + ") " + question.text;
}

// Looks only at whether the name was posted, not at its value, so an unticked box (which posts
// nothing) reads as absent.
bool Posted(const FormFields& fields, std::string_view name) {
  return std::any_of(fields.begin(), fields.end(), [&](const FormField& field) {
    return field.name == name;
  });
}

}  // namespace

ResponseColumns::ResponseColumns(const PageStructure& structure,
                                 ColumnValues values)
    : structure_(structure), values_(values) {
  // Both modes share the received, name and e-mail columns; codes mode adds the id column after
  // the received one.
  const bool codes = values_ == ColumnValues::kCodes;
  columns_.push_back(
      {ColumnKind::kReceived, codes ? "received_at" : "Received"});
  if (codes) columns_.push_back({ColumnKind::kId, "response"});
  columns_.push_back({ColumnKind::kPerson,
                      codes ? std::string(kNameField) : "Name",
                      std::string(kNameField)});
  columns_.push_back({ColumnKind::kPerson,
                      codes ? std::string(kEmailField) : "E-mail",
                      std::string(kEmailField)});
  // Readable mode builds every question column in AddQuestion and ends here, with no column for
  // fields the page lacks.
  if (!codes) {
    for (const PageQuestion& question : structure_.questions) {
      AddQuestion(question);
    }
    return;
  }
  // Only radio, check box and text roles get a column here; fields with any other role are
  // skipped.
  for (const auto& [field, role] : structure_.fields) {
    if (role == FieldRole::kRadio) {
      columns_.push_back({ColumnKind::kRadio, field, field});
    } else if (role == FieldRole::kCheckBox) {
      columns_.push_back({ColumnKind::kCheckBox, field, field});
    } else if (role == FieldRole::kText) {
      columns_.push_back({ColumnKind::kText, field, field});
    }
  }
  // Gathers, in one cell, every posted field whose role is kOther; see OthersOf.
  columns_.push_back({ColumnKind::kOther, "other"});
}

void ResponseColumns::AddQuestion(const PageQuestion& question) {
  const std::string name = QuestionName(question);
  // Marks where this question's columns start, so the group search and the renaming below stay
  // within this question.
  const std::size_t first = columns_.size();
  for (const PageChoice& choice : question.choices) {
    if (choice.role == FieldRole::kCheckBox) {
      columns_.push_back(
          {ColumnKind::kCheckBox,
           name.empty() ? choice.label
                        : name + std::string(kDash) + choice.label,
           choice.field, question.number, question.text, choice.label});
      continue;
    }
    // A radio group is one column, however many answers it has.
    const auto group = std::find_if(
        columns_.begin() + first, columns_.end(), [&](const ResponseColumn& c) {
          return c.kind == ColumnKind::kRadio && c.field == choice.field;
        });
    if (group != columns_.end()) {
      group->answers.push_back(choice);
    } else {
      columns_.push_back({ColumnKind::kRadio,
                          name,
                          choice.field,
                          question.number,
                          question.text,
                          "",
                          {choice}});
    }
  }
  for (const std::string& field : question.text_fields) {
    columns_.push_back(
        {ColumnKind::kText, name, field, question.number, question.text});
  }
  // Two one-value columns under one question (a page edited by hand) are
  // told apart by their fields.
  const auto single = [](const ResponseColumn& c) {
    return c.kind != ColumnKind::kCheckBox;
  };
  // For example, a question "2" with a radio group q2 and a text field q2_text gets "2) TEXT — q2"
  // and "2) TEXT — q2_text".
  if (std::count_if(columns_.begin() + first, columns_.end(), single) > 1) {
    for (auto c = columns_.begin() + first; c != columns_.end(); ++c) {
      if (single(*c)) c->header += std::string(kDash) + c->field;
    }
  }
}

std::vector<std::string> ResponseColumns::Header() const {
  std::vector<std::string> header;
  for (const ResponseColumn& column : columns_) header.push_back(column.header);
  return header;
}

void ResponseColumns::Fill(const StoredResponse& response,
                           std::vector<ResponseCell>& cells) const {
  // Resizing an already sized vector keeps its strings and their capacity, so rows after the first
  // reuse them.
  cells.resize(columns_.size());
  const FormFields& fields = response.fields;
  for (std::size_t i = 0; i < columns_.size(); ++i) {
    const ResponseColumn& column = columns_[i];
    ResponseCell& cell = cells[i];
    // Cells are reused from row to row, so choice is reset here and only a matching radio answer
    // sets it again.
    cell.choice = -1;
    switch (column.kind) {
      case ColumnKind::kReceived:
        cell.text = response.received_at;
        break;
      case ColumnKind::kId:
        cell.text = response.id;
        break;
      case ColumnKind::kPerson:
      case ColumnKind::kText:
        cell.text = PostedValue(fields, column.field);
        break;
      case ColumnKind::kRadio: {
        // Blanks are trimmed before the value is compared, so " b " matches an answer whose value
        // is "b".
        cell.text = TrimBlanks(PostedValue(fields, column.field));
        for (std::size_t a = 0; a < column.answers.size(); ++a) {
          if (column.answers[a].value != cell.text) continue;
          cell.choice = static_cast<int>(a);
          // In codes mode the trimmed posted value stays as the text; an unmatched value also
          // stays, with choice left at -1.
          if (values_ == ColumnValues::kLabels) {
            cell.text = column.answers[a].label;
          }
          break;
        }
        break;
      }
      case ColumnKind::kCheckBox:
        cell.text = Posted(fields, column.field) ? "1" : "0";
        break;
      case ColumnKind::kOther:
        cell.text = OthersOf(fields);
        break;
    }
  }
}

// Keeps the kOther fields in their posted order and encodes them back into one form-encoded
// string.
std::string ResponseColumns::OthersOf(const FormFields& fields) const {
  FormFields others;
  for (const FormField& field : fields) {
    if (structure_.RoleOf(field.name) == FieldRole::kOther) {
      others.push_back(field);
    }
  }
  return EncodeFields(others);
}

}  // namespace pollwick
