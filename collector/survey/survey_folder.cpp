#include "collector/survey/survey_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <filesystem>
#include <stdexcept>
#include <system_error>
#include <utility>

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
// no NUL, not hidden (which also rules out "." and "..").
bool IsPlainName(std::string_view name) {
  return !name.empty() && name.front() != '.' &&
         name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

}  // namespace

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

std::optional<std::string> SurveyFolder::ReadPage(std::string_view name) const {
  if (!IsPageName(name)) return std::nullopt;
  std::optional<OpenFile> file = Open(name);
  if (!file) return std::nullopt;
  std::string page(file->size(), '\0');
  std::size_t filled = 0;
  while (filled < page.size()) {
    const ssize_t got =
        read(file->fd(), page.data() + filled, page.size() - filled);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    filled += static_cast<std::size_t>(got);
  }
  page.resize(filled);
  return page;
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
