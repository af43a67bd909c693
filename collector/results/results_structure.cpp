/*
 * Picks the structure a page's results read. That is the folder's current structure when it reads;
 * otherwise, for a valid page name, the store's kept copy; failing that, a bare structure titled
 * with the page name if responses remain.
 */
#include "collector/results/results_structure.h"

namespace pollwick {

std::optional<ResultsStructure> ReadResultsStructure(const SurveyFolder& folder,
                                                     ResponseStore& store,
                                                     const std::string& page) {
  if (auto current = folder.ReadStructure(page)) {
    return ResultsStructure{std::move(current), false};
  }
  // A name that is not a page name never reaches the store.
  if (!SurveyFolder::IsPageName(page)) return std::nullopt;
  if (const std::optional<std::string> kept = store.KeptPage(page)) {
    return ResultsStructure{
        std::make_shared<const PageStructure>(ReadPageStructure(*kept)), true};
  }
  // Responses stored before pages were kept: their counts, without the
  // questions.
  if (store.Summary(page).responses > 0) {
    auto bare = std::make_shared<PageStructure>();
    bare->title = page;
    return ResultsStructure{std::move(bare), true};
  }
  return std::nullopt;
}

}  // namespace pollwick
