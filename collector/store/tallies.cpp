/*
 * Works out what one response adds to its page's counters, so that results can be read from
 * counters. DescribeResponse sorts each posted field by the role the page gives its name and
 * gathers its choice keys, the fields it answered and its unknown fields. It then adds the
 * answered keys, and a group key for each question that has at least one answered field. Each key
 * counts 1 per response, except the unknown-field key, which counts how many such fields were
 * posted. The key prefixes keep the kinds apart: empty for answered, "=" for a choice, "?" for a
 * question, "*" for unknown fields.
 */
#include "collector/store/tallies.h"

#include <algorithm>
#include <set>

namespace pollwick {
namespace {

// Only space, tab, CR and LF count as blanks; an empty value has no content.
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

// For example, fields a="x", b="z", a="y" give "x\ny" for "a"; a name that was never posted gives
// "".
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
  std::set<std::string_view> listed, answered;
  std::int64_t others = 0;
  for (const FormField& field : response.fields) {
    switch (page.RoleOf(field.name)) {
      case FieldRole::kOther:
        ++others;
        break;
      case FieldRole::kSubmit:
        break;
      // A ticked box counts as answered even when its value is blank; a radio group needs content.
      case FieldRole::kCheckBox:
        answered.insert(field.name);
        counted.insert(ChoiceKey(field.name, field.value));
        break;
      case FieldRole::kRadio:
        if (HasContent(field.value)) answered.insert(field.name);
        counted.insert(ChoiceKey(field.name, field.value));
        break;
      case FieldRole::kText:
        // Only the first field of a name that has content lists a text, and that text joins every
        // value posted under the name, blank ones included, so a question with two boxes gives one
        // entry.
        if (HasContent(field.value) && listed.insert(field.name).second) {
          response.texts.push_back(
              {field.name, PostedValue(response.fields, field.name)});
        }
        [[fallthrough]];
      case FieldRole::kPerson:
        if (HasContent(field.value)) answered.insert(field.name);
        break;
    }
  }
  for (const std::string_view field : answered) {
    counted.insert(AnsweredKey(field));
  }
  for (const PageQuestion& question : page.questions) {
    const auto in_question = [&](std::string_view field) {
      return std::any_of(question.choices.begin(), question.choices.end(),
                         [&](const PageChoice& choice) {
                           return choice.field == field;
                         }) ||
             std::find(question.text_fields.begin(), question.text_fields.end(),
                       field) != question.text_fields.end();
    };
    if (std::any_of(answered.begin(), answered.end(), in_question)) {
      counted.insert(GroupKey(question.number));
    }
  }
  // Because the keys are gathered in sets first, a field posted twice still counts 1.
  for (const TallyKey& key : counted) response.tallies[key] = 1;
  if (others > 0) response.tallies[OtherFieldsKey()] = others;
}

}  // namespace pollwick
