/*
 * Reads and writes application/x-www-form-urlencoded text. FormCharsetOf takes the body's charset
 * from the Content-Type parameters that ForEachParameter yields. DecodePostedForm splits the body
 * with ForEachPair, percent-decodes each name and value with AppendDecoded and turns them into
 * UTF-8 for that charset, stopping at the first broken escape, NUL or excess field. EncodeFields
 * and DecodeFields write and read kept fields, leaving '+' as itself.
 */
#include "collector/survey/form_body.h"

#include <algorithm>
#include <cctype>

#include "collector/survey/browser_text.h"
#include "collector/survey/page_structure.h"
#include "generator/text_encoding.h"

namespace pollwick {
namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Percent-decodes `text` onto `out`, with '+' as a blank when asked.
bool AppendDecoded(std::string& out, std::string_view text, bool plus) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '%') {
      // The two digits sit at i + 1 and i + 2: "%4" (size 2) fails since 2 >= 2, and "%41" (size
      // 3) decodes to 'A'.
      if (i + 2 >= text.size()) return false;
      const int high = HexValue(text[i + 1]);
      const int low = HexValue(text[i + 2]);
      if (high < 0 || low < 0) return false;
      out += static_cast<char>(high * 16 + low);
      i += 2;
    } else if (plus && c == '+') {
      out += ' ';
    } else {
      out += c;
    }
  }
  return true;
}

// Calls `take(name, value)` for each "name=value" of `body`; empty pieces
// between two '&' are no fields.
template <typename Take>
void ForEachPair(std::string_view body, Take take) {
  while (!body.empty()) {
    const std::size_t end = body.find('&');
    const std::string_view pair = body.substr(0, end);
    body = end == std::string_view::npos ? std::string_view()
                                         : body.substr(end + 1);
    // An empty piece, as in "a=1&&b", is skipped without calling take; "b", having no '=', becomes
    // a name with an empty value, the same as "b=".
    if (pair.empty()) continue;
    const std::size_t equals = pair.find('=');
    if (!take(pair.substr(0, equals), equals == std::string_view::npos
                                          ? std::string_view()
                                          : pair.substr(equals + 1))) {
      // When take returns false the walk stops and the rest of the body is never read.
      return;
    }
  }
}

bool SameLetters(std::string_view a, std::string_view b) {
  // The four-iterator std::equal returns false when the lengths differ, so "charset" never matches
  // a longer name.
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) ==
           std::tolower(static_cast<unsigned char>(y));
  });
}

// Calls `take(name, value)` for each parameter of a media type, "type/sub;
// name=value; name="quoted \"value\""", with the value unquoted. A piece
// without '=' is passed over. False when a quoted value does not end
// where its parameter does.
template <typename Take>
bool ForEachParameter(std::string_view media_type, Take take) {
  // Parameters start after the first ';'; with none, at is npos, the loop never runs and the media
  // type counts as well formed.
  std::size_t at = media_type.find(';');
  while (at < media_type.size()) {
    ++at;  // the ';'
    const std::size_t equals = media_type.find_first_of("=;", at);
    // A piece with no '=' before the next ';' is passed over by jumping to that ';', or to npos at
    // the end.
    if (equals == std::string_view::npos || media_type[equals] == ';') {
      at = equals;
      continue;
    }
    const std::string_view name =
        TrimBlanks(media_type.substr(at, equals - at));
    at = media_type.find_first_not_of(" \t", equals + 1);
    std::string value;
    if (at < media_type.size() && media_type[at] == '"') {
      // RFC 9110 quoted-string: a backslash quotes the next character.
      for (++at; at < media_type.size() && media_type[at] != '"'; ++at) {
        // A backslash as the very last character is kept as itself, and the loop then ends with no
        // closing quote.
        if (media_type[at] == '\\' && at + 1 < media_type.size()) ++at;
        value += media_type[at];
      }
      if (at == media_type.size()) return false;
      at = media_type.find_first_not_of(" \t", at + 1);
      // After the closing quote only blanks may come before the next ';', so charset="utf-8"x
      // fails the whole media type.
      if (at < media_type.size() && media_type[at] != ';') return false;
    } else {
      const std::size_t end = media_type.find(';', at);
      // at is npos when nothing follows the '=', and std::min keeps substr at the end so the value
      // is empty.
      value = TrimBlanks(media_type.substr(
          std::min(at, media_type.size()),
          end == std::string_view::npos ? std::string_view::npos : end - at));
      at = end;
    }
    take(name, value);
  }
  return true;
}

}  // namespace

