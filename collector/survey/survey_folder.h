// The folder of pages that `serve` hands out. Only a regular file directly
// in it, with a page or picture name in UTF-8, is ever opened: no dot
// files, no subfolders, no symlink that leads out. (A name that is not
// UTF-8 could not be stored with an answer, nor shown in the results.)
#ifndef POLLWICK_COLLECTOR_SURVEY_SURVEY_FOLDER_H_
#define POLLWICK_COLLECTOR_SURVEY_SURVEY_FOLDER_H_

#include <sys/stat.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "collector/survey/page_structure.h"

namespace pollwick {

// An open file descriptor, closed with its owner.
class OpenFile {
 public:
  OpenFile(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
  ~OpenFile();
  OpenFile(OpenFile&& other) noexcept;
  OpenFile& operator=(OpenFile&& other) noexcept;
  // Hands the descriptor over; the caller closes it.
  int Release();
  int fd() const { return fd_; }
  std::uint64_t size() const { return size_; }

 private:
  int fd_;
  std::uint64_t size_;
};

// The whole of an open file, from where it stands; short when a read fails.
std::string ReadAll(const OpenFile& file);

// A page file as it was read: its bytes, what they hold, and its version.
struct PageFile {
  std::string bytes;
  PageStructure structure;
  // 16 hex digits that change with the bytes: which page a form key was
  // made from.
  std::string version;
};

class SurveyFolder {
 public:
  // Throws std::runtime_error when `folder` is not a folder.
  explicit SurveyFolder(const std::string& folder);

  const std::string& path() const { return path_; }

  // The content type of a name that may be served, or nothing.
  static std::optional<std::string_view> ContentType(std::string_view name);
  // True for the names of survey pages (.htm, .html).
  static bool IsPageName(std::string_view name);

  // The file called `name` (a decoded file name, no folder), when it may be
  // served and is a regular file directly in the folder.
  std::optional<OpenFile> Open(std::string_view name) const;
  // Page `name`, or null when it is not a page that may be served. Each
  // request of a page needs it, so it is kept and read again only when the
  // name leads to another file or the file changed.
  std::shared_ptr<const PageFile> ReadPage(std::string_view name) const;
  // Its structure alone, kept as long as the page is.
  std::shared_ptr<const PageStructure> ReadStructure(
      std::string_view name) const;
  // The pages in the folder, sorted by name.
  std::vector<std::string> PageNames() const;

 private:
  // What tells one state of a file from another.
  struct FileStamp {
    dev_t device;
    ino_t inode;
    off_t size;
    timespec modified, changed;
    bool operator==(const FileStamp& other) const;
  };
  struct KeptPage {
    FileStamp stamp;
    std::shared_ptr<const PageFile> page;
  };
  static FileStamp StampOf(const struct stat& status);

  std::string path_;  // canonical, without a final separator
  mutable std::mutex kept_mutex_;
  mutable std::map<std::string, KeptPage, std::less<>> kept_;
};

}  // namespace pollwick

#endif  // POLLWICK_COLLECTOR_SURVEY_SURVEY_FOLDER_H_
