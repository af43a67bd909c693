// Which structure a page's results read: the file's while it is there, else
// the copy the store kept, so that results outlive the file.
#ifndef POLLWICK_COLLECTOR_RESULTS_RESULTS_STRUCTURE_H_
#define POLLWICK_COLLECTOR_RESULTS_RESULTS_STRUCTURE_H_

#include <memory>
#include <optional>
#include <string>

#include "collector/store/response_store.h"
#include "collector/survey/page_structure.h"
#include "collector/survey/survey_folder.h"

namespace pollwick {

struct ResultsStructure {
  std::shared_ptr<const PageStructure> structure;
  bool removed;  // read from the kept copy: the file is gone
};

// The structure of `page` (a file name), or nothing for a page that
// neither the folder nor the store knows. Throws StoreError.
std::optional<ResultsStructure> ReadResultsStructure(const SurveyFolder& folder,
                                                     ResponseStore& store,
                                                     const std::string& page);

}  // namespace pollwick

#endif  // POLLWICK_COLLECTOR_RESULTS_RESULTS_STRUCTURE_H_
