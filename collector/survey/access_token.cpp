/*
 * Makes and checks the random and signed strings that guard access. The functions chain: RandomHex
 * fills bytes from getrandom and LowerHex encodes them, and NewToken and NewTimeOrderedId build on
 * that. ResultsCookie and FormToken sign a message, each with its own prefix, using the token as
 * key. The Valid* checks rebuild the expected signature from the input and compare it with
 * SameToken.
 */
#include "collector/survey/access_token.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdint>
#include <system_error>

#include "collector/survey/signature.h"
#include "generator/whole_number.h"

namespace pollwick {
namespace {

// What the cookie's signature covers: its end, behind a purpose of its own.
std::string CookieMessage(std::string_view seconds) {
  return "pollwick results until " + std::string(seconds);
}

// The two messages have different prefixes, so a cookie's signature can never pass as a form
// token, and a form token can never pass as a cookie's signature.
std::string FormMessage(std::string_view session) {
  return "pollwick delete form of session " + std::string(session);
}

}  // namespace

std::string LowerHex(std::string_view bytes) {
  constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(2 * bytes.size());
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    // The high half of each byte comes first: byte 0xA5 gives "a5".
    hex += kHex[byte >> 4];
    hex += kHex[byte & 15];
  }
  return hex;
}

std::string RandomHex(std::size_t bytes) {
  std::string random(bytes, '\0');
  std::size_t filled = 0;
  // getrandom may fill fewer bytes than asked, or be interrupted by a signal, so the loop runs
  // until every byte is filled.
  while (filled < bytes) {
    const ssize_t got = getrandom(random.data() + filled, bytes - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw std::system_error(errno, std::generic_category(), "getrandom");
    }
    filled += static_cast<std::size_t>(got);
  }
  return LowerHex(random);
}

// 16 bytes give 32 hex digits.
std::string NewToken() { return RandomHex(16); }

std::string NewTimeOrderedId(std::chrono::system_clock::time_point now) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      now.time_since_epoch())
                      .count();
  constexpr char kHex[] = "0123456789abcdef";
  std::string id(12, '0');
  auto left = static_cast<std::uint64_t>(ms);
  // Digits are written right to left, one hex digit per step. A time of 255 ms gives
  // "0000000000ff". The 12 digits hold 48 bits of milliseconds, and 10 random bytes add 20 more
  // digits, for 32 in all.
  for (int digit = 11; digit >= 0; --digit, left >>= 4) {
    id[digit] = kHex[left & 15];
  }
  return id + RandomHex(10);
}

bool IsUrlSafeToken(std::string_view token) {
  if (token.empty()) return false;
  for (const char c : token) {
    const bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                      (c >= '0' && c <= '9') || c == '-' || c == '.' ||
                      c == '_' || c == '~';
    if (!safe) return false;
  }
  return true;
}

bool SameToken(std::string_view given, std::string_view expected) {
  // Every byte of `expected` is compared, whatever `given` holds.
  unsigned difference = given.size() == expected.size() ? 0 : 1;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const char theirs = i < given.size() ? given[i] : '\0';
    difference |= static_cast<unsigned char>(theirs ^ expected[i]);
  }
  // An empty expected value never matches, not even an empty `given`.
  return difference == 0 && !expected.empty();
}

std::string ResultsCookie(std::string_view token,
                          std::chrono::system_clock::time_point expires) {
  const std::string seconds = std::to_string(
      std::chrono::floor<std::chrono::seconds>(expires.time_since_epoch())
          .count());
  return seconds + "." + Signature(token, CookieMessage(seconds));
}

bool ValidResultsCookie(std::string_view value, std::string_view token,
                        std::chrono::system_clock::time_point now) {
  const std::size_t dot = value.find('.');
  // The cookie is split at its first dot. A leading dot would leave no seconds, so it is rejected.
  if (dot == std::string_view::npos || dot == 0) return false;
  const std::string_view seconds = value.substr(0, dot);
  const auto end = ParseNumber<std::int64_t>(seconds);
  if (!end) return false;
  // The signature covers the seconds text exactly as sent, so "0123" and "123" each need a
  // signature of their own.
  if (!SameToken(value.substr(dot + 1),
                 Signature(token, CookieMessage(seconds)))) {
    return false;
  }
  // In seconds, where no end of an int64 can overflow.
  return *end > std::chrono::floor<std::chrono::seconds>(now.time_since_epoch())
                    .count();
}

// For an empty `session`, the form token is still bound to the token.
std::string FormToken(std::string_view token, std::string_view session) {
  return Signature(token, FormMessage(session));
}

bool ValidFormToken(std::string_view given, std::string_view token,
                    std::string_view session) {
  return SameToken(given, FormToken(token, session));
}

}  // namespace pollwick
