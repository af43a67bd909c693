#include "generator/finding_printer.h"

#include <cassert>
#include <charconv>
#include <cstring>
#include <ostream>

#include "generator/error_report.h"

namespace pollwick {
namespace {

// Lines gather into writes of about this size.
constexpr std::size_t kBlockSize = 64 * 1024;

char* Put(char* out, std::string_view text) {
  std::memcpy(out, text.data(), text.size());
  return out + text.size();
}

}  // namespace

FindingPrinter::FindingPrinter(std::string_view file, std::ostream& out,
                               std::size_t limit)
    : file_(OneLine(file)),
      out_(out),
      limit_(limit),
      capacity_(2 * kBlockSize + file_.size()),
      buffer_(std::make_unique_for_overwrite<char[]>(capacity_)) {}

// A finding comes by the million: its line is written straight into the
// buffer, after one look at the room it may need.
void FindingPrinter::Print(const MarkupFinding& finding) {
  if (count_++ >= limit_) return;
  constexpr std::string_view kWarning = ": warning: ";
  constexpr std::size_t kDigits = 20;  // of a std::size_t, at most
  const std::string_view code = CheckCodeName(finding.code);
  const std::size_t most = file_.size() + 2 * (1 + kDigits) + kWarning.size() +
                           finding.message.size() + 2 + code.size() + 2;
  // Messages quote a few characters at most, so a line is far shorter than
  // the room beyond kBlockSize.
  assert(most <= capacity_ - kBlockSize);
  if (most > capacity_ - used_) Flush();
  char* out = Put(buffer_.get() + used_, file_);
  *out++ = ':';
  out = std::to_chars(out, out + kDigits, finding.line).ptr;
  *out++ = ':';
  out = std::to_chars(out, out + kDigits, finding.column).ptr;
  out = Put(out, kWarning);
  out = Put(out, finding.message);
  out = Put(out, " [");
  out = Put(out, code);
  out = Put(out, "]\n");
  used_ = out - buffer_.get();
  if (used_ >= kBlockSize) Flush();
}

void FindingPrinter::Flush() {
  if (used_ == 0) return;
  out_.write(buffer_.get(), static_cast<std::streamsize>(used_));
  used_ = 0;
}

}  // namespace pollwick
