// application/x-www-form-urlencoded bodies: as browsers post them to our
// pages, and as we keep the decoded fields.
#ifndef POLLWICK_COLLECTOR_SURVEY_FORM_BODY_H_
#define POLLWICK_COLLECTOR_SURVEY_FORM_BODY_H_

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pollwick {

struct FormField {
  std::string name;   // UTF-8
  std::string value;  // UTF-8
  bool operator==(const FormField&) const = default;
};
using FormFields = std::vector<FormField>;

inline constexpr std::size_t kMaxFormFields = 1000;

enum class FormError { kNone, kBrokenEncoding, kTooManyFields };

struct PostedForm {
  FormFields fields;
  FormError error = FormError::kNone;
};

// How the bytes of a posted form are text.
enum class FormCharset {
  // windows-1252, then the "&#N;" references browsers send for characters
  // it lacks (see browser_text.h): what our pages make browsers send.
  // ISO 8859-1 is read so too, as browsers write it so.
  kWindows1252,
  // UTF-8: a byte that starts no character becomes U+FFFD. Browsers need
  // no "&#N;" in UTF-8, so one that comes was typed and stays as typed.
  kUtf8,
};

// The charset a form's Content-Type names in its parameters ("; charset=
// UTF-8", in any case, quoted or not): kWindows1252 when it names none,
// nothing when it names one we do not read or cannot be read.
std::optional<FormCharset> FormCharsetOf(std::string_view content_type);

// Decodes a posted body: '+' is a blank, %XX a byte, and the bytes are text
// in `charset`. A '%' without two hex digits after it, a NUL, or more than
// `max_fields` fields, is an error.
PostedForm DecodePostedForm(std::string_view body,
                            FormCharset charset = FormCharset::kWindows1252,
                            std::size_t max_fields = kMaxFormFields);

// The value of the first field named `name`; nothing when none is.
std::optional<std::string> PostedField(const FormFields& fields,
                                       std::string_view name);

// %XX to bytes ('+' stays); nothing when a '%' lacks its two hex digits.
std::optional<std::string> PercentDecode(std::string_view text);

// Percent-encodes every byte but letters, digits and "-._~".
void AppendPercentEncoded(std::string& out, std::string_view bytes);

// Fields as "name=value&..." in UTF-8, percent-encoded, and back. This is
// how decoded fields are kept, and the form of the CSV's `other` column.
std::string EncodeFields(const FormFields& fields);
FormFields DecodeFields(std::string_view encoded);

}  // namespace pollwick

#endif  // POLLWICK_COLLECTOR_SURVEY_FORM_BODY_H_
