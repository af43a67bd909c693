/*
 * Builds a reply page: the escaped title as heading over the escaped text, between the shared
 * reply start and page end.
 */
#include "collector/results/reply_page.h"

#include "collector/results/html_page.h"
#include "collector/results/web_text.h"

namespace pollwick {

std::string ReplyPageHtml(std::string_view title, std::string_view text) {
  if (title.empty()) title = "Survey";
  std::string out;
  AppendReplyStart(out, title);
  out += "<h1>";
  AppendHtml(out, title);
  out += "</h1>\n<p class=\"pre\">";
  AppendHtml(out, text);
  out += "</p>\n";
  AppendPageEnd(out);
  return out;
}

}  // namespace pollwick
