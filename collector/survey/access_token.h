// The results token and the ids of responses: random, URL-safe, compared
// in constant time; and the results cookie, which stands for the token
// without holding it; and the form token that a page which deletes
// responses carries.
//
// The cookie is "SECONDS.SIGNATURE": the Unix time it ends, and the
// signature of that time keyed by the token (signature.h). Only a holder of
// the token can make one, a cookie that leaks opens the results for at most
// what is left of its 30 days, and a new token ends every cookie made with
// the old one.
#ifndef POLLWICK_COLLECTOR_SURVEY_ACCESS_TOKEN_H_
#define POLLWICK_COLLECTOR_SURVEY_ACCESS_TOKEN_H_

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

namespace pollwick {

// `bytes` as lower-case hex, two digits each.
std::string LowerHex(std::string_view bytes);

// `bytes` random bytes from the system, as lower-case hex. Throws
// std::system_error when the system has none to give.
std::string RandomHex(std::size_t bytes);

// A new token of 128 random bits.
std::string NewToken();

// 32 hex digits: 12 of the time in milliseconds since 1970, then 80 random
// bits. Such ids sort by when they were made, so a commit adds them at the
// end of a unique index on them instead of to a page anywhere in it:
// random ids made that index the largest part of each commit's writes.
std::string NewTimeOrderedId(std::chrono::system_clock::time_point now);

// Letters, digits and "-._~" only, so a token stands in an address as is.
bool IsUrlSafeToken(std::string_view token);

// True when both are equal; the time taken does not depend on where they
// differ.
bool SameToken(std::string_view given, std::string_view expected);

inline constexpr std::chrono::seconds kResultsCookieLifetime =
    std::chrono::days(30);

// A results cookie of `token` that ends at `expires` (whole seconds).
std::string ResultsCookie(std::string_view token,
                          std::chrono::system_clock::time_point expires);

// True when `value` is a results cookie of `token` that has not ended at
// `now`.
bool ValidResultsCookie(std::string_view value, std::string_view token,
                        std::chrono::system_clock::time_point now);

// The form token of one results session: what a form that deletes
// responses must post back. `session` is the results cookie the session
// came with (empty for one opened with the bearer token), so a page made
// for one browser is no good to another, and another site, which can make
// a browser post but cannot read our pages, has none to send.
std::string FormToken(std::string_view token, std::string_view session);

// True when `given` is the form token of `session` under `token`.
bool ValidFormToken(std::string_view given, std::string_view token,
                    std::string_view session);

}  // namespace pollwick

#endif  // POLLWICK_COLLECTOR_SURVEY_ACCESS_TOKEN_H_
