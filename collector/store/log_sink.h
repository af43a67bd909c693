// Lines on standard error from several threads, whole and one at a time.
// Each stays one line, whatever it quotes (a database's message of several
// lines, a path with control characters): they are shown the way C writes
// them, so no line can be split or pass for another.
#ifndef POLLWICK_COLLECTOR_STORE_LOG_SINK_H_
#define POLLWICK_COLLECTOR_STORE_LOG_SINK_H_

#include <mutex>
#include <ostream>
#include <string>
#include <string_view>

#include "generator/error_report.h"

namespace pollwick {

class LogSink {
 public:
  explicit LogSink(std::ostream& out) : out_(out) {}
  void Line(std::string_view line) {
    const std::string shown = OneLine(line);
    std::lock_guard lock(mutex_);
    // A write that failed (a full disk, the file size limit) leaves the
    // stream failed; the lines after it are written once they can be.
    out_.clear();
    out_ << shown << '\n';
    out_.flush();
  }

 private:
  std::mutex mutex_;
  std::ostream& out_;
};

}  // namespace pollwick

#endif  // POLLWICK_COLLECTOR_STORE_LOG_SINK_H_
