#include "generator/file_system.h"

#include <array>
#include <cerrno>
#include <filesystem>
#include <memory>
#include <random>
#include <system_error>

#include "generator/line_breaks.h"
#include "generator/step_trap.h"

namespace pollwick {
namespace fs = std::filesystem;
namespace {

// The longest file name, in bytes, that common file systems take.
constexpr std::size_t kMaxNameLength = 255;

fs::path NativePath(std::string_view utf8) {
  return fs::path(std::u8string_view(
      reinterpret_cast<const char8_t*>(utf8.data()), utf8.size()));
}

std::FILE* OpenFile(const fs::path& path, const char* mode) {
#ifdef _WIN32
  std::wstring wide_mode(mode, mode + std::char_traits<char>::length(mode));
  return _wfopen(path.c_str(), wide_mode.c_str());
#else
  return std::fopen(path.c_str(), mode);
#endif
}

std::string LastError() { return std::generic_category().message(errno); }

[[noreturn]] void Fail(std::string_view what, std::string_view path,
                       std::string_view why) {
  std::string text(what);
  text += ' ';
  for (const char c : path) {
    // A NUL would end the description early.
    if (c == '\0') {
      text += "\\0";
    } else {
      text += c;
    }
  }
  text += ": ";
  text += why;
  throw StepFailure(text);
}

bool HasNul(std::string_view path) {
  return path.find('\0') != std::string_view::npos;
}

// A fresh name in `folder` that no other run of the program picks.
fs::path TemporaryName(const fs::path& folder) {
  static std::mt19937_64 random{std::random_device{}()};
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string name = ".pollwick-";
  for (std::uint64_t bits = random(), i = 0; i < 16; ++i, bits >>= 4) {
    name += kDigits[bits & 15];
  }
  name += ".tmp";
  return folder / name;
}

}  // namespace

bool FileExists(std::string_view path) {
  if (path.empty() || HasNul(path)) return false;
  std::error_code error;
  return fs::is_regular_file(NativePath(path), error);
}

std::string_view LastPathComponent(std::string_view path) {
  const std::size_t separator = path.rfind(kPathSeparator);
  return separator == std::string_view::npos ? path
                                             : path.substr(separator + 1);
}

ReplacementFile::ReplacementFile(std::string_view path) : path_(path) {
  if (path.empty() || HasNul(path)) {
    Fail("Cannot create", path_, "Invalid file name");
  }
  if (LastPathComponent(path).size() > kMaxNameLength) {
    Fail("Cannot create", path_, "File name too long");
  }
  const fs::path target = NativePath(path);
  std::error_code error;
  const fs::file_status status = fs::status(target, error);
  if (fs::is_directory(status)) Fail("Cannot create", path_, "It is a folder");
  if (fs::exists(status)) {
    if (!fs::is_regular_file(status)) {
      Fail("Cannot create", path_, "It is not a regular file");
    }
    // Opening for update changes nothing and asks the system the question
    // that matters: may this file be written?
    std::FILE* existing = OpenFile(target, "r+b");
    if (existing == nullptr) Fail("Cannot replace", path_, LastError());
    std::fclose(existing);
  }

  fs::path folder = target.parent_path();
  if (folder.empty()) folder = ".";
  for (int attempt = 0; attempt < 8 && file_ == nullptr; ++attempt) {
    const fs::path temporary = TemporaryName(folder);
    file_ = OpenFile(temporary, "wbx");
    if (file_ != nullptr) {
      temporary_ = temporary;
    } else if (errno != EEXIST) {
      break;
    }
  }
  if (file_ == nullptr) Fail("Cannot create", path_, LastError());
  // Callers hand over large blocks; a second buffer would only copy them.
  std::setvbuf(file_, nullptr, _IONBF, 0);
}

ReplacementFile::~ReplacementFile() {
  if (file_ != nullptr) std::fclose(file_);
  if (!temporary_.empty()) {
    std::error_code ignored;
    fs::remove(temporary_, ignored);
  }
}

void ReplacementFile::Write(std::string_view bytes) {
  if (file_ == nullptr) Fail("Cannot write", path_, "The file is closed");
  if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) {
    Fail("Cannot write", path_, LastError());
  }
}

void ReplacementFile::Commit() {
  if (file_ == nullptr) Fail("Cannot close", path_, "The file is closed");
  const int closed = std::fclose(file_);
  file_ = nullptr;
  if (closed != 0) Fail("Cannot close", path_, LastError());
  std::error_code error;
  fs::rename(temporary_, NativePath(path_), error);
  if (error) Fail("Cannot replace", path_, error.message());
  temporary_.clear();
}

void ReadFileBlocks(std::string_view path,
                    const std::function<void(std::string_view)>& take) {
  if (path.empty() || HasNul(path))
    Fail("Cannot read", path, "Invalid file name");
  const fs::path native = NativePath(path);
  std::error_code error;
  if (fs::is_directory(native, error))
    Fail("Cannot read", path, "It is a folder");
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(
      OpenFile(native, "rb"), &std::fclose);
  if (file == nullptr) Fail("Cannot read", path, LastError());
  std::array<char, 64 * 1024> block;
  while (const std::size_t got =
             std::fread(block.data(), 1, block.size(), file.get())) {
    take(std::string_view(block.data(), got));
  }
  if (std::ferror(file.get())) Fail("Cannot read", path, LastError());
}

std::string ReadTextFile(std::string_view path) {
  std::string text;
  // Room for a CR before every byte: the text never moves while it grows, and
  // pages that are never touched cost no memory.
  std::error_code error;
  const std::uintmax_t size =
      HasNul(path) ? 0 : fs::file_size(NativePath(path), error);
  if (!error && size <= text.max_size() / 2) text.reserve(2 * size);
  char previous = '\0';
  ReadFileBlocks(
      path, [&](std::string_view block) { AppendCrLf(text, block, previous); });
  return text;
}

void CopyFileReplacing(std::string_view from, std::string_view to) {
  if (HasNul(from)) Fail("Cannot read", from, "Invalid file name");
  std::error_code error;
  if (!HasNul(to) && fs::equivalent(NativePath(from), NativePath(to), error)) {
    Fail("Cannot copy", from, "The copy would replace the picture itself");
  }
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> source(
      OpenFile(NativePath(from), "rb"), &std::fclose);
  if (source == nullptr) Fail("Cannot read", from, LastError());
  ReplacementFile copy(to);
  std::array<char, 64 * 1024> block;
  while (const std::size_t got =
             std::fread(block.data(), 1, block.size(), source.get())) {
    copy.Write(std::string_view(block.data(), got));
  }
  if (std::ferror(source.get())) Fail("Cannot read", from, LastError());
  copy.Commit();
}

}  // namespace pollwick
