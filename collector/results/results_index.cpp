/*
 * Renders the `/results` index as one HTML table, with a row for each survey. Each row shows the
 * link to the page's results, a mark when the page was removed, its response count, the time of
 * its last response in the given zone, and a CSV download link.
 */
#include "collector/results/results_index.h"

#include "collector/results/count_text.h"
#include "collector/results/html_page.h"
#include "collector/results/page_results.h"
#include "collector/results/web_text.h"

namespace pollwick {

std::string ResultsIndexHtml(const std::vector<IndexRow>& rows,
                             const ResultsTimeZone& zone) {
  std::string out;
  AppendPageStart(out, "Results");
  out +=
      "<h1>Results</h1>\n<table class=\"pages stack\"><thead><tr>"
      "<th>Survey</th><th class=\"n\">Responses</th><th>Last response</th>"
      "<th>Download</th></tr></thead><tbody>\n";
  for (const IndexRow& row : rows) {
    const PageSummary& page = row.summary;
    out += "<tr><td>";
    // The link text is the page's file name, not its title.
    AppendLink(out, ResultsAddress(page.page, ""), page.page);
    if (row.removed) {
      out += " <span class=\"removed-mark muted\">page removed</span>";
    }
    out += "</td><td class=\"count n\" data-label=\"Responses\">" +
           CountText(page.responses) + "</td><td data-label=\"Last response\">";
    // With no recorded last response, the cell stays empty instead of showing a formatted empty
    // time.
    if (!page.last_at.empty()) {
      AppendHtml(out, zone.ShowTime(std::string_view(page.last_at)));
    }
    out += "</td><td>";
    // The index offers only the CSV download; the other formats are linked from each page's own
    // results.
    AppendLink(out, ResultsAddress(page.page, ".csv"), "CSV");
    out += "</td></tr>\n";
  }
  out += "</tbody></table>\n";
  AppendPageEnd(out);
  return out;
}

}  // namespace pollwick
