// `/results/PAGE.csv`: the filtered responses of a page under the download
// columns (response_columns.h), read from the store a little ahead of the
// reply as it is sent (responses_ahead.h), so memory stays the same however
// many there are.
#ifndef POLLWICK_COLLECTOR_RESULTS_RESULTS_CSV_H_
#define POLLWICK_COLLECTOR_RESULTS_RESULTS_CSV_H_

#include <string>
#include <vector>

#include "collector/results/response_columns.h"
#include "collector/results/responses_ahead.h"
#include "collector/store/response_filter.h"
#include "collector/store/response_store.h"
#include "collector/survey/page_structure.h"

namespace pollwick {

class ResultsCsv {
 public:
  ResultsCsv(ResponseStore& store, std::string page,
             const PageStructure& structure, const ResponseFilter& filter,
             ColumnValues values);

  // Appends the next part: first the byte-order mark and the header row,
  // then the rows of a chunk. False when nothing is left.
  bool Next(std::string& out);

 private:
  void AppendLine(std::string& out);

  const ResponseColumns columns_;
  ResponsesAhead ahead_;
  std::vector<StoredResponse> chunk_;
  std::vector<ResponseCell> cells_;
  bool started_ = false;
};

}  // namespace pollwick

#endif  // POLLWICK_COLLECTOR_RESULTS_RESULTS_CSV_H_
