#include "collector/survey/form_key.h"

#include <array>
#include <cstddef>

#include "collector/survey/access_token.h"
#include "collector/survey/signature.h"
#include "generator/whole_number.h"

namespace pollwick {
namespace {

constexpr std::size_t kLoadDigits = 32;
constexpr std::size_t kVersionDigits = 16;
// 128 bits of the HMAC: as hard to guess as the load itself.
constexpr std::size_t kSignatureDigits = 32;

bool IsLowerHex(std::string_view text, std::size_t digits) {
  if (text.size() != digits) return false;
  for (const char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// Each kind of text starts its message with its own purpose, so that no
// signature passes for another kind, nor for another page.
std::string Sign(std::string_view secret, std::string_view purpose,
                 std::string_view page, std::string_view text) {
  std::string message(purpose);
  message += '\0';
  message += page;
  message += '\0';
  message += text;
  return Signature(secret, message).substr(0, kSignatureDigits);
}

// `text` cut at its dots into exactly N parts.
template <std::size_t N>
std::optional<std::array<std::string_view, N>> Parts(std::string_view text) {
  std::array<std::string_view, N> parts;
  for (std::size_t i = 0; i < N; ++i) {
    const std::size_t dot = text.find('.');
    if ((dot == std::string_view::npos) != (i == N - 1)) return std::nullopt;
    parts[i] = text.substr(0, dot);
    text.remove_prefix(i == N - 1 ? text.size() : dot + 1);
  }
  return parts;
}

// The signed part of `text` (all before its last dot), when the signature
// after the dot is its own.
std::optional<std::string_view> Signed(std::string_view secret,
                                       std::string_view purpose,
                                       std::string_view page,
                                       std::string_view text) {
  const std::size_t dot = text.rfind('.');
  if (dot == std::string_view::npos) return std::nullopt;
  const std::string_view body = text.substr(0, dot);
  const std::string_view given = text.substr(dot + 1);
  if (!IsLowerHex(given, kSignatureDigits) ||
      !SameToken(given, Sign(secret, purpose, page, body))) {
    return std::nullopt;
  }
  return body;
}

constexpr std::string_view kKeyPurpose = "form key";
constexpr std::string_view kCookiePurpose = "respondent cookie";

}  // namespace

FormKey NewFormKey(std::string version,
                   std::chrono::system_clock::time_point now) {
  return {NewTimeOrderedId(now), std::move(version),
          std::chrono::system_clock::to_time_t(now)};
}

std::string SignFormKey(std::string_view secret, std::string_view page,
                        const FormKey& key) {
  const std::string body =
      key.load_id + "." + key.version + "." + std::to_string(key.issued);
  return body + "." + Sign(secret, kKeyPurpose, page, body);
}

std::optional<FormKey> ReadFormKey(std::string_view secret,
                                   std::string_view page,
                                   std::string_view text) {
  const auto body = Signed(secret, kKeyPurpose, page, text);
  if (!body) return std::nullopt;
  const auto parts = Parts<3>(*body);
  if (!parts || !IsLowerHex((*parts)[0], kLoadDigits) ||
      !IsLowerHex((*parts)[1], kVersionDigits)) {
    return std::nullopt;
  }
  const auto issued = ParseNumber<std::int64_t>((*parts)[2]);
  if (!issued) return std::nullopt;
  return FormKey{std::string((*parts)[0]), std::string((*parts)[1]), *issued};
}

std::string RespondentCookieName(std::string_view page) {
  // The name the "answered" cookie has always had, so that a browser that
  // answered before still counts as having answered.
  return "pollwick_answered_" + Signature("answered page", page).substr(0, 16);
}

std::string SignRespondentCookie(std::string_view secret, std::string_view page,
                                 const RespondentCookie& cookie) {
  const std::string body =
      cookie.load_id + "." + std::to_string(cookie.answered);
  return body + "." + Sign(secret, kCookiePurpose, page, body);
}

std::optional<RespondentCookie> ReadRespondentCookie(std::string_view secret,
                                                     std::string_view page,
                                                     std::string_view value) {
  const auto body = Signed(secret, kCookiePurpose, page, value);
  if (!body) return std::nullopt;
  const auto parts = Parts<2>(*body);
  if (!parts ||
      (!(*parts)[0].empty() && !IsLowerHex((*parts)[0], kLoadDigits))) {
    return std::nullopt;
  }
  const auto answered = ParseNumber<std::int64_t>((*parts)[1]);
  if (!answered) return std::nullopt;
  return RespondentCookie{std::string((*parts)[0]), *answered};
}

}  // namespace pollwick
