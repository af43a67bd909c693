#include "collector/store/tallies.h"

#include <map>
#include <set>

namespace pollwick {
namespace {

bool HasContent(std::string_view value) {
  return value.find_first_not_of(" \t\r\n") != std::string_view::npos;
}

}  // namespace

TallyKey AnsweredKey(std::string_view field) {
  return {std::string(field), ""};
}

TallyKey ChoiceKey(std::string_view field, std::string_view value) {
  return {std::string(field), "=" + std::string(TrimBlanks(value))};
}

TallyKey GroupKey(std::string_view number) {
  return {"", "?" + std::string(number)};
}

TallyKey OtherFieldsKey() { return {"", "*"}; }

std::string PostedValue(const FormFields& fields, std::string_view name) {
  std::string value;
  bool first = true;
  for (const FormField& field : fields) {
    if (field.name != name) continue;
    if (!first) value += '\n';
    value += field.value;
    first = false;
  }
  return value;
}

void DescribeResponse(const PageStructure& page, NewResponse& response) {
  std::map<std::string_view, std::string_view> question_of;
  for (const PageQuestion& question : page.questions) {
    for (const PageChoice& choice : question.choices) {
      question_of.emplace(choice.field, question.number);
    }
    for (const std::string& field : question.text_fields) {
      question_of.emplace(field, question.number);
    }
  }
  std::set<TallyKey> counted;
  std::set<std::string_view> listed;
  std::int64_t others = 0;
  for (const FormField& field : response.fields) {
    switch (page.RoleOf(field.name)) {
      case FieldRole::kOther:
        ++others;
        break;
      case FieldRole::kSubmit:
        break;
      case FieldRole::kCheckBox:
        counted.insert(AnsweredKey(field.name));
        counted.insert(ChoiceKey(field.name, field.value));
        break;
      case FieldRole::kRadio:
        if (HasContent(field.value)) counted.insert(AnsweredKey(field.name));
        counted.insert(ChoiceKey(field.name, field.value));
        break;
      case FieldRole::kText:
        if (HasContent(field.value) && listed.insert(field.name).second) {
          response.texts.push_back(
              {field.name, PostedValue(response.fields, field.name)});
        }
        [[fallthrough]];
      case FieldRole::kPerson:
        if (HasContent(field.value)) counted.insert(AnsweredKey(field.name));
        break;
    }
  }
  for (const TallyKey& key : std::set<TallyKey>(counted)) {
    const auto question = question_of.find(key.field);
    if (key.value.empty() && question != question_of.end()) {
      counted.insert(GroupKey(question->second));
    }
  }
  for (const TallyKey& key : counted) response.tallies[key] = 1;
  if (others > 0) response.tallies[OtherFieldsKey()] = others;
}

}  // namespace pollwick
