// The id a server gives a new response.
#ifndef POLLWICK_COLLECTOR_STORE_RESPONSE_ID_H_
#define POLLWICK_COLLECTOR_STORE_RESPONSE_ID_H_

#include <chrono>
#include <string>

namespace pollwick {

// 32 hex digits: 12 of the time in milliseconds since 1970, then 80 random
// bits. Ids sort by arrival, so a commit adds its ids at the end of the
// unique index on them instead of to a page anywhere in it; random ids
// made that index the largest part of each commit's writes.
std::string NewResponseId(std::chrono::system_clock::time_point now);

}  // namespace pollwick

#endif  // POLLWICK_COLLECTOR_STORE_RESPONSE_ID_H_
