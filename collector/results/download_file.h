// A file built for one download (Excel, SPSS), in a folder of its own that
// only this user may enter, under the temporary folder. Once the file is
// open for sending, its name and the folder are gone: nothing is left on
// disk after the reply, nor after a build that failed.
#ifndef POLLWICK_COLLECTOR_RESULTS_DOWNLOAD_FILE_H_
#define POLLWICK_COLLECTOR_RESULTS_DOWNLOAD_FILE_H_

#include <string>

#include "collector/survey/survey_folder.h"

namespace pollwick {

class DownloadFile {
 public:
  // Makes the folder; throws std::runtime_error when it cannot.
  DownloadFile();
  // Removes whatever is still there.
  ~DownloadFile();
  DownloadFile(const DownloadFile&) = delete;
  DownloadFile& operator=(const DownloadFile&) = delete;

  // Where the builder keeps its working files.
  const std::string& folder() const { return folder_; }
  // Where the builder writes the file.
  const std::string& path() const { return path_; }

  // The finished file, open for reading; the folder is removed. Throws
  // std::runtime_error when the file cannot be opened.
  OpenFile Open();

 private:
  std::string folder_, path_;
};

}  // namespace pollwick

#endif  // POLLWICK_COLLECTOR_RESULTS_DOWNLOAD_FILE_H_
