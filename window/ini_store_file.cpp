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
#include <array>
#include <cerrno>
#include <cstring>
#include <utility>

#include "generator/text_encoding.h"

#ifdef __SSE2__
#include <emmintrin.h>

#include <bit>
#endif

namespace pollwick {
namespace ini {
namespace {

constexpr char kLowerHex[] = "0123456789abcdef";
constexpr char kUpperHex[] = "0123456789ABCDEF";

// ASCII characters that stand for themselves in a value: everything
// printable but the quote and the backslash, which are escaped, and the
// three that make QSettings read a list or a new key unless quoted.
constexpr std::array<bool, 128> PlainAscii() {
  std::array<bool, 128> plain{};
  for (char16_t c = 0x20; c < 0x80; ++c) plain[c] = true;
  for (char c : {'"', '\\', ';', ',', '='}) plain[c] = false;
  return plain;
}
constexpr std::array<bool, 128> kPlain = PlainAscii();

bool IsHexDigit(char16_t c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') ||
         (c >= 'A' && c <= 'F');
}

// "\x" and the code in lower-case hex without leading zeros. QSettings reads
// hex digits for as long as they come, so a hex digit right after this must
// be escaped too.
char* HexEscape(char* out, char16_t c) {
  *out++ = '\\';
  *out++ = 'x';
  int shift = 12;
  while (shift > 0 && (c >> shift) == 0) shift -= 4;
  for (; shift >= 0; shift -= 4) *out++ = kLowerHex[(c >> shift) & 0xF];
  return out;
}

#ifdef __SSE2__
// Copies the characters at `in` that stand for themselves, at most eight, as
// one byte each and returns how many; sets `quotes` when any of the eight
// forces quotes. Eight bytes are written: those after the first character
// that needs more are written over later.
int CopyPlain(const char16_t* in, char* out, bool& quotes) {
  const __m128i chars = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out),
                   _mm_packus_epi16(chars, chars));
  const auto is = [&chars](char c) {
    return _mm_cmpeq_epi16(chars, _mm_set1_epi16(c));
  };
  // Printable ASCII: c - 0x20 is at most 0x5F, as an unsigned number.
  const __m128i printable =
      _mm_cmpeq_epi16(_mm_subs_epu16(_mm_sub_epi16(chars, _mm_set1_epi16(0x20)),
                                     _mm_set1_epi16(0x5F)),
                      _mm_setzero_si128());
  const __m128i escaped = _mm_or_si128(is('"'), is('\\'));
  const unsigned not_plain =
      ~_mm_movemask_epi8(_mm_andnot_si128(escaped, printable)) & 0xFFFF;
  // Every one of the eight is looked at by the time the text is done, so a
  // character past the first that needs more may decide this too.
  if (_mm_movemask_epi8(
          _mm_or_si128(_mm_or_si128(is(';'), is(',')), is('='))) != 0) {
    quotes = true;
  }
  return not_plain == 0 ? 8 : std::countr_zero(not_plain) / 2;
}
#endif

// A character beyond ASCII that is written as its UTF-8 and nothing else.
bool IsOrdinaryLetter(char16_t c) {
  return c >= 0x80 && !QChar::isSurrogate(c) && c != 0xFEFF &&
         (c | 1) != 0x2029;
}

char ControlEscape(char16_t c) {
  switch (c) {
    case '\a':
      return 'a';
    case '\b':
      return 'b';
    case '\f':
      return 'f';
    case '\n':
      return 'n';
    case '\r':
      return 'r';
    case '\t':
      return 't';
    case '\v':
      return 'v';
    default:
      return 0;
  }
}

// Where a value lies, found the way QSettings reads the file.
enum Trait : unsigned char { kSpace = 1, kSpecial = 2 };

constexpr std::array<unsigned char, 256> Traits() {
  std::array<unsigned char, 256> traits{};
  traits['\t'] = kSpace;
  traits[' '] = kSpace;
  traits['\n'] = kSpace | kSpecial;
  traits['\r'] = kSpace | kSpecial;
  for (char c : {'"', ';', '=', '\\'}) traits[c] = kSpecial;
  return traits;
}
constexpr std::array<unsigned char, 256> kTraits = Traits();

unsigned char TraitOf(char c) { return kTraits[static_cast<unsigned char>(c)]; }

struct Line {
  qsizetype start = 0;
  qsizetype end = 0;
  qsizetype equals = -1;  // the first "=" outside quotes
};

// Reads the line that starts at `pos` as QSettings does: leading blanks and
// comments are skipped, a line break inside quotes or after a backslash
// continues the line, and a ";" outside quotes ends it. False at the end.
bool NextLine(QByteArrayView data, qsizetype& pos, Line& line) {
  const qsizetype size = data.size();
  qsizetype start = pos;
  while (start < size && (TraitOf(data[start]) & kSpace)) ++start;
  line.equals = -1;
  bool in_quotes = false;
  qsizetype i = start;
  while (i < size) {
    char c = data[i];
    while (!(TraitOf(c) & kSpecial)) {
      if (++i == size) break;
      c = data[i];
    }
    if (i == size) break;
    ++i;
    if (c == '=') {
      if (!in_quotes && line.equals == -1) line.equals = i - 1;
    } else if (c == '\n' || c == '\r') {
      if (i == start + 1) {
        ++start;
      } else if (!in_quotes) {
        --i;
        break;
      }
    } else if (c == '\\') {
      if (i < size) {
        const char escaped = data[i++];
        if (i < size) {
          const char next = data[i];
          if ((escaped == '\n' && next == '\r') ||
              (escaped == '\r' && next == '\n')) {
            ++i;
          }
        }
      }
    } else if (c == '"') {
      in_quotes = !in_quotes;
    } else if (i == start + 1) {  // a comment line
      while (i < size && data[i] != '\n' && data[i] != '\r') ++i;
      while (i < size && (TraitOf(data[i]) & kSpace)) ++i;
      start = i;
    } else if (!in_quotes) {  // a comment after the line
      --i;
      break;
    }
  }
  pos = i;
  line.start = start;
  line.end = i;
  return line.end > line.start;
}

QByteArray KeyLead(QStringView name) {
  QByteArray lead;
  AppendKey(name, lead);
  lead += '=';
  return lead;
}

}  // namespace

