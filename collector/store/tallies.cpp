#include "collector/store/tallies.h"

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
  for (const TallyKey& key : counted) response.tallies[key] = 1;
  if (others > 0) response.tallies[OtherFieldsKey()] = others;
}

}  // namespace pollwick
