/*
 * Builds the JSON notification for one stored response. NotifyMessage walks the page's questions
 * in order, and AddAnswers appends the check boxes ticked, the radio choices made and the
 * non-blank texts, each shaped by Answer. Posted fields whose role is kOther are listed
 * separately. The result is compact JSON in the key order written here.
 */
#include "collector/store/notify_message.h"

#include <nlohmann/json.hpp>
#include <set>

#include "collector/store/tallies.h"

namespace pollwick {
namespace {

// Keys in the order the header shows.
using Json = nlohmann::ordered_json;

Json Answer(const PageQuestion& question, const std::string& field,
            std::string_view kind, std::string_view value, Json label) {
  Json answer = {{"question", question.number},
                 {"text", question.text},
                 {"field", field},
                 {"kind", kind},
                 {"value", value}};
  // Text answers carry no label key; a choice whose label was not found keeps an explicit null.
  if (kind != "text") answer["label"] = std::move(label);
  return answer;
}

// A field posted with an empty value still counts as posted.
bool Posted(const FormFields& fields, std::string_view name) {
  for (const FormField& field : fields) {
    if (field.name == name) return true;
  }
  return false;
}

// The answers `fields` gave to `question`, appended to `answers`.
void AddAnswers(const PageQuestion& question, const FormFields& fields,
                Json& answers) {
  std::set<std::string_view> radios;
  for (const PageChoice& choice : question.choices) {
    if (choice.role == FieldRole::kCheckBox) {
      if (Posted(fields, choice.field)) {
        answers.push_back(Answer(question, choice.field, "check box",
                                 PostedValue(fields, choice.field),
                                 choice.label));
      }
      continue;
    }
    // A radio group has several choices on one field, so only the first choice of each field emits
    // an answer, and only if the field was posted.
    if (!radios.insert(choice.field).second || !Posted(fields, choice.field)) {
      continue;
    }
    // The value is trimmed before it is matched, so " yes " matches an offered "yes".
    const std::string value(TrimBlanks(PostedValue(fields, choice.field)));
    Json label = nullptr;
    // If several offered choices match, the last one's label wins.
    for (const PageChoice& offered : question.choices) {
      if (offered.field == choice.field && offered.value == value) {
        label = offered.label;
      }
    }
    answers.push_back(
        Answer(question, choice.field, "choice", value, std::move(label)));
  }
  for (const std::string& field : question.text_fields) {
    const std::string value = PostedValue(fields, field);
    // A text made only of blanks is skipped, but a kept text is sent untrimmed.
    if (TrimBlanks(value).empty()) continue;
    answers.push_back(Answer(question, field, "text", value, nullptr));
  }
}

}  // namespace

std::string NotifyMessage(std::string_view page, const PageStructure& structure,
                          const StoredResponse& response) {
  Json answers = Json::array();
  for (const PageQuestion& question : structure.questions) {
    AddAnswers(question, response.fields, answers);
  }
  Json other = Json::array();
  for (const FormField& field : response.fields) {
    if (structure.RoleOf(field.name) == FieldRole::kOther) {
      other.push_back({{"field", field.name}, {"value", field.value}});
    }
  }
  const Json message = {
      {"id", response.id},
      {"page", page},
      {"title", structure.title},
      {"received_at", response.received_at},
      {"revision", response.revision},
      {"name", PostedValue(response.fields, kNameField)},
      {"email", PostedValue(response.fields, kEmailField)},
      {"answers", std::move(answers)},
      {"other", std::move(other)},
  };
  // error_handler_t::replace puts a replacement character in place of invalid UTF-8 instead of
  // throwing; the -1 indent gives one line, and the false keeps non-ASCII text unescaped.
  return message.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace pollwick
