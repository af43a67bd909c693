// The frame every results page shares: its head, one style sheet with the
// print styles, and the end. The pages need no JavaScript and carry no
// inline script; a page's results load one small script of ours, for a
// Copy button (share_section.h). The style sheet lets any word wrap, so
// that no answer, however long, widens the page past the window, from
// 390 px phones to 1,280 px and up; on a phone, tables of class "stack"
// show each row as a block of its cells, each cell named by its
// data-label.
#ifndef POLLWICK_COLLECTOR_RESULTS_HTML_PAGE_H_
#define POLLWICK_COLLECTOR_RESULTS_HTML_PAGE_H_

#include <initializer_list>
#include <string>
#include <string_view>

namespace pollwick {

struct NavLink {
  std::string_view href, text;
};

// The doctype, the head with `title` (escaped here) and the style sheet,
// the opening <body>, and a navigation line: every survey's results, then
// `links`.
void AppendPageStart(std::string& out, std::string_view title,
                     std::initializer_list<NavLink> links = {});

// Closes what AppendPageStart opened.
void AppendPageEnd(std::string& out);

// <a href="HREF" class="CSS">TEXT</a>, href and text escaped; no class
// attribute when `css_class` is empty.
void AppendLink(std::string& out, std::string_view href, std::string_view text,
                std::string_view css_class = {});

}  // namespace pollwick

#endif  // POLLWICK_COLLECTOR_RESULTS_HTML_PAGE_H_
