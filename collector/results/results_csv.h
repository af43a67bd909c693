// `/results/PAGE.csv`: every response of a page, read from the store a
// batch at a time, so memory stays the same however many there are.
#ifndef POLLWICK_COLLECTOR_RESULTS_RESULTS_CSV_H_
#define POLLWICK_COLLECTOR_RESULTS_RESULTS_CSV_H_

#include <cstdint>
#include <string>
#include <vector>

#include "collector/survey/page_structure.h"
#include "collector/store/response_store.h"

namespace pollwick {

class ResultsCsv {
 public:
  static constexpr int kBatch = 500;

  ResultsCsv(ResponseStore& store, std::string page,
             const PageStructure& structure);

  // Appends the next part: first the byte-order mark and the header row,
  // then up to kBatch rows. False when nothing is left.
  bool Next(std::string& out);

  // The header cells: received_at, response, UserName, UserEmail, the
  // page's fields in page order, other.
  std::vector<std::string> Header() const;

 private:
  struct Column {
    std::string field;
    FieldRole role;
  };
  void AppendRow(std::string& out, const StoredResponse& response) const;

  ResponseStore& store_;
  std::string page_;
  const PageStructure structure_;
  std::vector<Column> columns_;
  bool started_ = false;
  bool finished_ = false;
  std::int64_t last_seq_ = 0;
};

}  // namespace pollwick

#endif  // POLLWICK_COLLECTOR_RESULTS_RESULTS_CSV_H_
