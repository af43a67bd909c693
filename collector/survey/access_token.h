// The results token and the ids of responses: random, URL-safe, compared
// in constant time.
#ifndef POLLWICK_COLLECTOR_SURVEY_ACCESS_TOKEN_H_
#define POLLWICK_COLLECTOR_SURVEY_ACCESS_TOKEN_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace pollwick {

// `bytes` random bytes from the system, as lower-case hex. Throws
// std::system_error when the system has none to give.
std::string RandomHex(std::size_t bytes);

// A new token of 128 random bits.
std::string NewToken();

// Letters, digits and "-._~" only, so a token stands in an address as is.
bool IsUrlSafeToken(std::string_view token);

// True when both are equal; the time taken does not depend on where they
// differ.
bool SameToken(std::string_view given, std::string_view expected);

}  // namespace pollwick

#endif  // POLLWICK_COLLECTOR_SURVEY_ACCESS_TOKEN_H_
