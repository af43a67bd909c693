#include "generator/finding_printer.h"

#include <charconv>
#include <cstring>
#include <ostream>

#include "generator/error_report.h"

namespace pollwick {
namespace {

constexpr std::size_t kBlockSize = 64 * 1024;

char* Put(char* out, std::string_view text) {
  std::memcpy(out, text.data(), text.size());
  return out + text.size();
}

}  // namespace

FindingPrinter::FindingPrinter(std::string_view file, std::ostream& out,
                               std::size_t limit)
    : file_(OneLine(file)), out_(out), limit_(limit) {
  buffer_.reserve(kBlockSize + 1024);
}

void FindingPrinter::Print(const MarkupFinding& finding) {
  if (count_++ >= limit_) return;
  // A finding comes by the million: its line is sized once and filled in.
  constexpr std::string_view kWarning = ": warning: ";
  constexpr std::size_t kDigits = 20;  // of a std::size_t, at most
  const std::string_view code = CheckCodeName(finding.code);
  const std::size_t start = buffer_.size();
  buffer_.resize(start + file_.size() + 2 * (1 + kDigits) + kWarning.size() +
                 finding.message.size() + 2 + code.size() + 2);
  char* out = buffer_.data() + start;
  char* const end = buffer_.data() + buffer_.size();
  out = Put(out, file_);
  *out++ = ':';
  out = std::to_chars(out, end, finding.line).ptr;
  *out++ = ':';
  out = std::to_chars(out, end, finding.column).ptr;
  out = Put(out, kWarning);
  out = Put(out, finding.message);
  out = Put(out, " [");
  out = Put(out, code);
  out = Put(out, "]\n");
  buffer_.resize(out - buffer_.data());
  if (buffer_.size() >= kBlockSize) Flush();
}

void FindingPrinter::Flush() {
  if (buffer_.empty()) return;
  out_.write(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
  buffer_.clear();
}

}  // namespace pollwick
