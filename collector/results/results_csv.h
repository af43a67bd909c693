// `/results/PAGE.csv`: the filtered responses of a page under the download
// columns (response_columns.h), read from the store a batch at a time as
// the reply is sent, so memory stays the same however many there are.
#ifndef POLLWICK_COLLECTOR_RESULTS_RESULTS_CSV_H_
#define POLLWICK_COLLECTOR_RESULTS_RESULTS_CSV_H_

#include <cstdint>
#include <string>
#include <vector>

#include "collector/results/response_columns.h"
#include "collector/store/response_filter.h"
#include "collector/store/response_store.h"
#include "collector/survey/page_structure.h"

namespace pollwick {

class ResultsCsv {
 public:
  static constexpr int kBatch = 500;

  ResultsCsv(ResponseStore& store, std::string page,
             const PageStructure& structure, const ResponseFilter& filter,
             ColumnValues values);

  // Appends the next part: first the byte-order mark and the header row,
  // then up to kBatch rows. False when nothing is left.
  bool Next(std::string& out);

 private:
  void AppendLine(std::string& out);

  ResponseStore& store_;
  const std::string page_;
  ResponseFilter filter_;
  const ResponseColumns columns_;
  std::vector<ResponseCell> cells_;
  bool started_ = false;
  bool finished_ = false;
  std::int64_t last_seq_ = 0;
};

}  // namespace pollwick

#endif  // POLLWICK_COLLECTOR_RESULTS_RESULTS_CSV_H_
