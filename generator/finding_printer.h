// Markup findings as lines of text, in the form that editors and CI read:
//
//   FILE:LINE:COLUMN: warning: MESSAGE [code]
#ifndef POLLWICK_GENERATOR_FINDING_PRINTER_H_
#define POLLWICK_GENERATOR_FINDING_PRINTER_H_

#include <cstddef>
#include <iosfwd>
#include <limits>
#include <memory>
#include <string>
#include <string_view>

#include "generator/markup_check.h"

namespace pollwick {

// Prints the first `limit` findings it is given and counts them all. Lines
// are gathered into large writes: Flush before anything else is written to
// the same stream.
class FindingPrinter {
 public:
  FindingPrinter(std::string_view file, std::ostream& out,
                 std::size_t limit = std::numeric_limits<std::size_t>::max());

  void Print(const MarkupFinding& finding);
  void Flush();

  // Whether the next finding is printed, and so its message read.
  bool prints_next() const { return count_ < limit_; }
  std::size_t count() const { return count_; }
  // How many were counted and not printed.
  std::size_t left_out() const { return count_ > limit_ ? count_ - limit_ : 0; }

 private:
  const std::string file_;
  std::ostream& out_;
  const std::size_t limit_;
  const std::size_t capacity_;
  std::unique_ptr<char[]> buffer_;
  std::size_t used_ = 0;
  std::size_t count_ = 0;
};

}  // namespace pollwick

#endif  // POLLWICK_GENERATOR_FINDING_PRINTER_H_
