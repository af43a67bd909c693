/*
 * Writes a page's responses to an .xlsx workbook through libxlsxwriter in constant-memory mode.
 * The constructor makes the workbook, its bold, date and percent formats, and the first sheet. Add
 * writes each response as the next row and moves to a new sheet with its own header once
 * rows_per_sheet rows fill the current one. Finish sets the last sheet's autofilter, adds the
 * Summary sheet and writes the file. Rows go in strictly in order, as constant-memory mode writes
 * each row as it comes.
 */
#include "collector/results/results_xlsx.h"

#include <xlsxwriter.h>

#include <algorithm>
#include <stdexcept>

#include "collector/store/clock.h"
#include "generator/text_encoding.h"

namespace pollwick {
namespace {

// Days from Excel's day 0 (1899-12-30) to 1970-01-01.
constexpr double kUnixDay0 = 25569;

// Any libxlsxwriter error becomes a runtime_error naming the step and carrying the library's
// message.
void Check(lxw_error error, const char* what) {
  if (error != LXW_NO_ERROR) {
    throw std::runtime_error(std::string("the Excel file could not be ") +
                             what + ": " + lxw_strerror(error));
  }
}

// At most ResultsXlsx::kMostChars characters of `text`.
std::string_view CellText(std::string_view text) {
  // CharOffset gives the byte length of the first kMostChars characters, so the cut never splits a
  // character.
  return text.substr(0, CharOffset(text, ResultsXlsx::kMostChars));
}

void WriteText(lxw_worksheet* sheet, std::int64_t row, int col,
               std::string_view text, lxw_format* format = nullptr) {
  // An empty text leaves the cell blank rather than writing an empty string.
  if (text.empty()) return;
  const std::string cell(CellText(text));
  Check(
      worksheet_write_string(sheet, static_cast<lxw_row_t>(row),
                             static_cast<lxw_col_t>(col), cell.c_str(), format),
      "written");
}

void WriteNumber(lxw_worksheet* sheet, std::int64_t row, int col, double number,
                 lxw_format* format = nullptr) {
  Check(worksheet_write_number(sheet, static_cast<lxw_row_t>(row),
                               static_cast<lxw_col_t>(col), number, format),
        "written");
}

// Known kinds get fixed widths. Any other kind gets the header's character count plus 2, but at
// least 10, so a 30-character header gives 32 and a 5-character one gives 10.
double ColumnWidth(const ResponseColumn& column) {
  switch (column.kind) {
    case ColumnKind::kReceived:
      return 20;
    case ColumnKind::kPerson:
      return 24;
    case ColumnKind::kText:
    case ColumnKind::kOther:
      return 50;
    default: {
      std::size_t chars = 0;
      CharOffset(column.header, 40, &chars);
      return static_cast<double>(std::max<std::size_t>(chars + 2, 10));
    }
  }
}

}  // namespace

ResultsXlsx::ResultsXlsx(const std::string& path, const std::string& folder,
                         const PageStructure& structure, ColumnValues values,
                         std::int64_t rows_per_sheet)
    : structure_(structure),
      columns_(structure_, values),
      rows_per_sheet_(rows_per_sheet) {
  lxw_workbook_options options{};
  // Constant-memory mode keeps rows in working files under `folder` (tmpdir), and use_zip64 lets a
  // large workbook go past the plain zip size limits.
  options.constant_memory = LXW_TRUE;
  options.tmpdir = const_cast<char*>(folder.c_str());
  options.use_zip64 = LXW_TRUE;
  workbook_ = workbook_new_opt(path.c_str(), &options);
  if (!workbook_) throw std::runtime_error("the Excel file could not be made");
  bold_ = workbook_add_format(workbook_);
  format_set_bold(bold_);
  date_ = workbook_add_format(workbook_);
  format_set_num_format(date_, "yyyy-mm-dd hh:mm:ss");
  percent_ = workbook_add_format(workbook_);
  format_set_num_format(percent_, "0%");
  // The first sheet is started here so that Add can write rows at once.
  StartSheet();
}

ResultsXlsx::~ResultsXlsx() {
  // A workbook given up is freed unwritten; its working files go with it.
  if (workbook_) lxw_workbook_free(workbook_);
}

void ResultsXlsx::StartSheet() {
  ++sheets_;
  // Sheet names in a workbook must differ, so sheets after the first are named "Responses (2)",
  // "Responses (3)" and so on.
  const std::string name = sheets_ == 1
                               ? "Responses"
                               : "Responses (" + std::to_string(sheets_) + ")";
  sheet_ = workbook_add_worksheet(workbook_, name.c_str());
  if (!sheet_) throw std::runtime_error("the Excel sheet could not be added");
  const std::vector<ResponseColumn>& columns = columns_.columns();
  for (std::size_t col = 0; col < columns.size(); ++col) {
    Check(worksheet_set_column(sheet_, static_cast<lxw_col_t>(col),
                               static_cast<lxw_col_t>(col),
                               ColumnWidth(columns[col]), nullptr),
          "laid out");
    WriteText(sheet_, 0, static_cast<int>(col), columns[col].header, bold_);
  }
  // Freezes row 0 so the header stays in view while scrolling.
  worksheet_freeze_panes(sheet_, 1, 0);
  // row_ counts the rows written on this sheet; row 0 is the header.
  row_ = 0;
}

void ResultsXlsx::EndSheet() {
  // The autofilter spans the header and every data row written, through the last column.
  Check(worksheet_autofilter(
            sheet_, 0, 0, static_cast<lxw_row_t>(row_),
            static_cast<lxw_col_t>(columns_.columns().size() - 1)),
        "filtered");
}

void ResultsXlsx::Add(const StoredResponse& response) {
  // A sheet is full when rows_per_sheet data rows follow its header. With kRowsPerSheet the
  // 1,048,576th response is the first one on sheet 2.
  if (row_ == rows_per_sheet_) {
    EndSheet();
    StartSheet();
  }
  // row_ rises before writing, so the first response lands on row 1, under the header.
  ++row_;
  columns_.Fill(response, cells_);
  const std::vector<ResponseColumn>& columns = columns_.columns();
  for (std::size_t col = 0; col < columns.size(); ++col) {
    const std::string& text = cells_[col].text;
    const int c = static_cast<int>(col);
    switch (columns[col].kind) {
      case ColumnKind::kReceived:
        // Unix seconds divided by 86400, plus kUnixDay0, give Excel's day number: 86400 seconds
        // gives 1 + 25569 = 25570. A time that does not parse is written as its text.
        if (const auto time = ParseIsoUtc(text)) {
          WriteNumber(
              sheet_, row_, c,
              static_cast<double>(time->time_since_epoch().count()) / 86400 +
                  kUnixDay0,
              date_);
        } else {
          WriteText(sheet_, row_, c, text);
        }
        break;
      case ColumnKind::kCheckBox:
        // Only "1" counts as checked; the cell holds 1 or 0 so it can be summed.
        WriteNumber(sheet_, row_, c, text == "1" ? 1 : 0);
        break;
      default:
        WriteText(sheet_, row_, c, text);
    }
  }
}

void ResultsXlsx::WriteSummary(const PageCounts& counts) {
  lxw_worksheet* sheet = workbook_add_worksheet(workbook_, "Summary");
  if (!sheet) throw std::runtime_error("the Excel sheet could not be added");
  const double widths[] = {50, 30, 12, 12};
  for (int col = 0; col < 4; ++col) {
    Check(
        worksheet_set_column(sheet, static_cast<lxw_col_t>(col),
                             static_cast<lxw_col_t>(col), widths[col], nullptr),
        "laid out");
  }
  const char* header[] = {"Question", "Answer", "Count", "Of answered"};
  for (int col = 0; col < 4; ++col)
    WriteText(sheet, 0, col, header[col], bold_);
  worksheet_freeze_panes(sheet, 1, 0);
  std::int64_t row = 1;
  // Row 1 holds the total number of responses. Each question then adds an Answered row, a Skipped
  // row and one row per choice.
  WriteText(sheet, row, 0, "Responses");
  WriteNumber(sheet, row, 2, static_cast<double>(counts.responses));
  for (const QuestionCounts& question : counts.questions) {
    const PageQuestion& page = *question.question;
    // The question number, when there is one, is put before the text as "3) text".
    const std::string name =
        page.number.empty() ? page.text : page.number + ") " + page.text;
    const auto line = [&](std::string_view answer, std::int64_t count,
                          bool share) {
      ++row;
      WriteText(sheet, row, 0, name);
      WriteText(sheet, row, 1, answer);
      WriteNumber(sheet, row, 2, static_cast<double>(count));
      // Shares are taken of answered responses, not of all responses, and the cell stays empty
      // when none answered. For example, 3 of 12 answered gives 0.25, shown as 25%.
      if (share && question.answered > 0) {
        WriteNumber(
            sheet, row, 3,
            static_cast<double>(count) / static_cast<double>(question.answered),
            percent_);
      }
    };
    line("Answered", question.answered, false);
    line("Skipped", question.skipped, false);
    for (std::size_t i = 0; i < page.choices.size(); ++i) {
      // question.choices is read with the same index as page.choices, one count per choice.
      line(page.choices[i].label, question.choices[i], true);
    }
  }
}

void ResultsXlsx::Finish(const PageCounts& counts) {
  // The last Responses sheet gets its autofilter before Summary is added.
  EndSheet();
  WriteSummary(counts);
  lxw_workbook* workbook = workbook_;
  // workbook_ is cleared before workbook_close, which frees the workbook, so the destructor does
  // not free it again whether or not closing succeeds.
  workbook_ = nullptr;
  Check(workbook_close(workbook), "written");
}

}  // namespace pollwick
