#include "window/ini_text.h"

#include <QString>
#include <array>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>

#include <bit>
#endif

namespace pollwick::ini {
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

char* Utf8(char* out, char32_t c) {
  if (c < 0x800) {
    *out++ = static_cast<char>(0xC0 | (c >> 6));
  } else if (c < 0x10000) {
    *out++ = static_cast<char>(0xE0 | (c >> 12));
    *out++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
  } else {
    *out++ = static_cast<char>(0xF0 | (c >> 18));
    *out++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    *out++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
  }
  *out++ = static_cast<char>(0x80 | (c & 0x3F));
  return out;
}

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
        o = Utf8(o, QChar::surrogateToUcs4(c, *p++));
      } else if (QChar::isSurrogate(c) || c == 0xFEFF) {
        // UTF-8 has no lone surrogates, and QSettings' decoder drops a byte
        // order mark where a run of text begins; escaped, both come back.
        o = HexEscape(o, c);
        escape_hex_digit = true;
      } else {
        o = Utf8(o, c);
        // Text in other scripts: the run of its letters at once.
        while (p < end && IsOrdinaryLetter(*p)) o = Utf8(o, *p++);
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

}  // namespace pollwick::ini
