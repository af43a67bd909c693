#include "generator/finding_printer.h"

#include <charconv>
#include <ostream>

#include "generator/error_report.h"

namespace pollwick {
namespace {

constexpr std::size_t kBlockSize = 64 * 1024;

void AppendNumber(std::string& out, std::size_t number) {
  char digits[24];
  out.append(digits, std::to_chars(digits, digits + sizeof digits, number).ptr);
}

}  // namespace

FindingPrinter::FindingPrinter(std::string_view file, std::ostream& out,
                               std::size_t limit)
    : file_(OneLine(file)), out_(out), limit_(limit) {
  buffer_.reserve(kBlockSize + 1024);
}

void FindingPrinter::Print(const MarkupFinding& finding) {
  if (count_++ >= limit_) return;
  buffer_ += file_;
  buffer_ += ':';
  AppendNumber(buffer_, finding.line);
  buffer_ += ':';
  AppendNumber(buffer_, finding.column);
  buffer_ += ": warning: ";
  buffer_ += finding.message;
  buffer_ += " [";
  buffer_ += CheckCodeName(finding.code);
  buffer_ += "]\n";
  if (buffer_.size() >= kBlockSize) Flush();
}

void FindingPrinter::Flush() {
  if (buffer_.empty()) return;
  out_.write(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
  buffer_.clear();
}

}  // namespace pollwick
