/*
 * Finds where one General key's value lies in the raw bytes of an INI file, splitting the file
 * into logical lines the way QSettings does. NextLine yields one line at a time, with the offset
 * of its first unquoted "="; FindValueSlot sorts each line into section header, key or fault, and
 * keeps the last matching General key. The result is a byte range plus the text to wrap around the
 * new value, so the caller's splice leaves every other byte as it was.
 */
#include "window/ini_value_slot.h"

#include <QString>
#include <array>

#include "window/ini_text.h"

namespace pollwick::ini {
namespace {

enum Trait : unsigned char { kSpace = 1, kSpecial = 2 };

// Only kSpecial bytes stop NextLine's scan. kSpace bytes are skipped before a line starts. Line
// breaks are both.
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
        // The break is left out of the line and pos stays on it, so the next call skips it as a
        // leading blank.
        --i;
        break;
      }
    } else if (c == '\\') {
      // A backslash takes the next byte whatever it is, and a CR LF or LF CR pair after it counts
      // as one escaped break, so the line goes on.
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
      // A ";" partway through a line ends it, and pos stays on it; the next call then reads it as
      // a comment line and skips the rest, so "a=1;x\nb=2" gives "a=1" and then "b=2".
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
    // This check comes before the section test, so a fault in any section gives nothing.
    if (line.equals < 0) return std::nullopt;
    if (!in_general) continue;
    const QByteArrayView key =
        file.sliced(line.start, line.equals - line.start).trimmed();
    if (UnescapedKey(key) == name) last_key = line;
  }

  // Only the bytes from after "=" to the line's end are replaced; the key as spelled and the line
  // break after it stay.
  if (last_key) return ValueSlot{last_key->equals + 1, last_key->end, {}, {}};
  if (general_header_end >= 0) {
    return ValueSlot{
        general_header_end, general_header_end, '\n' + KeyLead(name), {}};
  }
  // With no General header, the header and the new line go at byte 0, with a "\n" after them ahead
  // of the old first line.
  return ValueSlot{0, 0, "[General]\n" + KeyLead(name), "\n"};
}

}  // namespace pollwick::ini
