#include "collector/survey/survey_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <ctime>
#include <filesystem>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "collector/survey/signature.h"
#include "generator/text_encoding.h"

namespace pollwick {
namespace {

constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
    {".htm", "text/html; charset=iso-8859-1"},
    {".html", "text/html; charset=iso-8859-1"},
    {".gif", "image/gif"},
    {".jpg", "image/jpeg"},
    {".jpeg", "image/jpeg"},
    {".png", "image/png"},
    {".bmp", "image/bmp"},
    {".ico", "image/x-icon"},
};

bool EndsWithNoCase(std::string_view name, std::string_view suffix) {
  if (name.size() < suffix.size()) return false;
  return std::equal(suffix.begin(), suffix.end(),
                    name.end() - static_cast<std::ptrdiff_t>(suffix.size()),
                    [](char a, char b) {
                      return a == std::tolower(static_cast<unsigned char>(b));
                    });
}

// A plain name of a file directly in the folder: not empty, no separator,
// no NUL, not hidden (which also rules out "." and ".."), UTF-8.
bool IsPlainName(std::string_view name) {
  return !name.empty() && name.front() != '.' &&
         name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos && ToValidUtf8(name) == name;
}

}  // namespace

std::string ReadAll(const OpenFile& file) {
  std::string bytes(file.size(), '\0');
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    const ssize_t got =
        read(file.fd(), bytes.data() + filled, bytes.size() - filled);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    filled += static_cast<std::size_t>(got);
  }
  bytes.resize(filled);
  return bytes;
}

OpenFile::~OpenFile() {
  if (fd_ >= 0) close(fd_);
}

OpenFile::OpenFile(OpenFile&& other) noexcept
    : fd_(other.fd_), size_(other.size_) {
  other.fd_ = -1;
}

OpenFile& OpenFile::operator=(OpenFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    size_ = other.size_;
  }
  return *this;
}

int OpenFile::Release() {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

SurveyFolder::SurveyFolder(const std::string& folder) {
  std::error_code error;
  const auto canonical = std::filesystem::canonical(folder, error);
  if (error || !std::filesystem::is_directory(canonical, error)) {
    throw std::runtime_error("'" + folder + "' is not a folder");
  }
  path_ = canonical.string();
}

std::optional<std::string_view> SurveyFolder::ContentType(
    std::string_view name) {
  for (const auto& [suffix, type] : kTypes) {
    if (EndsWithNoCase(name, suffix)) return type;
  }
  return std::nullopt;
}

bool SurveyFolder::IsPageName(std::string_view name) {
  return EndsWithNoCase(name, ".htm") || EndsWithNoCase(name, ".html");
}

std::optional<OpenFile> SurveyFolder::Open(std::string_view name) const {
  if (!IsPlainName(name) || !ContentType(name)) return std::nullopt;
  // A symlink may point elsewhere in the folder, never out of it.
  const std::string requested = path_ + "/" + std::string(name);
  char resolved[PATH_MAX];
  if (!realpath(requested.c_str(), resolved)) return std::nullopt;
  const std::string_view target = resolved;
  if (!target.starts_with(path_ + "/") ||
      target.find('/', path_.size() + 1) != std::string_view::npos) {
    return std::nullopt;
  }
  // Non-blocking, so that a FIFO put there cannot hold the thread; only a
  // regular file is kept.
  const int fd = open(resolved, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  OpenFile file(fd, 0);
  struct stat status;
  if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
  return OpenFile(file.Release(), static_cast<std::uint64_t>(status.st_size));
}

bool SurveyFolder::FileStamp::operator==(const FileStamp& other) const {
  return device == other.device && inode == other.inode && size == other.size &&
         modified.tv_sec == other.modified.tv_sec &&
         modified.tv_nsec == other.modified.tv_nsec &&
         changed.tv_sec == other.changed.tv_sec &&
         changed.tv_nsec == other.changed.tv_nsec;
}

SurveyFolder::FileStamp SurveyFolder::StampOf(const struct stat& status) {
  return {status.st_dev, status.st_ino, status.st_size, status.st_mtim,
          status.st_ctim};
}

std::shared_ptr<const PageFile> SurveyFolder::ReadPage(
    std::string_view name) const {
  if (!IsPageName(name) || !IsPlainName(name)) return nullptr;
  // The kept page is of a file that Open() let through. Should the name
  // now lead elsewhere (another file, a symlink out), the stamp differs and
  // Open() judges again.
  const std::string path = path_ + "/" + std::string(name);
  struct stat status;
  if (stat(path.c_str(), &status) == 0) {
    std::lock_guard lock(kept_mutex_);
    const auto kept = kept_.find(name);
    if (kept != kept_.end() && kept->second.stamp == StampOf(status)) {
      return kept->second.page;
    }
  }
  std::optional<OpenFile> file = Open(name);
  if (!file || fstat(file->fd(), &status) != 0) {
    std::lock_guard lock(kept_mutex_);
    if (const auto kept = kept_.find(name); kept != kept_.end()) {
      kept_.erase(kept);
    }
    return nullptr;
  }
  auto page = std::make_shared<PageFile>();
  page->bytes = ReadAll(*file);
  page->structure = ReadPageStructure(page->bytes);
  page->version = Signature("page version", page->bytes).substr(0, 16);
  // A file changed less than a second ago may change again within the
  // same tick of the file system's clock and keep its stamp: it is kept
  // only once it has been still for a second.
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  const std::int64_t still_ns =
      (now.tv_sec - status.st_ctim.tv_sec) * std::int64_t{1000000000} +
      (now.tv_nsec - status.st_ctim.tv_nsec);
  if (still_ns >= 1000000000) {
    std::lock_guard lock(kept_mutex_);
    kept_.insert_or_assign(std::string(name), KeptPage{StampOf(status), page});
  }
  return page;
}

std::shared_ptr<const PageStructure> SurveyFolder::ReadStructure(
    std::string_view name) const {
  std::shared_ptr<const PageFile> page = ReadPage(name);
  if (!page) return nullptr;
  return {page, &page->structure};
}

std::vector<std::string> SurveyFolder::PageNames() const {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(path_, error)) {
    const std::string name = entry.path().filename().string();
    if (IsPageName(name) && Open(name)) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace pollwick
