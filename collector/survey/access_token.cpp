#include "collector/survey/access_token.h"

#include <sys/random.h>

#include <cerrno>
#include <system_error>
#include <vector>

namespace pollwick {

std::string RandomHex(std::size_t bytes) {
  std::vector<unsigned char> random(bytes);
  std::size_t filled = 0;
  while (filled < bytes) {
    const ssize_t got = getrandom(random.data() + filled, bytes - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw std::system_error(errno, std::generic_category(), "getrandom");
    }
    filled += static_cast<std::size_t>(got);
  }
  constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  for (const unsigned char byte : random) {
    hex += kHex[byte >> 4];
    hex += kHex[byte & 15];
  }
  return hex;
}

std::string NewToken() { return RandomHex(16); }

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
  return difference == 0 && !expected.empty();
}

}  // namespace pollwick
