// The few file operations of the generation run, on paths typed by the user.
//
// Paths are UTF-8 texts built by plain concatenation. A text with a NUL in it
// names no file: the platform would silently cut it short.
#ifndef POLLWICK_GENERATOR_FILE_SYSTEM_H_
#define POLLWICK_GENERATOR_FILE_SYSTEM_H_

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>

#include "generator/page_output.h"

namespace pollwick {

#ifdef _WIN32
inline constexpr char kPathSeparator = '\\';
#else
inline constexpr char kPathSeparator = '/';
#endif

// True when `path` names a regular file. The empty path and a folder name no
// file. Never throws.
bool FileExists(std::string_view path);

// The text after the last separator; the whole text when it has none.
std::string_view LastPathComponent(std::string_view path);

// Hands the bytes of `input` (standard input) to `take` block by block, as
// they are read. Throws StepFailure.
void ReadStreamBlocks(std::istream& input,
                      const std::function<void(std::string_view)>& take);

// Hands the bytes of the file at `path` to `take` block by block, as they
// are read. Throws StepFailure.
void ReadFileBlocks(std::string_view path,
                    const std::function<void(std::string_view)>& take);

// A file opened for reading in blocks: one that cannot be opened fails at
// once, before anything is read or written.
class InputFile {
 public:
  explicit InputFile(std::string_view path);  // throws StepFailure

  // Hands the bytes not yet read to `take` block by block, as they are
  // read. Throws StepFailure.
  void ReadBlocks(const std::function<void(std::string_view)>& take);

 private:
  std::string path_;
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file_;
};

// The text of the file at `path`, its line breaks made CR LF as a box holds
// them. Throws StepFailure.
std::string ReadTextFile(std::string_view path);

// Copies the file `from` to `to`, replacing an older `to` in one step. Fails,
// leaving both untouched, when they are the same file. Throws StepFailure.
void CopyFileReplacing(std::string_view from, std::string_view to);

// Removes the temporary file of the ReplacementFile being written, if any, so
// that a program stopped by a signal leaves none behind. Safe to call from a
// signal handler.
void RemoveTemporaryFile() noexcept;

// Has SIGINT, SIGTERM and SIGHUP remove that file, then end the program as
// they would have. A signal the program was started to ignore stays ignored.
void RemoveTemporaryFileOnSignals();

// A file written under a temporary name beside `path` and moved over `path`
// by Commit, so that `path` holds either its old content or the whole new one.
class ReplacementFile : public ByteSink {
 public:
  // Throws StepFailure when `path` cannot be written: its folder is missing,
  // it names a folder, its name is invalid or too long, or an existing file
  // of that name may not be written.
  explicit ReplacementFile(std::string_view path);
  ~ReplacementFile() override;  // removes the temporary file unless committed
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;

  void Write(std::string_view bytes) override;  // throws WriteFailure
  void Commit();  // closes and moves; throws StepFailure

 private:
  void Reserve(std::uint64_t end);

  std::string path_;
  std::filesystem::path temporary_;  // empty once committed
  int file_ = -1;  // the temporary file's descriptor while it is open
  std::uint64_t written_ = 0;
  std::uint64_t reserved_ = 0;  // bytes of disk taken ahead of the writes
  bool reserving_ = true;       // false once the system would not
};

}  // namespace pollwick

#endif  // POLLWICK_GENERATOR_FILE_SYSTEM_H_
