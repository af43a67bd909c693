// Any bytes as a posted form, as a served page and as a form key: decoding
// must give valid UTF-8 without NULs that survives being kept and read
// back, and reading a page, counting a response against it, rendering it
// filled with the form, quoting its cells and reading a key must hold up.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "collector/results/web_text.h"
#include "collector/store/tallies.h"
#include "collector/survey/form_body.h"
#include "collector/survey/form_key.h"
#include "collector/survey/page_structure.h"
#include "collector/survey/respondent_page.h"

namespace pollwick {
namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

bool IsUtf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto byte = static_cast<unsigned char>(text[i]);
    const std::size_t length = byte < 0x80   ? 1
                               : byte < 0xC2 ? 0
                               : byte < 0xE0 ? 2
                               : byte < 0xF0 ? 3
                               : byte < 0xF5 ? 4
                                             : 0;
    if (length == 0 || i + length > text.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) {
        return false;
      }
    }
    i += length;
  }
  return true;
}

bool IsAscii(std::string_view text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// A CSV cell that is quoted holds its text whole; one that is not holds
// no separator.
void CheckCell(std::string_view text) {
  std::string cell;
  AppendCsvCell(cell, text);
  if (!cell.empty() && cell.front() == '"') {
    Check(cell.size() >= 2 && cell.back() == '"');
  } else {
    Check(cell.find_first_of(",\"\r\n") == std::string::npos);
  }
}

}  // namespace
}  // namespace pollwick

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  using namespace pollwick;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  const PostedForm form = DecodePostedForm(bytes);
  for (const FormField& field : form.fields) {
    Check(IsUtf8(field.name) && IsUtf8(field.value));
    Check(field.name.find('\0') == std::string::npos);
    Check(field.value.find('\0') == std::string::npos);
    CheckCell(field.value);
  }
  Check(DecodeFields(EncodeFields(form.fields)) == form.fields);
  // Read as UTF-8 the same bytes give UTF-8 too, and a Content-Type of any
  // bytes is read without fault.
  for (const FormField& field :
       DecodePostedForm(bytes, FormCharset::kUtf8).fields) {
    Check(IsUtf8(field.name) && IsUtf8(field.value));
  }
  (void)FormCharsetOf(bytes);

  const PageStructure page = ReadPageStructure(bytes);
  Check(IsUtf8(page.title));
  for (const PageQuestion& question : page.questions) {
    Check(IsUtf8(question.number) && IsUtf8(question.text));
    for (const PageChoice& choice : question.choices) {
      Check(IsUtf8(choice.field) && IsUtf8(choice.label));
      Check(page.RoleOf(choice.field) != FieldRole::kOther);
    }
  }
  // What the rendering adds, posted text included, is ASCII: a page of
  // ASCII bytes stays ASCII.
  std::vector<std::string> numbers;
  for (const PageQuestion& question : page.questions) {
    numbers.push_back(question.number);
  }
  const std::string rendered =
      RenderRespondentPage(bytes, {.required = numbers,
                                   .filled = &form.fields,
                                   .missing = numbers,
                                   .nothing_answered = true})
          .With("key");
  if (IsAscii(bytes)) Check(IsAscii(rendered));

  // A key or cookie of any bytes is read without fault, and one that reads
  // is what was signed.
  constexpr std::string_view kSecret = "fuzz";
  if (const auto key = ReadFormKey(kSecret, "p.htm", bytes)) {
    Check(SignFormKey(kSecret, "p.htm", *key) == bytes);
  }
  if (const auto cookie = ReadRespondentCookie(kSecret, "p.htm", bytes)) {
    Check(SignRespondentCookie(kSecret, "p.htm", *cookie) == bytes);
  }

  NewResponse response;
  response.fields = form.fields;
  DescribeResponse(page, response);
  for (const auto& [key, count] : response.tallies) Check(count > 0);
  return 0;
}