std::optional<FormCharset> FormCharsetOf(std::string_view content_type) {
  std::optional<FormCharset> named;
  bool readable = true;
  const bool whole = ForEachParameter(
      content_type, [&](std::string_view name, std::string_view value) {
        if (!SameLetters(name, "charset")) return;
        std::optional<FormCharset> charset;
        if (SameLetters(value, "utf-8")) {
          charset = FormCharset::kUtf8;
        } else if (SameLetters(value, "windows-1252") ||
                   SameLetters(value, "iso-8859-1")) {
          charset = FormCharset::kWindows1252;
        }
        // Two charsets that differ name none that can be trusted.
        if (!charset || (named && *named != *charset)) readable = false;
        named = charset;
      });
  if (!whole || !readable) return std::nullopt;
  // A Content-Type with no charset parameter reads as kWindows1252.
  return named.value_or(FormCharset::kWindows1252);
}

PostedForm DecodePostedForm(std::string_view body, FormCharset charset,
                            std::size_t max_fields) {
  PostedForm form;
  std::string name, value;
  ForEachPair(body, [&](std::string_view raw_name, std::string_view raw_value) {
    // Checked before a field is added, so exactly max_fields fields pass and one more is an error;
    // empty pieces do not count.
    if (form.fields.size() == max_fields) {
      form.error = FormError::kTooManyFields;
      return false;
    }
    name.clear();
    value.clear();
    // No browser sends a NUL from a form, and no database text holds one.
    if (!AppendDecoded(name, raw_name, true) ||
        !AppendDecoded(value, raw_value, true) ||
        name.find('\0') != std::string::npos ||
        value.find('\0') != std::string::npos) {
      form.error = FormError::kBrokenEncoding;
      return false;
    }
    if (charset == FormCharset::kUtf8) {
      form.fields.push_back({ToValidUtf8(name), ToValidUtf8(value)});
    } else {
      // With attribute left false, a "&quot;" in a posted field stays as typed.
      form.fields.push_back(
          {BrowserTextToUtf8(name), BrowserTextToUtf8(value)});
    }
    return true;
  });
  // On any error the fields decoded before it are dropped, so a caller never sees part of a form.
  if (form.error != FormError::kNone) form.fields.clear();
  return form;
}

std::optional<std::string> PostedField(const FormFields& fields,
                                       std::string_view name) {
  for (const FormField& field : fields) {
    // Exact byte match; the first of several fields with the same name wins.
    if (field.name == name) return field.value;
  }
  return std::nullopt;
}

std::optional<std::string> PercentDecode(std::string_view text) {
  std::string out;
  if (!AppendDecoded(out, text, false)) return std::nullopt;
  return out;
}

void AppendPercentEncoded(std::string& out, std::string_view bytes) {
  constexpr char kHex[] = "0123456789ABCDEF";
  for (const char c : bytes) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
        (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' ||
        c == '~') {
      out += c;
    } else {
      const auto byte = static_cast<unsigned char>(c);
      out += '%';
      // High nibble, then low: a blank (0x20) becomes "%20" and byte 0xC3 becomes "%C3".
      out += kHex[byte >> 4];
      out += kHex[byte & 15];
    }
  }
}

std::string EncodeFields(const FormFields& fields) {
  std::string out;
  for (const FormField& field : fields) {
    if (!out.empty()) out += '&';
    AppendPercentEncoded(out, field.name);
    out += '=';
    AppendPercentEncoded(out, field.value);
  }
  return out;
}

FormFields DecodeFields(std::string_view encoded) {
  FormFields fields;
  ForEachPair(encoded, [&](std::string_view name, std::string_view value) {
    FormField field;
    // plus is false because EncodeFields writes a '+' byte as "%2B", so a '+' here stays '+'.
    AppendDecoded(field.name, name, false);
    AppendDecoded(field.value, value, false);
    fields.push_back(std::move(field));
    return true;
  });
  return fields;
}

}  // namespace pollwick
