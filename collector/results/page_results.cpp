#include "collector/results/page_results.h"

#include "collector/results/web_text.h"
#include "collector/store/tallies.h"
#include "collector/survey/form_body.h"

namespace pollwick {

std::int64_t PageResults::Count(const TallyKey& key) const {
  const auto found = tallies.find(key);
  return found == tallies.end() ? 0 : found->second;
}

std::int64_t PageResults::ChoiceCount(const PageChoice& choice) const {
  return choice.role == FieldRole::kRadio
             ? Count(ChoiceKey(choice.field, choice.value))
             : Count(AnsweredKey(choice.field));
}

std::string ResultsAddress(std::string_view page, std::string_view suffix) {
  const std::size_t dot = page.rfind('.');
  std::string address = "/results/";
  AppendPercentEncoded(address, suffix.empty() ? page : page.substr(0, dot));
  address += suffix;
  return address;
}

std::string ResultsJson(const PageResults& results) {
  std::string out = "{\"page\": ";
  AppendJsonString(out, results.page);
  out += ", \"responses\": " + std::to_string(results.summary.responses);
  out += ", \"questions\": [";
  bool first_question = true;
  for (const PageQuestion& question : results.structure.questions) {
    if (!first_question) out += ", ";
    first_question = false;
    out += "{\"number\": ";
    AppendJsonString(out, question.number);
    out += ", \"text\": ";
    AppendJsonString(out, question.text);
    out += ", \"answers\": [";
    bool first = true;
    for (const PageChoice& choice : question.choices) {
      if (!first) out += ", ";
      first = false;
      out += choice.role == FieldRole::kRadio ? "{\"kind\": \"radio\""
                                              : "{\"kind\": \"checkbox\"";
      out += ", \"field\": ";
      AppendJsonString(out, choice.field);
      out += ", \"value\": ";
      AppendJsonString(out, choice.value);
      out += ", \"label\": ";
      AppendJsonString(out, choice.label);
      out +=
          ", \"count\": " + std::to_string(results.ChoiceCount(choice)) + "}";
    }
    out += "], \"texts\": [";
    first = true;
    for (const std::string& field : question.text_fields) {
      if (!first) out += ", ";
      first = false;
      out += "{\"field\": ";
      AppendJsonString(out, field);
      out +=
          ", \"count\": " + std::to_string(results.Count(AnsweredKey(field))) +
          "}";
    }
    out += "]}";
  }
  out += "], \"other_fields\": " +
         std::to_string(results.Count(OtherFieldsKey())) + "}\n";
  return out;
}

}  // namespace pollwick
