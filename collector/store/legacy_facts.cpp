/*
 * Guesses a PageStructure from the tally keys and text fields of a page stored without one. Old
 * responses can then be described by DescribeResponse just as new ones are. KeepOldCounts trims an
 * upgrade's batch counters to the keys the old counters lacked.
 */
#include "collector/store/legacy_facts.h"

#include "collector/store/tallies.h"

namespace pollwick {
namespace {

FieldRole GuessRole(const std::string& field, const std::set<TallyKey>& keys,
                    const std::set<std::string>& text_fields) {
  // Looks at the first key not less than {field, "="}. Only if it is still this field and its
  // value starts with '=' was the field counted by value.
  const auto by_value = keys.lower_bound({field, "="});
  if (by_value != keys.end() && by_value->field == field &&
      by_value->value.starts_with('=')) {
    return FieldRole::kRadio;
  }
  if (text_fields.contains(field)) return FieldRole::kText;
  // The tests run in order: counted by value beats text, text beats the person fields, and
  // anything left is a check box.
  if (field == kNameField || field == kEmailField) return FieldRole::kPerson;
  return FieldRole::kCheckBox;
}

}  // namespace

LegacyPage::LegacyPage(const std::set<TallyKey>& keys,
                       const std::set<std::string>& text_fields) {
  std::set<std::string> fields(text_fields);
  for (const TallyKey& key : keys) {
    if (!key.field.empty()) fields.insert(key.field);
  }
  std::map<std::string, PageQuestion> questions;
  for (const std::string& field : fields) {
    const FieldRole role = GuessRole(field, keys, text_fields);
    structure_.AddField(field, role);
    if (role == FieldRole::kPerson) continue;
    // "3) a)" gives question "3". A name with no ')' is kept whole, since substr up to npos takes
    // all of it.
    const std::string number =
        role == FieldRole::kCheckBox ? field.substr(0, field.find(')')) : field;
    PageQuestion& question = questions[number];
    question.number = number;
    if (role == FieldRole::kText) {
      question.text_fields.push_back(field);
    } else {
      question.choices.push_back({role, field, "", ""});
    }
  }
  // The map orders questions by their number as a string, so "10" comes before "2".
  for (auto& [number, question] : questions) {
    structure_.questions.push_back(std::move(question));
  }
}

std::map<TallyKey, std::int64_t> LegacyPage::Tallies(
    const FormFields& fields) const {
  NewResponse response;
  response.fields = fields;
  DescribeResponse(structure_, response);
  // Old responses cannot tell other fields from unanswered ones, so the other-fields key is
  // dropped.
  response.tallies.erase(OtherFieldsKey());
  return response.tallies;
}

void KeepOldCounts(BatchCounters& counters, const std::set<TallyKey>& keys) {
  counters.pages.clear();
  // Each counter's key is its pair's second member. Counters for old keys go, since the old totals
  // stay as they were.
  std::erase_if(counters.tallies, [&](const auto& counter) {
    return keys.contains(counter.first.second);
  });
}

}  // namespace pollwick
