// Addresses that our program hands on: where notices are posted, and the
// public address of the surveys.
#ifndef POLLWICK_COLLECTOR_SURVEY_WEB_ADDRESS_H_
#define POLLWICK_COLLECTOR_SURVEY_WEB_ADDRESS_H_

#include <string>

namespace pollwick {

// Whether `url` is an http:// or https:// address with a host and, if any,
// a port that is one, as libcurl reads it, without blanks or control
// characters: one that libcurl can send to and a browser can open.
bool IsWebAddress(const std::string& url);

}  // namespace pollwick

#endif  // POLLWICK_COLLECTOR_SURVEY_WEB_ADDRESS_H_
