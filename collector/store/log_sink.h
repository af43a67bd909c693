// Lines on standard error from several threads, whole and one at a time.
#ifndef POLLWICK_COLLECTOR_STORE_LOG_SINK_H_
#define POLLWICK_COLLECTOR_STORE_LOG_SINK_H_

#include <mutex>
#include <ostream>
#include <string_view>

namespace pollwick {

class LogSink {
 public:
  explicit LogSink(std::ostream& out) : out_(out) {}
  void Line(std::string_view line) {
    std::lock_guard lock(mutex_);
    // A write that failed (a full disk, the file size limit) leaves the
    // stream failed; the lines after it are written once they can be.
    out_.clear();
    out_ << line << '\n';
    out_.flush();
  }

 private:
  std::mutex mutex_;
  std::ostream& out_;
};

}  // namespace pollwick

#endif  // POLLWICK_COLLECTOR_STORE_LOG_SINK_H_
