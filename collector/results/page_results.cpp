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

  return out;
}

}  // namespace pollwick
