// The columns every download shares (CSV, Excel, SPSS): which there are,
// what each is called, and the cells of one response under them.
//
// Readable (the default): Received, Name, E-mail, then per question one
// column named "2) TEXT" for each radio group or text field, and one per
// check box named "3) TEXT — a) LABEL" holding 0 or 1. A radio cell holds
// the label of the answer posted ("a) Yes").
//
// Codes (`?values=codes`): the columns the CSV always had, for scripts
// that read them: received_at, response, the field names in page order,
// other; a radio cell holds the value posted.
#ifndef POLLWICK_COLLECTOR_RESULTS_RESPONSE_COLUMNS_H_
#define POLLWICK_COLLECTOR_RESULTS_RESPONSE_COLUMNS_H_

#include <string>
#include <vector>

#include "collector/store/response_store.h"
#include "collector/survey/page_structure.h"

namespace pollwick {

enum class ColumnValues { kLabels, kCodes };

enum class ColumnKind {
  kReceived,  // ISO 8601 UTC, as stored
  kId,        // the response's id (codes only)
  kPerson,    // name or e-mail
  kText,
  kRadio,
  kCheckBox,  // "1" ticked, "0" not
  kOther,     // fields the page does not have, form-encoded (codes only)
};

struct ResponseColumn {
  ColumnKind kind;
  std::string header;
  std::string field = {};  // the posted field it reads; empty for the rest
  // What it is to the page, for names and labels elsewhere: the question's
  // number and text, and a check box's label.
  std::string number = {}, question = {}, label = {};
  // kRadio: the answers in page order; a cell's `choice` indexes them.
  std::vector<PageChoice> answers = {};
};

// One cell: the text as the CSV shows it, and for a radio group the
// index of the posted answer among the column's answers (-1: none, or a
// value the page does not offer).
struct ResponseCell {
  std::string text;
  int choice = -1;
};

class ResponseColumns {
 public:
  ResponseColumns(const PageStructure& structure, ColumnValues values);

  const std::vector<ResponseColumn>& columns() const { return columns_; }
  std::vector<std::string> Header() const;

  // Fills `cells` (one per column) from `response`; it keeps its
  // capacity from row to row.
  void Fill(const StoredResponse& response,
            std::vector<ResponseCell>& cells) const;

 private:
  void AddQuestion(const PageQuestion& question);
  std::string OthersOf(const FormFields& fields) const;

  const PageStructure structure_;
  const ColumnValues values_;
  std::vector<ResponseColumn> columns_;
};

}  // namespace pollwick

#endif  // POLLWICK_COLLECTOR_RESULTS_RESPONSE_COLUMNS_H_
