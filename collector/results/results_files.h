// The Excel and SPSS files of a page's responses, each built whole into a
// private temporary file (download_file.h) and then sent as a file: both
// formats need the end before they can be sent from their start.
#ifndef POLLWICK_COLLECTOR_RESULTS_RESULTS_FILES_H_
#define POLLWICK_COLLECTOR_RESULTS_RESULTS_FILES_H_

#include <stop_token>
#include <string>

#include "collector/results/response_columns.h"
#include "collector/store/response_filter.h"
#include "collector/store/response_store.h"
#include "collector/survey/page_structure.h"
#include "collector/survey/survey_folder.h"

namespace pollwick {

// The files of the responses that pass `filter`. Each throws
// std::runtime_error when the file cannot be built, or once `stop` is set;
// memory stays the same however many responses there are.
OpenFile BuildResultsXlsx(ResponseStore& store, const std::string& page,
                          const PageStructure& structure,
                          const ResponseFilter& filter, ColumnValues values,
                          std::stop_token stop);
OpenFile BuildResultsSav(ResponseStore& store, const std::string& page,
                         const PageStructure& structure,
                         const ResponseFilter& filter, std::stop_token stop);

}  // namespace pollwick

#endif  // POLLWICK_COLLECTOR_RESULTS_RESULTS_FILES_H_
