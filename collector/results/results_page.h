// `/results/PAGE.htm`: what the owner of a survey reads. At the top the
// responses with their first and last time, the survey's address to share
// with its QR code, a timeline, the active filters with a link that
// removes each, the downloads (carrying the filter), a search box and a
// cross-tab chooser; then every question with "N answered, M skipped",
// each answer's count and share of those who answered as a bar, its label
// a link that filters on it, and the text answers newest first with their
// time. Plain links and GET forms: the only script adds a Copy button to
// the shared address. Everything typed is escaped.
#ifndef POLLWICK_COLLECTOR_RESULTS_RESULTS_PAGE_H_
#define POLLWICK_COLLECTOR_RESULTS_RESULTS_PAGE_H_

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "collector/results/results_query.h"
#include "collector/results/settings_section.h"
#include "collector/results/time_zone.h"
#include "collector/store/response_store.h"
#include "collector/survey/page_structure.h"

namespace pollwick {

// Text answers shown under a question on the page, and one listing further
// on with `?list=FIELD`.
inline constexpr int kTextsOnPage = 10;
inline constexpr int kTextsPerListing = 50;

// Some of one text field's answers, newest first, and whether there are
// more on either side.
struct TextListing {
  std::vector<TextAnswer> answers;
  bool newer = false, older = false;
};

struct ResultsPageInput {
  std::string page;  // the file name
  const PageStructure& structure;
  bool removed = false;  // the file is gone: the structure is the kept copy
  const FilteredCounts& counts;
  const ResultsQuery& query;
  const ResultsTimeZone& zone;
  // The listings to show: every text field's first answers, or with
  // `query.list` that field's alone.
  std::map<std::string, TextListing> texts;
  // The Settings section, shown under the questions when given.
  const SettingsForm* settings = nullptr;
  // The address respondents open the page at, shared at the top unless
  // the page was removed; empty when it cannot be known.
  std::string survey_address;
};

// What the page needs counted: each question answered (a group named by
// its number, as the store's counters know it), and `query.by`.
CountRequest ResultsCountRequest(const PageStructure& structure,
                                 const ResultsQuery& query);

// The listings the page shows for `query`, read from the store: each text
// field's newest answers, or, with `query.list`, that field's answers
// before `query.before` or after `query.after`, newest first.
std::map<std::string, TextListing> ReadTextListings(
    ResponseStore& store, std::string_view page, const PageStructure& structure,
    const ResultsQuery& query, const ResponseFilter& filter);

std::string ResultsPageHtml(const ResultsPageInput& input);

}  // namespace pollwick

#endif  // POLLWICK_COLLECTOR_RESULTS_RESULTS_PAGE_H_
