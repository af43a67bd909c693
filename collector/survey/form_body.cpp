#include "collector/survey/form_body.h"

#include "collector/survey/browser_text.h"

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
    if (pair.empty()) continue;
    const std::size_t equals = pair.find('=');
    if (!take(pair.substr(0, equals), equals == std::string_view::npos
                                          ? std::string_view()
                                          : pair.substr(equals + 1))) {
      return;
    }
  }
}

}  // namespace

PostedForm DecodePostedForm(std::string_view body, std::size_t max_fields) {
  PostedForm form;
  std::string name, value;
  ForEachPair(body, [&](std::string_view raw_name, std::string_view raw_value) {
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
    form.fields.push_back({BrowserTextToUtf8(name), BrowserTextToUtf8(value)});
    return true;
  });
  if (form.error != FormError::kNone) form.fields.clear();
  return form;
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
    AppendDecoded(field.name, name, false);
    AppendDecoded(field.value, value, false);
    fields.push_back(std::move(field));
    return true;
  });
  return fields;
}

}  // namespace pollwick
