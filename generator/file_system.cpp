#include "generator/file_system.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <istream>
#include <memory>
#include <random>
#include <system_error>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#else
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>
#endif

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

// The temporary file of the ReplacementFile being written, for
// RemoveTemporaryFile. A plain pointer, so that a signal handler may read it.
std::atomic<const fs::path::value_type*> pending_temporary{nullptr};

// A new file, opened for writing only; -1 when it exists or cannot be made.
// The page is written with the system's own calls, which tell exactly how
// much of a block reached the file when a write fails partway.
int CreateNewFile(const fs::path& path) {
#ifdef _WIN32
  return _wopen(path.c_str(), _O_CREAT | _O_EXCL | _O_WRONLY | _O_BINARY,
                _S_IREAD | _S_IWRITE);
#else
  return ::open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666);
#endif
}

// Holds back the stop signals for as long as it lives; they arrive after.
class HeldStopSignals {
 public:
#ifdef _WIN32
  HeldStopSignals() = default;
#else
  HeldStopSignals() {
    sigset_t stops;
    sigemptyset(&stops);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP})
      sigaddset(&stops, signal);
    pthread_sigmask(SIG_BLOCK, &stops, &previous_);
  }
  ~HeldStopSignals() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }

 private:
  sigset_t previous_;
#endif
  HeldStopSignals(const HeldStopSignals&) = delete;
  HeldStopSignals& operator=(const HeldStopSignals&) = delete;
};

// Writes as much of `bytes` as the file takes; returns how much that was.
std::size_t WriteAll(int file, std::string_view bytes) {
  std::size_t stored = 0;
  while (stored < bytes.size()) {
    const std::size_t chunk =
        std::min<std::size_t>(bytes.size() - stored, std::size_t{1} << 30);
#ifdef _WIN32
    const int wrote =
        _write(file, bytes.data() + stored, static_cast<unsigned>(chunk));
#else
    const ssize_t wrote = ::write(file, bytes.data() + stored, chunk);
    if (wrote < 0 && errno == EINTR) continue;
#endif
    if (wrote <= 0) {
      if (wrote == 0) errno = ENOSPC;
      break;
    }
    stored += static_cast<std::size_t>(wrote);
  }
  return stored;
}

int CloseFile(int file) {
#ifdef _WIN32
  return _close(file);
#else
  return ::close(file);
#endif
}

std::string LastError() { return std::generic_category().message(errno); }

std::string Describe(std::string_view what, std::string_view path,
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
  return text;
}

[[noreturn]] void Fail(std::string_view what, std::string_view path,
                       std::string_view why) {
  throw StepFailure(Describe(what, path, why));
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
  for (int attempt = 0; attempt < 8 && file_ < 0; ++attempt) {
    const fs::path temporary = TemporaryName(folder);
    // A stop signal between making the file and naming it to the handler
    // would leave the file behind; it waits until both are done.
    const HeldStopSignals held;
    file_ = CreateNewFile(temporary);
    // The stopped-run test sends its signal here, inside that window, so
    // that it never depends on when another process happens to look.
    if (file_ >= 0 && std::getenv("POLLWICK_TEST_STOP_ON_CREATE") != nullptr) {
      std::raise(SIGTERM);
    }
    if (file_ >= 0) {
      temporary_ = temporary;
      pending_temporary = temporary_.c_str();
    } else if (errno != EEXIST) {
      break;
    }
  }
  if (file_ < 0) Fail("Cannot create", path_, LastError());
}

ReplacementFile::~ReplacementFile() {
  if (file_ >= 0) CloseFile(file_);
  if (!temporary_.empty()) {
    std::error_code ignored;
    fs::remove(temporary_, ignored);
    const fs::path::value_type* mine = temporary_.c_str();
    pending_temporary.compare_exchange_strong(mine, nullptr);
  }
}

