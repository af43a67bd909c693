/*
 * Decides whether a string is an http or https address with a non-empty host: it first refuses any
 * byte at or below space and DEL, then lets libcurl's URL parser split out the scheme and host.
 */
#include "collector/survey/web_address.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstring>

namespace pollwick {

bool IsWebAddress(const std::string& url) {
  // A NUL would end the text early; libcurl would take a blank as typed.
  if (std::any_of(url.begin(), url.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte <= 0x20 || byte == 0x7f;
      })) {
    return false;
  }
  CURLU* parsed = curl_url();
  char* scheme = nullptr;
  char* host = nullptr;
  // The chain stops at the first failing step, so strcmp and the host check only ever see strings
  // that libcurl returned.
  const bool web =
      parsed &&
      curl_url_set(parsed, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
      curl_url_get(parsed, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
      curl_url_get(parsed, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
      (std::strcmp(scheme, "http") == 0 || std::strcmp(scheme, "https") == 0) &&
      *host != '\0';
  // These run on every path, so the handle and any returned strings are released even when parsing
  // failed.
  curl_free(scheme);
  curl_free(host);
  curl_url_cleanup(parsed);
  return web;
}

}  // namespace pollwick
