/*
 * Writes a page's responses as an SPSS .sav file in two passes through the ReadStat library. Add
 * fills each response's cells, widens each column's measured width, and appends the cells to the
 * spill file. Finish declares the variables with those widths and the row count, rewinds the spill
 * file, and reads every row back into cells_ to hand to ReadStat. ReadStat's output goes through
 * Output into pending_, which Flush writes to the descriptor in large pieces. Any write failure
 * sets failed_, which makes Output report an error back to ReadStat.
 */
#include "collector/results/results_sav.h"

#include <readstat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <set>
#include <stdexcept>

#include "collector/store/clock.h"
#include "generator/text_encoding.h"

namespace pollwick {
namespace {

// Seconds from SPSS's day 0 (1582-10-14) to 1970-01-01.
constexpr double kUnixSecond0 = 12219379200;
// What the file's parts may hold, in bytes.
constexpr std::size_t kMostVariableLabel = 255;
constexpr std::size_t kMostValueLabel = 120;
constexpr std::size_t kMostFileLabel = 64;
constexpr std::size_t kMostName = 60;  // of 64, leaving room for "_NN"

// Any ReadStat error becomes a runtime_error naming the step, such as "the SPSS file could not be
// started: " followed by ReadStat's message.
void Check(readstat_error_t error, const char* what) {
  if (error != READSTAT_OK) {
    throw std::runtime_error(std::string("the SPSS file could not be ") + what +
                             ": " + readstat_error_message(error));
  }
}

std::string Upper(std::string_view name) {
  std::string upper(name);
  for (char& c : upper) {
    // toupper takes unsigned char values; casting first keeps bytes above 127 from being passed as
    // negative ints.
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  return upper;
}

// Person and text columns become string variables; every other kind is numeric.
bool IsString(ColumnKind kind) {
  return kind == ColumnKind::kPerson || kind == ColumnKind::kText;
}

std::string Cut(std::string_view text, std::size_t bytes) {
  // The cut falls on a whole character, so a label capped in bytes does not end in half a
  // multibyte character.
  return std::string(WholeCharsPrefix(text, bytes));
}

}  // namespace

std::string ResultsSav::VariableName(std::string_view field) {
  // The leading "Q" makes the name start with a letter even when the field starts with a digit.
  std::string name = "Q";
  for (const char c : field) {
    if (std::isalnum(static_cast<unsigned char>(c))) {
      name += c;
    } else if (name.back() != '_') {
      name += '_';
    }
  }
  while (name.size() > 1 && name.back() == '_') name.pop_back();
  // The name is capped at kMostName bytes, which leaves room for the "_NN" suffix that
  // AddVariables adds on a clash.
  return name.substr(0, kMostName);
}

ResultsSav::ResultsSav(const PageStructure& structure,
                       const std::string& spill_path)
    : structure_(structure),
      columns_(structure_, ColumnValues::kLabels),
      widths_(columns_.columns().size(), 1),
      spill_(std::fopen(spill_path.c_str(), "w+xe")) {
  if (!spill_) {
    throw std::runtime_error(std::string("the SPSS file could not be "
                                         "started: ") +
                             std::strerror(errno));
  }
  // A 1 MiB buffer keeps the many small per-cell writes from each reaching the file.
  std::setvbuf(spill_, nullptr, _IOFBF, 1 << 20);
}

ResultsSav::~ResultsSav() {
  // writer_ exists only once Finish has begun.
  if (writer_) readstat_writer_free(writer_);
  std::fclose(spill_);
}

void ResultsSav::Add(const StoredResponse& response) {
  // rows_ is how many rows Finish declares in the header and reads back from the spill file.
  ++rows_;
  columns_.Fill(response, cells_);
  for (std::size_t i = 0; i < cells_.size(); ++i) {
    // Text is cut to kMostBytes on a character boundary before it is measured, so the width and
    // the spilled text agree with what the file can hold.
    const std::string_view text = WholeCharsPrefix(cells_[i].text, kMostBytes);
    // widths_ starts at 1 per column, so a string column whose answers are all empty still gets
    // width 1.
    widths_[i] = std::max(widths_[i], text.size());
    const std::uint32_t size = static_cast<std::uint32_t>(text.size());
    const std::int32_t choice = cells_[i].choice;
    // Each cell spills as a 4-byte length, the bytes, then the 4-byte choice; ReadSpilled reads
    // them back in the same order.
    if (std::fwrite(&size, sizeof size, 1, spill_) != 1 ||
        std::fwrite(text.data(), 1, size, spill_) != size ||
        std::fwrite(&choice, sizeof choice, 1, spill_) != 1) {
      throw std::runtime_error(std::string("the SPSS file could not be "
                                           "written: ") +
                               std::strerror(errno));
    }
  }
}

bool ResultsSav::ReadSpilled() {
  for (ResponseCell& cell : cells_) {
    std::uint32_t size = 0;
    // Add never writes a length above kMostBytes, so a larger one is treated as a spill file that
    // cannot be read.
    if (std::fread(&size, sizeof size, 1, spill_) != 1 || size > kMostBytes) {
      return false;
    }
    cell.text.resize(size);
    if (std::fread(cell.text.data(), 1, size, spill_) != size ||
        std::fread(&cell.choice, sizeof cell.choice, 1, spill_) != 1) {
      return false;
    }
  }
  return true;
}

// ReadStat calls this as its data writer, passing the ResultsSav that was given to begin_writing.
// Bytes collect in pending_ and go out once 64 KiB have gathered.
ssize_t ResultsSav::Output(const void* data, std::size_t length, void* self) {
  auto& sav = *static_cast<ResultsSav*>(self);
  sav.pending_.append(static_cast<const char*>(data), length);
  if (sav.pending_.size() >= 1 << 16) sav.Flush();
  // Returning -1 after a failed Flush tells ReadStat that the write failed.
  return sav.failed_ ? -1 : static_cast<ssize_t>(length);
}

void ResultsSav::Flush() {
  std::string_view rest = pending_;
  while (!rest.empty() && !failed_) {
    const ssize_t written = write(fd_, rest.data(), rest.size());
    // An interrupted write is retried. Any other failure, or a write of zero bytes, marks the
    // whole file as failed.
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      failed_ = true;
      break;
    }
    rest.remove_prefix(static_cast<std::size_t>(written));
  }
  // pending_ is cleared even after a failure, because once failed_ is set no later write is tried.
  pending_.clear();
}

void ResultsSav::AddVariables() {
  // taken holds the names upper-cased, so names that differ only in case still count as a clash.
  std::set<std::string> taken;
  const std::vector<ResponseColumn>& columns = columns_.columns();
  for (std::size_t i = 0; i < columns.size(); ++i) {
    const ResponseColumn& column = columns[i];
    // The received, name and e-mail columns get fixed names; every other column's name is derived
    // from its field.
    std::string name = column.kind == ColumnKind::kReceived ? "Received"
                       : column.field == kNameField         ? "Name"
                       : column.field == kEmailField
                           ? "Email"
                           : VariableName(column.field);
    // SPSS tells names apart without regard to case.
    const std::string base = name;
    // Tries base, then base_2, base_3 and so on until the upper-cased name is new; two fields that
    // both give "Q3_a" become Q3_a and Q3_a_2.
    for (int n = 2; !taken.insert(Upper(name)).second; ++n) {
      name = base + "_" + std::to_string(n);
    }
    const bool text = IsString(column.kind);
    readstat_variable_t* variable = readstat_add_variable(
        writer_, name.c_str(),
        text ? READSTAT_TYPE_STRING : READSTAT_TYPE_DOUBLE,
        text ? widths_[i] : 0);
    if (!variable) throw std::runtime_error("the SPSS file has no room");
    readstat_variable_set_label(variable,
                                Cut(column.header, kMostVariableLabel).c_str());
    if (column.kind == ColumnKind::kReceived) {
      readstat_variable_set_format(variable, "DATETIME20");
      readstat_variable_set_measure(variable, READSTAT_MEASURE_SCALE);
    } else if (column.kind == ColumnKind::kRadio) {
      // Each radio column gets its own label set, named by its column index so the set names stay
      // distinct.
      readstat_label_set_t* labels =
          readstat_add_label_set(writer_, READSTAT_TYPE_DOUBLE,
                                 ("labels" + std::to_string(i)).c_str());
      for (std::size_t a = 0; a < column.answers.size(); ++a) {
        // Answers are numbered from 1 in page order, which matches the choice + 1 that WriteRow
        // writes.
        readstat_label_double_value(
            labels, static_cast<double>(a + 1),
            Cut(column.answers[a].label, kMostValueLabel).c_str());
      }
      readstat_variable_set_label_set(variable, labels);
      readstat_variable_set_format(variable, "F8.0");
      readstat_variable_set_measure(variable, READSTAT_MEASURE_NOMINAL);
    } else if (column.kind == ColumnKind::kCheckBox) {
      readstat_variable_set_format(variable, "F1.0");
      readstat_variable_set_measure(variable, READSTAT_MEASURE_NOMINAL);
    } else {
      readstat_variable_set_measure(variable, READSTAT_MEASURE_NOMINAL);
    }
    // variables_ is filled in column order, which lets WriteRow pair cells_[i] with variables_[i].
    variables_.push_back(variable);
  }
}

void ResultsSav::Finish(int fd, std::string_view title) {
  // fd_ is set before any ReadStat call, so that Output and Flush can reach it.
  fd_ = fd;
  writer_ = readstat_writer_init();
  if (!writer_) throw std::runtime_error("the SPSS writer could not start");
  Check(readstat_set_data_writer(writer_, &ResultsSav::Output), "started");
  Check(readstat_writer_set_file_label(writer_,
                                       Cut(title, kMostFileLabel).c_str()),
        "labelled");
  Check(readstat_writer_set_compression(writer_, READSTAT_COMPRESS_ROWS),
        "started");
  // Variables must exist before begin_writing, which writes the header with their widths and the
  // row count.
  AddVariables();
  Check(readstat_begin_writing_sav(writer_, this, static_cast<long>(rows_)),
        "started");
  // Flushing the spill buffer before seeking back makes every row Add wrote readable from the
  // start.
  if (std::fflush(spill_) != 0 || std::fseek(spill_, 0, SEEK_SET) != 0) {
    throw std::runtime_error(std::string("the SPSS file could not be "
                                         "written: ") +
                             std::strerror(errno));
  }
  // cells_ is sized here in case Add never ran; ReadSpilled fills exactly one cell per column.
  cells_.resize(columns_.columns().size());
  for (std::int64_t row = 0; row < rows_; ++row) {
    if (!ReadSpilled()) {
      throw std::runtime_error("the SPSS file's rows could not be read back");
    }
    WriteRow();
  }
  Check(readstat_end_writing(writer_), "finished");
  // Writes whatever ReadStat's last output left in pending_.
  Flush();
  if (failed_) {
    throw std::runtime_error(std::string("the SPSS file could not be "
                                         "written: ") +
                             std::strerror(errno));
  }
}

void ResultsSav::WriteRow() {
  Check(readstat_begin_row(writer_), "written");
  const std::vector<ResponseColumn>& columns = columns_.columns();
  for (std::size_t i = 0; i < columns.size(); ++i) {
    readstat_variable_t* variable = variables_[i];
    const ResponseCell& cell = cells_[i];
    readstat_error_t error = READSTAT_OK;
    switch (columns[i].kind) {
      case ColumnKind::kReceived:
        // A time that does not parse is written as missing rather than failing the row.
        if (const auto time = ParseIsoUtc(cell.text)) {
          // Unix seconds plus kUnixSecond0 give seconds counted from SPSS's day 0.
          error = readstat_insert_double_value(
              writer_, variable,
              static_cast<double>(time->time_since_epoch().count()) +
                  kUnixSecond0);
        } else {
          error = readstat_insert_missing_value(writer_, variable);
        }
        break;
      case ColumnKind::kRadio:
        // A negative choice means no answer. Otherwise the 0-based choice maps to the value
        // labels, which are numbered from 1.
        error = cell.choice < 0
                    ? readstat_insert_missing_value(writer_, variable)
                    : readstat_insert_double_value(writer_, variable,
                                                   cell.choice + 1);
        break;
      case ColumnKind::kCheckBox:
        // Only the text "1" counts as checked; anything else, including an empty cell, is written
        // as 0.
        error = readstat_insert_double_value(writer_, variable,
                                             cell.text == "1" ? 1 : 0);
        break;
      default:
        error =
            readstat_insert_string_value(writer_, variable, cell.text.c_str());
    }
    Check(error, "written");
  }
  Check(readstat_end_row(writer_), "written");
}

}  // namespace pollwick
