// `/results/PAGE.xlsx`: sheet "Responses" with the download columns (real
// dates, numbers for check boxes, a frozen header row, widths and an
// autofilter) and sheet "Summary" with each question's counts. Written in
// libxlsxwriter's constant-memory mode: each row goes to a working file as
// it comes, so memory stays the same however many responses there are.
#ifndef POLLWICK_COLLECTOR_RESULTS_RESULTS_XLSX_H_
#define POLLWICK_COLLECTOR_RESULTS_RESULTS_XLSX_H_

#include <cstdint>
#include <string>
#include <vector>

#include "collector/results/question_counts.h"
#include "collector/results/response_columns.h"

struct lxw_workbook;
struct lxw_worksheet;
struct lxw_format;

namespace pollwick {

class ResultsXlsx {
 public:
  // A sheet holds 1,048,576 rows; the responses beyond go on to
  // "Responses (2)" and so on.
  static constexpr std::int64_t kRowsPerSheet = 1048575;
  // A cell holds 32,767 characters; a longer answer is cut there (the CSV
  // has it whole).
  static constexpr std::size_t kMostChars = 32767;

  // Starts the workbook at `path`, its working files in `folder`. Throws
  // std::runtime_error when it cannot.
  ResultsXlsx(const std::string& path, const std::string& folder,
              const PageStructure& structure, ColumnValues values,
              std::int64_t rows_per_sheet = kRowsPerSheet);
  ~ResultsXlsx();
  ResultsXlsx(const ResultsXlsx&) = delete;
  ResultsXlsx& operator=(const ResultsXlsx&) = delete;

  void Add(const StoredResponse& response);
  // Writes sheet "Summary" and the file; nothing may be added after.
  void Finish(const PageCounts& counts);

 private:
  void StartSheet();
  void EndSheet();
  void WriteSummary(const PageCounts& counts);

  const PageStructure structure_;
  const ResponseColumns columns_;
  const std::int64_t rows_per_sheet_;
  lxw_workbook* workbook_;
  lxw_format* bold_;
  lxw_format* date_;
  lxw_format* percent_;
  lxw_worksheet* sheet_ = nullptr;
  int sheets_ = 0;
  std::int64_t row_ = 0;  // the last row written on sheet_
  std::vector<ResponseCell> cells_;
};

}  // namespace pollwick

#endif  // POLLWICK_COLLECTOR_RESULTS_RESULTS_XLSX_H_
