#include "window/ini_store_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QThread>
#include <cerrno>
#include <utility>

namespace pollwick {
namespace {

// Long enough for another copy's write; only a copy that hangs in the middle
// of one makes a write give up.
constexpr int kLockWaitMs = 10000;

// The lock every writer takes: flock on the store file itself. The kernel
// lets go of it when its holder dies, killed or not, and unlike QSettings'
// lock file it costs no sync to disk. Writers replace the file instead of
// rewriting it, so a lock won on a file that has been replaced meanwhile is
// let go and taken again on the new one.
class FileLock {
 public:
  explicit FileLock(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    const QDeadlineTimer deadline(kLockWaitMs);
    while (true) {
      fd_ = ::open(name.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
      if (fd_ < 0) return;
      const bool locked = ::flock(fd_, LOCK_EX | LOCK_NB) == 0;
      const bool held_by_another = !locked && errno == EWOULDBLOCK;
      if (locked && StillThere(name)) return;
      Close();
      if ((!locked && !held_by_another) || deadline.hasExpired()) return;
      if (held_by_another) QThread::msleep(1);
    }
  }
  ~FileLock() { Close(); }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  int fd() const { return fd_; }

 private:
  bool StillThere(const QByteArray& name) const {
    struct stat held, there;
    return ::fstat(fd_, &held) == 0 && ::stat(name.constData(), &there) == 0 &&
           held.st_dev == there.st_dev && held.st_ino == there.st_ino;
  }
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

  int fd_ = -1;
};

}  // namespace

IniStoreFile::IniStoreFile(QString path) : path_(std::move(path)) {}

IniStoreFile::Outcome IniStoreFile::Write(QStringView name, QStringView text,
                                          ini::LineBreaks breaks) {
  QDir().mkpath(QFileInfo(path_).absolutePath());
  const FileLock lock(path_);
  if (lock.fd() < 0 || !Read(lock.fd())) return Outcome::kFailed;
  const std::optional<ini::ValueSlot> slot = SlotOf(name);
  if (!slot) return Outcome::kUneditable;

  const QByteArrayView file(file_);
  next_.resize(0);
  next_ += file.first(slot->from);
  next_ += slot->lead;
  const qsizetype value_from = next_.size();
  ini::AppendText(text, next_, breaks);
  const qsizetype value_to = next_.size();
  next_ += slot->trail;
  next_ += file.sliced(slot->to);

  QSaveFile save(path_);
  if (!save.open(QIODevice::WriteOnly) || save.write(next_) != next_.size() ||
      !save.commit()) {
    written_name_.clear();
    return Outcome::kFailed;
  }
  written_.swap(next_);
  written_name_ = name.toString();
  written_from_ = value_from;
  written_to_ = value_to;
  return Outcome::kWritten;
}

// The whole locked file, as it is now.
bool IniStoreFile::Read(int fd) {
  struct stat status;
  if (::fstat(fd, &status) != 0) return false;
  file_.resize(status.st_size);
  qsizetype done = 0;
  while (done < file_.size()) {
    const ssize_t read =
        ::pread(fd, file_.data() + done, file_.size() - done, done);
    if (read < 0 && errno == EINTR) continue;
    if (read < 0) return false;
    if (read == 0) break;
    done += read;
  }
  file_.resize(done);
  return true;
}

std::optional<ini::ValueSlot> IniStoreFile::SlotOf(QStringView name) const {
  if (name == written_name_ && file_ == written_) {
    return ini::ValueSlot{written_from_, written_to_, {}, {}};
  }
  return ini::FindValueSlot(file_, name);
}

}  // namespace pollwick
