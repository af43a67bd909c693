/*
 * Streams one page's filtered responses as CSV, one part per call of Next. The first call writes
 * the byte-order mark and the header row; each later call writes one batch read from the store
 * after the last sequence number seen. A batch shorter than kBatch, or an empty one, ends the
 * stream.
 */
#include "collector/results/results_csv.h"

#include "collector/results/web_text.h"

namespace pollwick {

ResultsCsv::ResultsCsv(ResponseStore& store, std::string page,
                       const PageStructure& structure,
                       const ResponseFilter& filter, ColumnValues values)
    : store_(store),
      page_(std::move(page)),
      filter_(filter),
      columns_(structure, values) {
  // A download covers what the counts cover: the search is the lists'.
  filter_.search.clear();
}

bool ResultsCsv::Next(std::string& out) {
  if (!started_) {
    started_ = true;
    // The UTF-8 byte-order mark, written once, ahead of the header row.
    out += "\xEF\xBB\xBF";
    cells_.clear();
    for (std::string& name : columns_.Header()) {
      // Header names are wrapped as cells, so that AppendLine writes them the same way as any
      // response row.
      cells_.push_back({std::move(name)});
    }
    AppendLine(out);
    return true;
  }
  if (finished_) return false;
  const std::vector<StoredResponse> rows =
      store_.ResponsesAfter(page_, filter_, last_seq_, kBatch);
  for (const StoredResponse& row : rows) {
    columns_.Fill(row, cells_);
    AppendLine(out);
  }
  // A full batch may still be the last one; in that case the next call reads an empty batch and
  // returns false.
  if (rows.size() < static_cast<std::size_t>(kBatch)) finished_ = true;
  // The store reads after this cursor, so each batch starts just past the previous one's last row.
  if (!rows.empty()) last_seq_ = rows.back().seq;
  return !rows.empty();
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
