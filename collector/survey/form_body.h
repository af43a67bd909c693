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

// Decodes a posted body: '+' is a blank, %XX a byte, and the bytes are
// windows-1252 with "&#N;" references (see browser_text.h). A '%' without
// two hex digits after it, a NUL, or more than `max_fields` fields, is an
// error.
PostedForm DecodePostedForm(std::string_view body,
                            std::size_t max_fields = kMaxFormFields);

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
