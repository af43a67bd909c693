/*
 * Turns a page's counts into the JSON document served to scripts. It walks counts.questions and,
 * for each one, reads its question through the stored pointer, so the answer and text counts line
 * up by position with that question's choices and text fields. Keys keep their insertion order.
 */
#include "collector/results/results_json.h"

#include <nlohmann/json.hpp>

namespace pollwick {

std::string ResultsJson(std::string_view page, const PageStructure& structure,
                        const PageCounts& counts) {
  // Keys stay in the order written, as they always came.
  using Json = nlohmann::ordered_json;
  Json questions = Json::array();
  for (const QuestionCounts& question : counts.questions) {
    const PageQuestion& asked = *question.question;
    Json answers = Json::array();
    // choices[i] and question.choices[i] are read in parallel, so the counts need one entry per
    // choice of the question.
    for (std::size_t i = 0; i < asked.choices.size(); ++i) {
      const PageChoice& choice = asked.choices[i];
      answers.push_back(
          {{"kind", choice.role == FieldRole::kRadio ? "radio" : "checkbox"},
           {"field", choice.field},
           {"value", choice.value},
           {"label", choice.label},
           {"count", question.choices[i]}});
    }
    Json texts = Json::array();
    for (std::size_t i = 0; i < asked.text_fields.size(); ++i) {
      // Text counts are matched to text_fields by index, in the same way as the choices.
      texts.push_back(
          {{"field", asked.text_fields[i]}, {"count", question.texts[i]}});
    }
    questions.push_back({{"number", asked.number},
                         {"text", asked.text},
                         {"answered", question.answered},
                         {"skipped", question.skipped},
                         {"answers", std::move(answers)},
                         {"texts", std::move(texts)}});
  }
  const Json results = {{"page", page},
                        {"title", structure.title},
                        {"responses", counts.responses},
                        {"questions", std::move(questions)},
                        {"other_fields", counts.other_fields}};
  // One-space indentation, non-ASCII kept as it is, and invalid UTF-8 replaced with U+FFFD instead
  // of throwing. A newline ends the body.
  return results.dump(1, ' ', false, Json::error_handler_t::replace) + "\n";
}

}  // namespace pollwick