void AppendKey(QStringView name, QByteArray& out) {
  for (QChar qc : name) {
    const char16_t c = qc.unicode();
    if (c == '/') {
      out += '\\';
    } else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
               (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '.') {
      out += static_cast<char>(c);
    } else if (c <= 0xFF) {
      out += '%';
      out += kUpperHex[c >> 4];
      out += kUpperHex[c & 0xF];
    } else {
      out += "%U";
      for (int shift = 12; shift >= 0; shift -= 4) {
        out += kUpperHex[(c >> shift) & 0xF];
      }
    }
  }
}

void AppendText(QStringView text, QByteArray& out, LineBreaks breaks) {
  const qsizetype start = out.size();
  // Room for the quotes, a leading "@" and the longest escape, "\xfeff",
  // for every character; what is not used is cut off below.
  out.resize(start + 3 + 6 * text.size());
  char* const first = out.data() + start + 1;  // after a possible quote
  char* o = first;
  // QSettings takes a value that starts with "@" for a typed one, and reads
  // "@@" as a plain "@".
  if (text.startsWith(u'@')) *o++ = '@';

  bool quotes = false;
  bool escape_hex_digit = false;
  const char16_t* p = text.utf16();
  const char16_t* const end = p + text.size();
  while (p < end) {
#ifdef __SSE2__
    // The bulk of any survey: plain characters, eight at a time.
    if (!escape_hex_digit && end - p >= 8) {
      const int copied = CopyPlain(p, o, quotes);
      p += copied;
      o += copied;
      if (copied == 8) continue;
    }
#endif
    const char16_t c = *p++;
    if (c < 0x80 && kPlain[c]) {
      if (escape_hex_digit && IsHexDigit(c)) {
        o = HexEscape(o, c);
        continue;
      }
      escape_hex_digit = false;
      *o++ = static_cast<char>(c);
      continue;
    }
    escape_hex_digit = false;
    if (c >= 0x80) {
      if (breaks == LineBreaks::kBoxSeparators && (c | 1) == 0x2029) {
        std::memcpy(o, "\\r\\n", 4);
        o += 4;
      } else if (QChar::isHighSurrogate(c) && p < end &&
                 QChar::isLowSurrogate(*p)) {
        o = EncodeUtf8(o, QChar::surrogateToUcs4(c, *p++));
      } else if (QChar::isSurrogate(c) || c == 0xFEFF) {
        // UTF-8 has no lone surrogates, and QSettings' decoder drops a byte
        // order mark where a run of text begins; escaped, both come back.
        o = HexEscape(o, c);
        escape_hex_digit = true;
      } else {
        o = EncodeUtf8(o, c);
        // Text in other scripts: the run of its letters at once.
        while (p < end && IsOrdinaryLetter(*p)) o = EncodeUtf8(o, *p++);
      }
    } else if (c == 0) {
      *o++ = '\\';
      *o++ = '0';
      escape_hex_digit = true;  // else a digit would extend the octal code
    } else if (c == '\r' && p < end && *p == '\n') {  // every line's end
      std::memcpy(o, "\\r\\n", 4);
      o += 4;
      ++p;
    } else if (const char escape = ControlEscape(c)) {
      *o++ = '\\';
      *o++ = escape;
    } else if (c == '"' || c == '\\') {
      *o++ = '\\';
      *o++ = static_cast<char>(c);
    } else if (c == ';' || c == ',' || c == '=') {
      quotes = true;
      *o++ = static_cast<char>(c);
    } else {  // the other control characters
      o = HexEscape(o, c);
      escape_hex_digit = true;
    }
  }

  // Spaces at either end would be trimmed unless quoted.
  const qsizetype length = o - first;
  if (length > 0 && (first[0] == ' ' || o[-1] == ' ')) quotes = true;
  if (quotes) {
    first[-1] = '"';
    first[length] = '"';
    out.truncate(start + length + 2);
  } else {
    out.truncate(start + 1 + length);
    out.remove(start, 1);
  }
}

