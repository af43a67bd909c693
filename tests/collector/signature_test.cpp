/*
 * Checks Signature against three HMAC-SHA256 vectors: a 20-byte key, a short text key and a
 * 131-byte key that must be hashed first. The results compare as text, so the digest comes back as
 * 64 lowercase hex digits.
 */
#include "collector/survey/signature.h"

#include <gtest/gtest.h>

#include <string>

namespace pollwick {
namespace {

// RFC 4231's test cases 1, 2 and 6 (a key longer than a block).
TEST(SignatureTest, IsHmacSha256) {
  const struct {
    std::string key, message;
    const char* signature;
  } kCases[] = {
      {std::string(20, '\x0b'), "Hi There",
       "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
      {"Jefe", "what do ya want for nothing?",
       "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
      {std::string(131, '\xaa'),
       "Test Using Larger Than Block-Size Key - Hash Key First",
       "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
  };
  for (const auto& test : kCases) {
    EXPECT_EQ(Signature(test.key, test.message), test.signature);
  }
}

}  // namespace
}  // namespace pollwick
