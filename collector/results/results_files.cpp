/*
 * Builds the Excel and SPSS downloads of a page. Each builder is given every filtered response,
 * oldest first, through EachResponse, and only then is asked to finish; the finished temporary
 * file is reopened as an OpenFile for sending. A stop request is checked once per chunk, and it
 * aborts the build with an exception.
 */
#include "collector/results/results_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <stdexcept>

#include "collector/results/download_file.h"
#include "collector/results/question_counts.h"
#include "collector/results/responses_ahead.h"
#include "collector/results/results_sav.h"
#include "collector/results/results_xlsx.h"

namespace pollwick {
namespace {

// Every response of `page` that passes `filter`, oldest first, until
// `each` says no more. Throws once `stop` is set.
void EachResponse(ResponseStore& store, const std::string& page,
                  const ResponseFilter& filter, std::stop_token stop,
                  const std::function<bool(const StoredResponse&)>& each) {
  // Reads the filtered responses ahead in chunks; the loop handles one chunk at a time.
  ResponsesAhead ahead(store, page, filter);
  std::vector<StoredResponse> chunk;
  while (ahead.Next(chunk)) {
    // The stop is checked between chunks, so a stop takes effect before the next chunk rather than
    // partway through one.
    if (stop.stop_requested()) {
      throw std::runtime_error("the download was stopped");
    }
    for (const StoredResponse& response : chunk) {
      // A false return from `each` ends the whole walk, not only the current chunk.
      if (!each(response)) return;
    }
  }
}

// A file descriptor closed with its owner.
class WriteFile {
 public:
  explicit WriteFile(const std::string& path)
      : fd_(open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600)) {
    if (fd_ < 0) {
      throw std::runtime_error(std::string("cannot write the download: ") +
                               std::strerror(errno));
    }
  }
  ~WriteFile() { close(fd_); }
  int fd() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

OpenFile BuildResultsXlsx(ResponseStore& store, const std::string& page,
                          const PageStructure& structure,
                          const ResponseFilter& filter, ColumnValues values,
                          std::stop_token stop) {
  DownloadFile file;
  ResultsXlsx xlsx(file.path(), file.folder(), structure, values);
  EachResponse(store, page, filter, stop, [&](const StoredResponse& response) {
    xlsx.Add(response);
    return true;
  });
  // The counts are taken once all rows have been added, and Finish receives them.
  xlsx.Finish(CountPage(store, page, structure, filter));
  return file.Open();
}

OpenFile BuildResultsSav(ResponseStore& store, const std::string& page,
                         const PageStructure& structure,
                         const ResponseFilter& filter, std::stop_token stop) {
  DownloadFile file;
  // The SAV builder keeps its rows under the download's folder until Finish writes the file.
  ResultsSav sav(structure, file.folder() + "/rows");
  EachResponse(store, page, filter, stop, [&](const StoredResponse& response) {
    sav.Add(response);
    return true;
  });
  {
    WriteFile out(file.path());
    sav.Finish(out.fd(), structure.title);
  }
  return file.Open();
}

}  // namespace pollwick
