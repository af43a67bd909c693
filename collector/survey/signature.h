// Signatures that prove a text was made by whoever holds a key: HMAC-SHA256
// (RFC 2104), computed by GnuTLS. The results cookie is signed with the
// results token; anything else signed with it must start its text with a
// purpose of its own, so that no signature passes for another kind.
#ifndef POLLWICK_COLLECTOR_SURVEY_SIGNATURE_H_
#define POLLWICK_COLLECTOR_SURVEY_SIGNATURE_H_

#include <string>
#include <string_view>

namespace pollwick {

// HMAC-SHA256 of `message` keyed by `key`, as 64 lower-case hex digits.
// Throws std::runtime_error when GnuTLS cannot compute it.
std::string Signature(std::string_view key, std::string_view message);

}  // namespace pollwick

#endif  // POLLWICK_COLLECTOR_SURVEY_SIGNATURE_H_
