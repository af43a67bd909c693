// `/results/PAGE.sav`, an SPSS data file: one variable per question (Q2)
// and per check box (Q3_a), labelled with the question texts; radio
// answers numbered in page order with their labels as value labels; texts
// as strings; the time as an SPSS date-time.
//
// The file's header holds the number of rows and each string's width,
// known only once every response was seen; so each row waits in a spill
// file of our own (length-prefixed cells) while the widths are measured,
// and the store is read once.
#ifndef POLLWICK_COLLECTOR_RESULTS_RESULTS_SAV_H_
#define POLLWICK_COLLECTOR_RESULTS_RESULTS_SAV_H_

#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "collector/results/response_columns.h"

struct readstat_writer_s;
struct readstat_variable_s;

namespace pollwick {

class ResultsSav {
 public:
  // A string holds at most this many bytes; a longer answer is cut there
  // (the CSV has it whole).
  static constexpr std::size_t kMostBytes = 32767;

  // Rows wait in a new file at `spill_path` until Finish.
  ResultsSav(const PageStructure& structure, const std::string& spill_path);
  ~ResultsSav();
  ResultsSav(const ResultsSav&) = delete;
  ResultsSav& operator=(const ResultsSav&) = delete;

  void Add(const StoredResponse& response);
  std::int64_t rows() const { return rows_; }

  // Writes the file to `fd`, labelled `title`; nothing may be added after.
  // Throws std::runtime_error on failure.
  void Finish(int fd, std::string_view title);

  // The variable's name for a posted field: "Q" and its letters and
  // digits, runs of anything else as one "_" ("3) a)" gives "Q3_a").
  static std::string VariableName(std::string_view field);

 private:
  static ssize_t Output(const void* data, std::size_t length, void* self);
  void AddVariables();
  void WriteRow();
  bool ReadSpilled();
  void Flush();

  const PageStructure structure_;
  const ResponseColumns columns_;
  std::vector<ResponseCell> cells_;
  std::vector<std::size_t> widths_;  // the strings' bytes, per column
  std::int64_t rows_ = 0;
  std::FILE* spill_;
  readstat_writer_s* writer_ = nullptr;
  std::vector<readstat_variable_s*> variables_;
  int fd_ = -1;
  std::string pending_;
  bool failed_ = false;
};

}  // namespace pollwick

#endif  // POLLWICK_COLLECTOR_RESULTS_RESULTS_SAV_H_
