#include "collector/results/results_csv.h"

#include "collector/results/web_text.h"

namespace pollwick {

ResultsCsv::ResultsCsv(ResponseStore& store, std::string page,
                       const PageStructure& structure,
                       const ResponseFilter& filter, ColumnValues values)
    : columns_(structure, values), ahead_(store, std::move(page), filter) {}

bool ResultsCsv::Next(std::string& out) {
  if (!started_) {
    started_ = true;
    out += "\xEF\xBB\xBF";
    cells_.clear();
    for (std::string& name : columns_.Header()) {
      cells_.push_back({std::move(name)});
    }
    AppendLine(out);
    return true;
  }
  if (!ahead_.Next(chunk_)) return false;
  for (const StoredResponse& row : chunk_) {
    columns_.Fill(row, cells_);
    AppendLine(out);
  }
  return true;
}

void ResultsCsv::AppendLine(std::string& out) {
  bool first = true;
  for (const ResponseCell& cell : cells_) {
    if (!first) out += ',';
    first = false;
    AppendCsvCell(out, cell.text);
  }
  out += "\r\n";
}

}  // namespace pollwick
