/*
 * Writes a page's required question numbers as one-line JSON and reads them back, turning any
 * parse or type error into a StoreError that quotes the text.
 */
#include "collector/store/required_text.h"

#include <nlohmann/json.hpp>

#include "collector/store/response_store.h"

namespace pollwick {

std::string RequiredText(const std::vector<std::string>& required) {
  // Indent -1 gives compact text, and replace swaps invalid UTF-8 for U+FFFD instead of throwing.
  return nlohmann::json(required).dump(
      -1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::vector<std::string> ReadRequired(std::string_view text) {
  try {
    return nlohmann::json::parse(text).get<std::vector<std::string>>();
  } catch (const nlohmann::json::exception&) {
    throw StoreError("database: the required questions '" + std::string(text) +
                     "' are no list of numbers");
  }
}

}  // namespace pollwick
