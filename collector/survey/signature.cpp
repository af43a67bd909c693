/*
 * Computes an HMAC-SHA256 with GnuTLS's one-shot call and returns it hex-encoded, turning a GnuTLS
 * failure into an exception that carries its message.
 */
#include "collector/survey/signature.h"

#include <gnutls/crypto.h>
#include <gnutls/gnutls.h>

#include <stdexcept>

#include "collector/survey/access_token.h"

namespace pollwick {

std::string Signature(std::string_view key, std::string_view message) {
  // 32 bytes is the SHA-256 output length, which gives 64 hex digits.
  char digest[32];
  const int failed = gnutls_hmac_fast(GNUTLS_MAC_SHA256, key.data(), key.size(),
                                      message.data(), message.size(), digest);
  if (failed < 0) {
    throw std::runtime_error(std::string("cannot sign: ") +
                             gnutls_strerror(failed));
  }
  return LowerHex(std::string_view(digest, sizeof digest));
}

}  // namespace pollwick
