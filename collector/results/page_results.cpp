/*
 * Builds results and survey addresses from page names, percent-encoding each name so that links
 * and routes agree on the page.
 */
#include "collector/results/page_results.h"

#include "collector/survey/form_body.h"

namespace pollwick {

std::string ResultsAddress(std::string_view page, std::string_view suffix) {
  const std::size_t dot = page.rfind('.');
  std::string address = "/results/";
  // With a suffix, the name is cut at its last dot: "poll.htm" with ".csv" gives
  // "/results/poll.csv". With no dot, npos keeps the whole name.
  AppendPercentEncoded(address, suffix.empty() ? page : page.substr(0, dot));
  address += suffix;
  return address;
}

std::string SurveyAddress(std::string_view base, std::string_view page) {
  while (base.ends_with('/')) base.remove_suffix(1);
  std::string address(base);
  address += '/';
  AppendPercentEncoded(address, page);
  return address;
}

}  // namespace pollwick
