/*
 * Gives each download a private temporary folder with a fixed file path for the builder. Open
 * hands back the finished file already open, then removes the folder, so the descriptor still
 * reads the data though no name is left on disk. If Open never ran, the destructor removes the
 * folder.
 */
#include "collector/results/download_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <vector>

namespace pollwick {
namespace {

std::runtime_error Failure(const std::string& what) {
  return std::runtime_error(what + ": " + std::strerror(errno));
}

}  // namespace

DownloadFile::DownloadFile() {
  std::string pattern =
      (std::filesystem::temp_directory_path() / "pollwick-download-XXXXXX")
          .string();
  // mkdtemp rewrites the XXXXXX in place, so it needs a writable, NUL-terminated copy of the
  // pattern.
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  // mkdtemp makes the folder with mode 0700.
  if (!mkdtemp(name.data())) {
    throw Failure("cannot make a folder for the download in " +
                  std::filesystem::temp_directory_path().string());
  }
  folder_ = name.data();
  path_ = folder_ + "/download";
}

DownloadFile::~DownloadFile() {
  std::error_code ignored;
  if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
}

OpenFile DownloadFile::Open() {
  const int fd = open(path_.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw Failure("cannot open the finished download");
  struct stat status {};
  if (fstat(fd, &status) != 0) {
    close(fd);
    throw Failure("cannot read the finished download's size");
  }
  // The size comes from the open descriptor, so it is the size of the file actually being sent.
  OpenFile file(fd, static_cast<std::uint64_t>(status.st_size));
  std::error_code ignored;
  // Removing the folder unlinks the file's name, while `file` still reads its data; removal errors
  // are ignored.
  std::filesystem::remove_all(folder_, ignored);
  // Clearing the folder keeps the destructor from removing anything again.
  folder_.clear();
  return file;
}

}  // namespace pollwick
