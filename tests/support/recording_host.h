// A SurveyHost that records what a run shows and opens, on a fixed clock.
#ifndef POLLWICK_TESTS_SUPPORT_RECORDING_HOST_H_
#define POLLWICK_TESTS_SUPPORT_RECORDING_HOST_H_

#include <string>
#include <vector>

#include "generator/generate_survey.h"

namespace pollwick::testing {

// One error as it reached the reporter, with its line number kept as given.
struct Report {
  std::string description;
  std::string location;
  int line;
};

// Keeps every report in the order it arrives, duplicates included, so tests can check both count
// and order.
class RecordingReporter : public ErrorReporter {
 public:
  void ReportError(std::string_view description, std::string_view location,
                   int line) override {
    reports.push_back({std::string(description), std::string(location), line});
  }
  std::vector<int> Lines() const {
    std::vector<int> lines;
    for (const Report& report : reports) lines.push_back(report.line);
    return lines;
  }
  std::vector<Report> reports;
};

// Each error goes both to its own reporter and into events as "report N", so events shows reports,
// "done" and opened pages interleaved in call order.
class RecordingHost : public SurveyHost {
 public:
  void ReportError(std::string_view description, std::string_view location,
                   int line) override {
    reporter.ReportError(description, location, line);
    events.push_back("report " + std::to_string(line));
  }
  void ShowDone() override { events.push_back("done"); }
  void OpenPage(const std::string& page_file,
                const std::string& working_folder) override {
    events.push_back("open " + page_file + " in " + working_folder);
  }
  // Returns clock unchanged on every call unless a test assigns another value.
  StampTime Now() override { return clock; }

  std::vector<int> Lines() const { return reporter.Lines(); }

  RecordingReporter reporter;
  std::vector<std::string> events;
  StampTime clock{14, 5, 9, 3, 7, 2026};
};

}  // namespace pollwick::testing

#endif  // POLLWICK_TESTS_SUPPORT_RECORDING_HOST_H_