QString UnescapedKey(QByteArrayView key) {
  const QString decoded = QString::fromUtf8(key);
  const qsizetype size = decoded.size();
  QString result;
  result.reserve(size);
  for (qsizetype i = 0; i < size;) {
    const QChar c = decoded[i];
    if (c == u'\\') {
      result += u'/';
      ++i;
      continue;
    }
    if (c != u'%' || i == size - 1) {
      result += c;
      ++i;
      continue;
    }
    const bool wide = decoded[i + 1] == u'U';
    const qsizetype digits_at = wide ? i + 2 : i + 1;
    const qsizetype digits = wide ? 4 : 2;
    bool ok = false;
    const ushort code =
        digits_at + digits <= size
            ? QStringView(decoded).sliced(digits_at, digits).toUShort(&ok, 16)
            : 0;
    if (!ok) {
      result += u'%';
      ++i;
      continue;
    }
    result += QChar(code);
    i = digits_at + digits;
  }
  return result;
}

std::optional<ValueSlot> FindValueSlot(QByteArrayView file, QStringView name) {
  bool in_general = true;  // keys before the first section are General's
  qsizetype general_header_end = -1;
  std::optional<Line> last_key;
  qsizetype pos = 0;
  Line line;
  while (NextLine(file, pos, line)) {
    const QByteArrayView text = file.sliced(line.start, line.end - line.start);
    if (text.startsWith('[')) {
      const qsizetype close = text.indexOf(']');
      if (close < 0) return std::nullopt;
      in_general = text.sliced(1, close - 1)
                       .trimmed()
                       .compare("general", Qt::CaseInsensitive) == 0;
      if (in_general && general_header_end < 0) general_header_end = line.end;
      continue;
    }
    if (line.equals < 0) return std::nullopt;
    if (!in_general) continue;
    const QByteArrayView key =
        file.sliced(line.start, line.equals - line.start).trimmed();
    if (UnescapedKey(key) == name) last_key = line;
  }

  if (last_key) return ValueSlot{last_key->equals + 1, last_key->end, {}, {}};
  if (general_header_end >= 0) {
    return ValueSlot{
        general_header_end, general_header_end, '\n' + KeyLead(name), {}};
  }
  return ValueSlot{0, 0, "[General]\n" + KeyLead(name), "\n"};
}

}  // namespace ini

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

bool IniStoreFile::Write(QStringView name, QStringView text,
                         ini::LineBreaks breaks) {
  QDir().mkpath(QFileInfo(path_).absolutePath());
  const FileLock lock(path_);
  if (lock.fd() < 0 || !Read(lock.fd())) return false;
  const std::optional<ini::ValueSlot> slot = SlotOf(name);
  if (!slot) return false;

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
    return false;
  }
  written_.swap(next_);
  written_name_ = name.toString();
  written_from_ = value_from;
  written_to_ = value_to;
  return true;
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
