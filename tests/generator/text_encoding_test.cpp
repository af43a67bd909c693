/*
 * Tests the text conversion. AppendLatin1 writes UTF-8 as Latin-1 bytes, writes code points above
 * 0xFF as decimal references, and writes each invalid byte as &#65533;. AppendLatin1Attribute does
 * the same and also escapes the quote. The decoder, the encoder, the character counters,
 * WholeCharsPrefix and ToValidUtf8 must agree on where characters start, including in bytes that
 * are not UTF-8. SlowLatin1 converts one character at a time and checks the fast paths against it
 * at every offset.
 */
#include "generator/text_encoding.h"

#include <gtest/gtest.h>

#include <string>

namespace pollwick {
namespace {

struct EncodingCase {
  const char* name;
  std::string utf8;
  std::string text;       // AppendLatin1
  std::string attribute;  // AppendLatin1Attribute
};

TEST(TextEncodingTest, WritesLatin1AndReferencesTheRest) {
  // An encoded surrogate is one three-byte replacement, but an overlong form or a code past
  // U+10FFFF gives one replacement per byte. NUL and control characters pass through unchanged.
  const EncodingCase cases[] = {
      {"ascii stays", "Hello <b>&</b>", "Hello <b>&</b>", "Hello <b>&</b>"},
      {"quote only in attributes", R"(say "hi")", R"(say "hi")",
       "say &quot;hi&quot;"},
      {"latin-1 becomes one byte", "B\xC3\xA4r \xC3\xBF", "B\xE4r \xFF",
       "B\xE4r \xFF"},
      {"euro sign", "5 \xE2\x82\xAC", "5 &#8364;", "5 &#8364;"},
      {"four-byte character", "\xF0\x9F\x98\x80!", "&#128512;!", "&#128512;!"},
      {"lone surrogate is one replacement", "a\xED\xA0\x80z", "a&#65533;z",
       "a&#65533;z"},
      {"stray bytes each replaced", "\xFF\x80", "&#65533;&#65533;",
       "&#65533;&#65533;"},
      {"overlong form is not a slash", "\xC0\xAF", "&#65533;&#65533;",
       "&#65533;&#65533;"},
      {"cut-off sequence", "x\xE2\x82", "x&#65533;&#65533;",
       "x&#65533;&#65533;"},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80",
       "&#65533;&#65533;&#65533;&#65533;", "&#65533;&#65533;&#65533;&#65533;"},
      {"typed replacement character", "\xEF\xBF\xBD", "&#65533;", "&#65533;"},
      {"nul and controls stay", std::string("a\0\t\r\n", 5),
       std::string("a\0\t\r\n", 5), std::string("a\0\t\r\n", 5)},
  };
  for (const EncodingCase& c : cases) {
    std::string text = "^", attribute = "^";
    AppendLatin1(text, c.utf8);
    AppendLatin1Attribute(attribute, c.utf8);
    EXPECT_EQ(text, "^" + c.text) << c.name;
    EXPECT_EQ(attribute, "^" + c.attribute) << c.name;
  }
}

// Returns the byte offset of the count-th character and stores how many characters were passed.
// Count 5 gives offset 6 because "ä" is two bytes. A count past the end stops at the 11 bytes,
// which hold 10 characters.
TEST(TextEncodingTest, CharOffsetCountsCharactersNotBytes) {
  const std::string line =
      "[r] \xC3\xA4"
      "b) Ja";  // "[r] äb) Ja"
  struct {
    std::size_t count, offset, counted;
  } cases[] = {{0, 0, 0}, {3, 3, 3},    {4, 4, 4},    {5, 6, 5},
               {6, 7, 6}, {10, 11, 10}, {11, 11, 10}, {99, 11, 10}};
  for (const auto& c : cases) {
    std::size_t counted = 0;
    EXPECT_EQ(CharOffset(line, c.count, &counted), c.offset) << c.count;
    EXPECT_EQ(counted, c.counted) << c.count;
  }
}

// The cut-off "\xE2\x82" is two characters, one per byte, so three characters end at byte 5 and
// the text holds 4 characters: €, E2, 82 and a.
TEST(TextEncodingTest, DecodesEachInvalidByteAsOneCharacter) {
  // The reader and the writer must agree on where characters start, also
  // in text that is not UTF-8.
  const std::string text =
      "\xE2\x82\xAC\xE2\x82"
      "a";
  EXPECT_EQ(DecodeUtf8(text, 0).code, 0x20ACu);
  EXPECT_EQ(DecodeUtf8(text, 0).length, 3u);
  EXPECT_EQ(DecodeUtf8(text, 3).code, kReplacementCharacter);
  EXPECT_EQ(DecodeUtf8(text, 3).length, 1u);
  EXPECT_EQ(CharOffset(text, 3), 5u);
  EXPECT_EQ(CharCount(text), 4u);
}

// Each length's first and last code point, written and read back.
TEST(TextEncodingTest, EncodesEachLengthsEdgesAndReadsThemBack) {
  const struct {
    char32_t code;
    std::string_view utf8;
  } cases[] = {
      {0x00, std::string_view("\0", 1)},
      {0x7F, "\x7F"},
      {0x80, "\xC2\x80"},
      {0x7FF, "\xDF\xBF"},
      {0x800, "\xE0\xA0\x80"},
      {0xFFFF, "\xEF\xBF\xBF"},
      {0x10000, "\xF0\x90\x80\x80"},
      {0x10FFFF, "\xF4\x8F\xBF\xBF"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<unsigned>(c.code));
    // kMaxUtf8Length bytes are enough for any code point, and EncodeUtf8 returns how many of them
    // it used.
    char bytes[kMaxUtf8Length];
    EXPECT_EQ(std::string_view(bytes, EncodeUtf8(bytes, c.code)), c.utf8);
    std::string appended = "x";
    AppendUtf8(appended, c.code);
    EXPECT_EQ(appended, "x" + std::string(c.utf8));
    EXPECT_EQ(DecodeUtf8(c.utf8, 0).code, c.code);
    EXPECT_EQ(DecodeUtf8(c.utf8, 0).length, c.utf8.size());
  }
}

// One character at a time, the plain way: the fast paths must agree with it
// wherever the special bytes fall in the eight-byte words.
std::string SlowLatin1(std::string_view text, bool attribute) {
  std::string out;
  for (std::size_t pos = 0; pos < text.size();) {
    const DecodedChar c = DecodeUtf8(text, pos);
    pos += c.length;
    if (attribute && c.code == '"') {
      out += "&quot;";
    } else if (c.code <= 0xFF) {
      out += static_cast<char>(c.code);
    } else {
      // A decoded surrogate is written as U+FFFD, the same as an invalid byte.
      const bool valid = c.code < 0xD800 || c.code > 0xDFFF;
      out += "&#" + std::to_string(valid ? c.code : 0xFFFD) + ";";
    }
  }
  return out;
}

// Short texts, whole words of eight and the last eight again: every length
// and every place of a character that needs care.
TEST(TextEncodingTest, FastPathsAgreeAtEveryOffset) {
  // Placing each special after 0 to 19 letters and before 0 to 11 letters moves it across every
  // position in the eight-byte words, both in short texts and at the end of longer ones. The empty
  // special checks plain ASCII runs.
  const std::string specials[] = {"\"",
                                  "\xC3\xA9",
                                  "\xE2\x82\xAC",
                                  "\xFF",
                                  "\xC3",
                                  "\xF0\x9F\x98\x80",
                                  "\x7F",
                                  "\xCE\xB1",
                                  "\xED\xA0\x80",
                                  "\xE0\x80\x80",
                                  "\xC5",
                                  "\xF4\x8F\xBF\xBF",
                                  ""};
  for (const std::string& special : specials) {
    for (std::size_t at = 0; at < 20; ++at) {
      for (std::size_t after = 0; after < 12; ++after) {
        const std::string text =
            std::string(at, 'a') + special + std::string(after, 'b');
        std::string text_out, attribute_out;
        AppendLatin1(text_out, text);
        AppendLatin1Attribute(attribute_out, text);
        EXPECT_EQ(text_out, SlowLatin1(text, false)) << at << " " << after;
        EXPECT_EQ(attribute_out, SlowLatin1(text, true)) << at << " " << after;
      }
    }
  }
}

// The limit is in bytes, and a character that would cross it is left out, so "ab€" with limit 4
// keeps 2 bytes. An invalid byte counts as a character of its own.
TEST(TextEncodingTest, WholeCharsPrefixNeverSplitsACharacter) {
  const std::string euro = "\xE2\x82\xAC";
  const struct {
    std::string text;
    std::size_t limit, length;
  } cases[] = {
      {"abcdef", 4, 4},         {"abc", 4, 3},
      {"ab" + euro, 4, 2},      {"abc" + euro, 4, 3},
      {"a" + euro + "b", 4, 4}, {"\x80\x80\x80\x80\x80", 4, 4},
      {euro + euro, 4, 3},      {"\xF0\x9F\x98\x80z", 3, 3},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WholeCharsPrefix(c.text, c.limit).size(), c.length) << c.text;
  }
}

// Text from outside (a header, a body declared UTF-8) may be any bytes; what
// comes out is valid UTF-8 that keeps every well-formed character.
TEST(TextEncodingTest, ToValidUtf8ReplacesOnlyWhatIsNotUtf8) {
  // Each byte that the decoder rejects becomes EF BF BD, so the output counts the same characters
  // that the Latin-1 writer does.
  const std::string fffd = "\xEF\xBF\xBD";
  const struct {
    std::string bytes, valid;
  } cases[] = {
      {"Mozilla/5.0", "Mozilla/5.0"},
      {"Zo\xC3\xAB \xE2\x82\xAC \xF0\x9F\x98\x80",
       "Zo\xC3\xAB \xE2\x82\xAC \xF0\x9F\x98\x80"},
      {"Mozilla\xFF", "Mozilla" + fffd},
      {"Zo\xEB!", "Zo" + fffd + "!"},
      {"end\xC3", "end" + fffd},
      {"\xC0\xAF", fffd + fffd},
      {"\xED\xA0\x80x", fffd + "x"},
      {"\xF4\x90\x80\x80", fffd + fffd + fffd + fffd},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ToValidUtf8(c.bytes), c.valid) << c.bytes;
  }
}

}  // namespace
}  // namespace pollwick
