#include "collector/survey/form_body.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

namespace pollwick {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// What a browser sends for one value, and what must be stored.
TEST(PostedFormTest, DecodesValuesAsThePageMakesBrowsersSendThem) {
  const struct {
    const char* body;
    const char* value;
  } kCases[] = {
      {"v=plain", "plain"},
      {"v=a+b%2Bc", "a b+c"},
      {"v=Zo%EB", "Zo\xC3\xAB"},             // windows-1252 byte
      {"v=%80%9F", "\xE2\x82\xAC\xC5\xB8"},  // 1252 specials: euro, Y-umlaut
      {"v=%81", "\xC2\x81"},                 // undefined in 1252: stays C1
      {"v=%26%238364%3B", "\xE2\x82\xAC"},   // a reference for a character
      {"v=%26%2326085%3B%26%2326412%3B", "\xE6\x97\xA5\xE6\x9C\xAC"},
      {"v=%26%23128512%3B", "\xF0\x9F\x98\x80"},  // beyond the BMP
      {"v=l1%0D%0Al2", "l1\r\nl2"},               // a text area's CR LF
      {"v=%26%2365", "&#65"},                     // no ';': as typed
      {"v=%26%23%3B", "&#;"},
      {"v=%26%23x41%3B", "&#x41;"},          // hex is not what browsers send
      {"v=%26%230%3B", "&#0;"},              // no character 0
      {"v=%26%2355357%3B", "&#55357;"},      // a lone surrogate names none
      {"v=%26%231114112%3B", "&#1114112;"},  // past Unicode
      {"v=%26amp%3B", "&amp;"},
      {"v=", ""},
      {"v", ""},
      {"v=a=b", "a=b"},
  };
  for (const auto& test : kCases) {
    const PostedForm form = DecodePostedForm(test.body);
    EXPECT_EQ(form.error, FormError::kNone) << test.body;
    EXPECT_THAT(form.fields, ElementsAre(FormField{"v", test.value}))
        << test.body;
  }
}

TEST(PostedFormTest, KeepsEveryFieldInOrderUnderItsDecodedName) {
  const PostedForm form = DecodePostedForm(
      "UserName=Zo%EB&&3%29+a%29=on&3%29+a%29=on&00%3A00%3A00%7C01-01-2026="
      "FINISHED&");
  EXPECT_EQ(form.error, FormError::kNone);
  EXPECT_THAT(form.fields,
              ElementsAre(FormField{"UserName", "Zo\xC3\xAB"},
                          FormField{"3) a)", "on"}, FormField{"3) a)", "on"},
                          FormField{"00:00:00|01-01-2026", "FINISHED"}));
  EXPECT_THAT(DecodePostedForm("").fields, IsEmpty());
}

// The field limit is held at 1000 and 1001 by the collector's test.
TEST(PostedFormTest, RefusesBrokenEncodingWhole) {
  for (const char* body :
       {"a=%ZZ", "a=1&b=%4", "a=%", "%G1=x", "a=%00", "a%00=1"}) {
    const PostedForm form = DecodePostedForm(body);
    EXPECT_EQ(form.error, FormError::kBrokenEncoding) << body;
    EXPECT_THAT(form.fields, IsEmpty()) << body;
  }
}

TEST(StoredFieldsTest, EncodeAndDecodeGiveBackEveryByte) {
  const FormFields fields = {{"3) a)", "on"},
                             {"a&b=c", "x+y %25 \r\n"},
                             {"", "\xE6\x97\xA5"},
                             {"empty", ""}};
  const std::string encoded = EncodeFields(fields);
  EXPECT_EQ(encoded.find_first_of(" \r\n+"), std::string::npos) << encoded;
  EXPECT_EQ(DecodeFields(encoded), fields);
  EXPECT_EQ(*PercentDecode("a+b"), "a+b");
  EXPECT_FALSE(PercentDecode("%2"));
}

}  // namespace
}  // namespace pollwick
