// Form keys and respondent cookies: what one page load signed reads back,
// and nothing else does.
#include "collector/survey/form_key.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pollwick {
namespace {

constexpr std::string_view kSecret = "secret of the store";
constexpr std::string_view kPage = "My Survey.htm";

// The key is signed for one page under one secret, and this test changes one thing at a time to
// check that nothing else reads it back.
TEST(FormKeyTest, ReadsBackOnlyWhatWasSignedForThePage) {
  const FormKey key = NewFormKey(
      "0123456789abcdef", std::chrono::system_clock::from_time_t(1796000000));
  const std::string text = SignFormKey(kSecret, kPage, key);
  // ASSERT rather than EXPECT, because if the untouched key fails to read back, the refusals below
  // would prove nothing.
  ASSERT_EQ(ReadFormKey(kSecret, kPage, text), key);

  // Every part changed in turn, and keys of other shapes.
  const std::size_t last = text.rfind('.');
  std::string flipped_signature = text;
  // Swapping '0' and '1' (and turning anything else into '0') always gives a different character,
  // so exactly one byte of the signature changes.
  flipped_signature[last + 1] = flipped_signature[last + 1] == '0' ? '1' : '0';
  std::string other_load = text;
  other_load[0] = other_load[0] == '0' ? '1' : '0';
  std::string other_version = text;
  // Index 33 is the first character after the 32-character load id and its dot, which is where the
  // version starts.
  other_version[33] = other_version[33] == '0' ? '1' : '0';
  // The time is changed but the old signature is kept, so only the signature check can refuse this
  // key.
  const std::string other_time =
      key.load_id + "." + key.version + ".1796000001" + text.substr(last);
  struct Case {
    std::string what;
    std::string_view secret, page;
    std::string text;
  };
  const std::vector<Case> refused = {
      {"another secret", "other secret", kPage, text},
      {"another page", kSecret, "Other.htm", text},
      {"a changed signature", kSecret, kPage, flipped_signature},
      {"a changed load", kSecret, kPage, other_load},
      {"a changed version", kSecret, kPage, other_version},
      {"a changed time", kSecret, kPage, other_time},
      {"empty", kSecret, kPage, ""},
      {"no signature", kSecret, kPage, text.substr(0, last)},
      {"a short signature", kSecret, kPage, text.substr(0, text.size() - 1)},
      {"an upper-case signature", kSecret, kPage,
       text.substr(0, last + 1) + "ABCDEF" + text.substr(last + 7)},
      // Signed for the other purpose, in the very shape of a key.
      {"a respondent cookie", kSecret, kPage,
       SignRespondentCookie(kSecret, kPage,
                            {key.load_id + "." + key.version, key.issued})},
      {"a load of 31 digits", kSecret, kPage,
       SignFormKey(kSecret, kPage, {key.load_id.substr(1), key.version, 1})},
      {"an upper-case load", kSecret, kPage,
       SignFormKey(kSecret, kPage,
                   {"0123456789ABCDEF0123456789abcdef", key.version, 1})},
      {"a version of 17 digits", kSecret, kPage,
       SignFormKey(kSecret, kPage, {key.load_id, key.version + "0", 1})},
      {"a negative time", kSecret, kPage,
       SignFormKey(kSecret, kPage, {key.load_id, key.version, -1})},
      {"an extra part", kSecret, kPage,
       SignFormKey(kSecret, kPage, {key.load_id + ".0", key.version, 1})},
  };
  for (const Case& test : refused) {
    EXPECT_EQ(ReadFormKey(test.secret, test.page, test.text), std::nullopt)
        << test.what;
  }
}

// Cookies round-trip both with a 32-character id and with an empty one.
TEST(FormKeyTest, RespondentCookiesReadBackOnlyForTheirPage) {
  const RespondentCookie named{"0123456789abcdef0123456789abcdef", 1796000000};
  const RespondentCookie keyless{"", 1796000000};
  for (const RespondentCookie& cookie : {named, keyless}) {
    const std::string value = SignRespondentCookie(kSecret, kPage, cookie);
    EXPECT_EQ(ReadRespondentCookie(kSecret, kPage, value), cookie) << value;
    EXPECT_EQ(ReadRespondentCookie(kSecret, "Other.htm", value), std::nullopt);
    EXPECT_EQ(ReadRespondentCookie("other", kPage, value), std::nullopt);
  }
  // The bare "1" that older versions set, and a form key, name nothing.
  for (const std::string& value :
       {std::string("1"), std::string(),
        SignFormKey(kSecret, kPage, {named.load_id, "0123456789abcdef", 1}),
        SignRespondentCookie(kSecret, kPage, {"ABC", 1})}) {
    EXPECT_EQ(ReadRespondentCookie(kSecret, kPage, value), std::nullopt)
        << value;
  }
  // A cookie name holds neither blank nor anything but the page's hash.
  EXPECT_EQ(RespondentCookieName("My Survey.htm").find(' '), std::string::npos);
  // Different pages give different names, so one page's cookie never answers for another.
  EXPECT_NE(RespondentCookieName("a.htm"), RespondentCookieName("b.htm"));
}

}  // namespace
}  // namespace pollwick
