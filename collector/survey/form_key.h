// What ties a post to the page load it came from, and a browser to the
// response it stored.
//
// Each GET of a rendered page carries a form key in a hidden field:
//
//   LOAD.VERSION.ISSUED.SIGNATURE
//
// LOAD is 128 random bits (32 hex digits) made for this load; VERSION the
// version of the page it was made from (16 hex digits); ISSUED the Unix
// time it was made; SIGNATURE the first 32 hex digits of the HMAC of all
// three and the page's name under the form secret, which the database
// keeps, so that every process behind a balancer signs and checks alike.
// A key is never a reason to refuse a post: one that fails the check only
// makes its post keyless.
//
// The respondent cookie, one per page, names the response this browser
// stored there, by its load, and when:
//
//   LOAD.ANSWERED.SIGNATURE
//
// It carries no secret of its own: the address of the change form holds
// nothing, and only a browser holding the cookie opens its own answers.
#ifndef POLLWICK_COLLECTOR_SURVEY_FORM_KEY_H_
#define POLLWICK_COLLECTOR_SURVEY_FORM_KEY_H_

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pollwick {

struct FormKey {
  std::string load_id;  // 32 lower-case hex digits
  std::string version;  // 16 lower-case hex digits
  std::int64_t issued = 0;
  bool operator==(const FormKey&) const = default;
};

// A key for a new load of `version`, made `now`. Its load id is time
// ordered (NewTimeOrderedId), as the store's index on load ids wants.
// Throws std::system_error when the system has no random bytes to give.
FormKey NewFormKey(std::string version,
                   std::chrono::system_clock::time_point now);

// `key` as the hidden field holds it, for page `page` (its file name).
std::string SignFormKey(std::string_view secret, std::string_view page,
                        const FormKey& key);

// The key `text` holds when it was signed for `page` under `secret`.
std::optional<FormKey> ReadFormKey(std::string_view secret,
                                   std::string_view page,
                                   std::string_view text);

// The name of page `page`'s respondent cookie: a cookie's name may hold no
// blank, and a page's name may.
std::string RespondentCookieName(std::string_view page);

struct RespondentCookie {
  // The load whose response this browser stored; empty when the post that
  // set the cookie carried no key (the cookie then only says "answered").
  std::string load_id;
  std::int64_t answered = 0;  // Unix time of the latest answers
  bool operator==(const RespondentCookie&) const = default;
};

std::string SignRespondentCookie(std::string_view secret, std::string_view page,
                                 const RespondentCookie& cookie);

// The cookie `value` holds when it was signed for `page` under `secret`.
std::optional<RespondentCookie> ReadRespondentCookie(std::string_view secret,
                                                     std::string_view page,
                                                     std::string_view value);

}  // namespace pollwick

#endif  // POLLWICK_COLLECTOR_SURVEY_FORM_KEY_H_