// Disk taken for the file before its bytes arrive, a few megabytes at a
// time. A file system that places written bytes only when it must (ext4)
// otherwise places all of them when the file replaces another, inside the
// rename: a quarter of a second for a page of 250 MB. What is taken and not
// written is given back by Commit.
void ReplacementFile::Reserve(std::uint64_t end) {
#ifdef __linux__
  constexpr std::uint64_t kStep = 4 << 20;
  if (!reserving_ || end <= reserved_) return;
  const std::uint64_t length = (end - reserved_ + kStep - 1) / kStep * kStep;
  if (::fallocate(file_, FALLOC_FL_KEEP_SIZE, static_cast<off_t>(reserved_),
                  static_cast<off_t>(length)) == 0) {
    reserved_ += length;
  } else {
    reserving_ = false;  // the writes then find out what is wrong
  }
#else
  static_cast<void>(end);
#endif
}

void ReplacementFile::Write(std::string_view bytes) {
  if (file_ < 0) Fail("Cannot write", path_, "The file is closed");
  Reserve(written_ + bytes.size());
  const std::size_t stored = WriteAll(file_, bytes);
  written_ += stored;
  if (stored != bytes.size()) {
    throw WriteFailure(Describe("Cannot write", path_, LastError()), stored);
  }
}

void ReplacementFile::Commit() {
  if (file_ < 0) Fail("Cannot close", path_, "The file is closed");
#ifdef __linux__
  // Cutting at its own size gives back the disk taken beyond it.
  if (reserved_ > written_ &&
      ::ftruncate(file_, static_cast<off_t>(written_)) != 0) {
    Fail("Cannot close", path_, LastError());
  }
#endif
  const int closed = CloseFile(file_);
  file_ = -1;
  if (closed != 0) Fail("Cannot close", path_, LastError());
  std::error_code error;
  fs::rename(temporary_, NativePath(path_), error);
  if (error) Fail("Cannot replace", path_, error.message());
  const fs::path::value_type* mine = temporary_.c_str();
  pending_temporary.compare_exchange_strong(mine, nullptr);
  temporary_.clear();
}

namespace {

void EndRemovingTemporaryFile(int signal) {
  RemoveTemporaryFile();
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

}  // namespace

void RemoveTemporaryFileOnSignals() {
  for (const int signal : {SIGINT, SIGTERM,
#ifdef SIGHUP
                           SIGHUP
#endif
       }) {
    if (std::signal(signal, &EndRemovingTemporaryFile) == SIG_IGN) {
      std::signal(signal, SIG_IGN);
    }
  }
}

void RemoveTemporaryFile() noexcept {
  if (const fs::path::value_type* path = pending_temporary.exchange(nullptr)) {
#ifdef _WIN32
    _wunlink(path);
#else
    ::unlink(path);
#endif
  }
}

void ReadStreamBlocks(std::istream& input,
                      const std::function<void(std::string_view)>& take) {
  std::array<char, 64 * 1024> block;
  while (input.read(block.data(), block.size()) || input.gcount() > 0) {
    take(std::string_view(block.data(), input.gcount()));
  }
  if (input.bad()) throw StepFailure("Cannot read standard input");
}

InputFile::InputFile(std::string_view path)
    : path_(path), file_(nullptr, &std::fclose) {
  if (path.empty() || HasNul(path))
    Fail("Cannot read", path, "Invalid file name");
  const fs::path native = NativePath(path);
  std::error_code error;
  if (fs::is_directory(native, error))
    Fail("Cannot read", path, "It is a folder");
  file_.reset(OpenFile(native, "rb"));
  if (file_ == nullptr) Fail("Cannot read", path, LastError());
}

void InputFile::ReadBlocks(const std::function<void(std::string_view)>& take) {
  std::array<char, 64 * 1024> block;
  while (const std::size_t got =
             std::fread(block.data(), 1, block.size(), file_.get())) {
    take(std::string_view(block.data(), got));
  }
  if (std::ferror(file_.get())) Fail("Cannot read", path_, LastError());
}

void ReadFileBlocks(std::string_view path,
                    const std::function<void(std::string_view)>& take) {
  InputFile(path).ReadBlocks(take);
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
