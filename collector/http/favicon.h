// The reply to /favicon.ico, which every browser asks for: the program's
// icon.
#ifndef POLLWICK_COLLECTOR_HTTP_FAVICON_H_
#define POLLWICK_COLLECTOR_HTTP_FAVICON_H_

#include <string_view>

namespace pollwick {

// The icon at 32 and 48 pixels as one .ico file, its images PNG.
std::string_view FaviconBytes();

}  // namespace pollwick

#endif  // POLLWICK_COLLECTOR_HTTP_FAVICON_H_
