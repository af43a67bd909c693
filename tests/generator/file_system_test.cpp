/*
 * Runs the file helpers against real temporary folders and checks what lands on disk.
 * ReplacementFile writes its bytes under a second name beside the target; only Commit puts them in
 * the target's place, and destroying an uncommitted one keeps the old file. Failures surface as
 * StepFailure, whose text names the reason. Many tests end by listing the folder to show that no
 * stray name is left behind.
 */
#include "generator/file_system.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "generator/step_trap.h"
#include "tests/support/temp_folder.h"

namespace pollwick {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using testing::ReadFile;
using testing::TempFolder;
using testing::WriteFile;

// A symlink to a file counts, so links are followed. A NUL inside the name, or a path that runs
// through a file, must answer false rather than throw.
TEST(FileSystemTest, FileExistsOnlyForFiles) {
  TempFolder folder;
  WriteFile(folder / "file", "x");
  std::filesystem::create_directory(folder / "dir");
  std::filesystem::create_symlink(folder / "file", folder / "link");
  const struct {
    std::string path;
    bool exists;
  } cases[] = {
      {folder / "file", true},
      {folder / "link", true},
      {"", false},
      {folder / "dir", false},
      {folder.folder(), false},
      {folder / "none", false},
      {folder / "file" + std::string("\0x", 2), false},
      {folder / "file/below", false},
  };
  for (const auto& c : cases) EXPECT_EQ(FileExists(c.path), c.exists) << c.path;
}

// Only "/" separates parts, so a backslash path comes back whole and a trailing slash gives an
// empty last part.
TEST(FileSystemTest, LastPathComponent) {
  const struct {
    std::string_view path, last;
  } cases[] = {{"", ""},
               {"a", "a"},
               {"a/b.gif", "b.gif"},
               {"/b.gif", "b.gif"},
               {"a/", ""},
               {"C:\\x\\b.gif", "C:\\x\\b.gif"}};
  for (const auto& c : cases)
    EXPECT_EQ(LastPathComponent(c.path), c.last) << c.path;
}

TEST(ReplacementFileTest, OldContentStaysUntilCommit) {
  TempFolder folder;
  const std::string path = folder / "page.htm";
  WriteFile(path, "old");
  {
    ReplacementFile file(path);
    file.Write("new ");
    file.Write("content");
    EXPECT_EQ(ReadFile(path), "old");
    // While the file is open, the folder holds two names: the target and the name that receives
    // the new bytes.
    EXPECT_EQ(folder.Names().size(), 2u);
    file.Commit();
  }
  EXPECT_EQ(ReadFile(path), "new content");
  EXPECT_THAT(folder.Names(), ElementsAre("page.htm"));

  {
    // Going out of scope without Commit must remove the second name and leave the committed
    // content as it was.
    ReplacementFile abandoned(path);
    abandoned.Write("half");
  }
  EXPECT_EQ(ReadFile(path), "new content");
  EXPECT_THAT(folder.Names(), ElementsAre("page.htm"));
}

// Disk taken ahead of the writes is given back: a committed page takes what
// its bytes need, whatever size it ends at.
TEST(ReplacementFileTest, ACommittedFileKeepsOnlyTheDiskItsBytesNeed) {
  TempFolder folder;
  const std::string path = folder / "page.htm";
  for (const std::size_t size :
       {std::size_t{1}, std::size_t{64 << 10}, std::size_t{(5 << 20) + 1}}) {
    {
      ReplacementFile file(path);
      const std::string block(64 << 10, 'x');
      // Writes in 64 KiB blocks, with the last block cut to what remains. For 5 MiB + 1 that is 80
      // full blocks and a 1-byte block; for a size of 1 it is one 1-byte block.
      for (std::size_t written = 0; written < size; written += block.size()) {
        file.Write(std::string_view(block).substr(
            0, std::min(block.size(), size - written)));
      }
      file.Commit();
    }
    struct stat status;
    ASSERT_EQ(::stat(path.c_str(), &status), 0);
    EXPECT_EQ(static_cast<std::size_t>(status.st_size), size);
    // A file system block or two beyond the bytes, never megabytes.
    EXPECT_LT(static_cast<std::size_t>(status.st_blocks) * 512,
              size + (256 << 10))
        << size;
  }
}

TEST(ReplacementFileTest, ACommitThatCannotReplaceFails) {
  TempFolder folder;
  const std::string path = folder / "page.htm";
  ReplacementFile file(path);
  file.Write("new");
  // A folder takes the page's place before the move.
  std::filesystem::create_directories(path + "/held");
  EXPECT_THROW(file.Commit(), StepFailure);
}

// Each path must make the constructor throw before any write, with a reason the test finds by
// substring. In the NUL case, the name is expected with the NUL written as \0. The final listing
// shows that none of these cases left a file behind.
TEST(ReplacementFileTest, RefusesWhatCannotBecomeAFile) {
  TempFolder folder;
  std::filesystem::create_directory(folder / "dir.htm");
  const struct {
    std::string path;
    const char* why;
  } cases[] = {
      {"", "Invalid file name"},
      {folder / "dir.htm", "It is a folder"},
      {folder / "missing/page.htm", "No such file or directory"},
      {folder / std::string(256, 'n'), "File name too long"},
      {folder / "a" + std::string(1, '\0') + "b", "a\\0b: Invalid file name"},
      {"/proc/self", "It is a folder"},
      {"/dev/null", "It is not a regular file"},
      {"/proc/version", "Cannot create"},  // not even root may write there
  };
  for (const auto& c : cases) {
    try {
      ReplacementFile file(c.path);
      // Reached only if the constructor returned instead of throwing.
      ADD_FAILURE() << "created " << c.path;
    } catch (const StepFailure& failure) {
      EXPECT_THAT(failure.what(), HasSubstr(c.why)) << c.path;
    }
  }
  EXPECT_THAT(folder.Names(), ElementsAre("dir.htm"));
}

TEST(CopyFileReplacingTest, CopiesAndReplacesAnOlderCopy) {
  TempFolder from, to;
  WriteFile(from / "bg.gif", std::string(200000, 'g'));
  WriteFile(to / "bg.gif", "older");
  // The 200000-byte copy must fully replace the five-byte older file, leaving no temporary name
  // beside it.
  CopyFileReplacing(from / "bg.gif", to / "bg.gif");
  EXPECT_EQ(ReadFile(to / "bg.gif"), std::string(200000, 'g'));
  EXPECT_THAT(to.Names(), ElementsAre("bg.gif"));
}

TEST(CopyFileReplacingTest, NeverHarmsThePicture) {
  TempFolder folder;
  WriteFile(folder / "bg.gif", "picture");
  std::filesystem::create_hard_link(folder / "bg.gif", folder / "twin.gif");
  for (const std::string& target :
       {folder / "bg.gif", folder / "twin.gif", folder.folder() + "./bg.gif"}) {
    // The first case copies the file onto itself, the second onto a hard link to it, and the third
    // onto the same file spelled with an extra "./". Each must throw, and the source must keep its
    // bytes.
    EXPECT_THROW(CopyFileReplacing(folder / "bg.gif", target), StepFailure)
        << target;
  }
  EXPECT_EQ(ReadFile(folder / "bg.gif"), "picture");
  EXPECT_THAT(folder.Names(), ElementsAre("bg.gif", "twin.gif"));
}

TEST(CopyFileReplacingTest, ReportsAMissingTargetFolder) {
  TempFolder folder;
  WriteFile(folder / "bg.gif", "picture");
  // A missing target folder throws and leaves nothing in the source's folder.
  EXPECT_THROW(CopyFileReplacing(folder / "bg.gif", folder / "no/bg.gif"),
               StepFailure);
  EXPECT_THAT(folder.Names(), ElementsAre("bg.gif"));
}

TEST(ReadTextFileTest, ReadsBytesWithCrLfLinesAndReportsFailures) {
  TempFolder folder;
  WriteFile(folder / "q.txt", std::string("a\0\xFF\r\nb\nc\r", 9));
  // A bare LF becomes CR LF, while CR LF and a lone CR stay as they are, and NUL and 0xFF pass
  // through. The 9 bytes in give 10 out.
  EXPECT_EQ(ReadTextFile(folder / "q.txt"),
            std::string("a\0\xFF\r\nb\r\nc\r", 10));
  // A CR that ends one block of reading and the LF that starts the next.
  const std::string straddling = std::string(64 * 1024 - 1, 'x') + "\r\ny\n";
  WriteFile(folder / "big.txt", straddling);
  // Here the CR is the last of the first 64 KiB. The result must keep exactly one CR before the LF
  // and not add a second.
  EXPECT_EQ(ReadTextFile(folder / "big.txt"),
            std::string(64 * 1024 - 1, 'x') + "\r\ny\r\n");
  EXPECT_THROW(ReadTextFile(folder / "none"), StepFailure);
  // Both a missing file and a folder fail as StepFailure.
  EXPECT_THROW(ReadTextFile(folder.folder()), StepFailure);
}

}  // namespace
}  // namespace pollwick
