// A page's required questions as both stores keep them in a column of
// their settings: the JSON text of an array of question numbers.
#ifndef POLLWICK_COLLECTOR_STORE_REQUIRED_TEXT_H_
#define POLLWICK_COLLECTOR_STORE_REQUIRED_TEXT_H_

#include <string>
#include <string_view>
#include <vector>

namespace pollwick {

std::string RequiredText(const std::vector<std::string>& required);

// The numbers of `text`; throws StoreError when it is no array of texts.
std::vector<std::string> ReadRequired(std::string_view text);

}  // namespace pollwick

#endif  // POLLWICK_COLLECTOR_STORE_REQUIRED_TEXT_H_
