#include "collector/results/reply_page.h"

#include "collector/results/web_text.h"

namespace pollwick {

std::string ReplyPageHtml(std::string_view title, std::string_view text) {
  if (title.empty()) title = "Survey";
  std::string out =
      "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
      "<meta name=\"viewport\" content=\"width=device-width, "
      "initial-scale=1\"><title>";
  AppendHtml(out, title);
  out +=
      "</title><style>body{font-family:system-ui,sans-serif;line-height:1.45;"
      "max-width:40em;margin:0 auto;padding:.5em 1em 2em;"
      "overflow-wrap:anywhere}h1{font-size:1.5em}.pre{white-space:pre-wrap}"
      "</style></head><body>\n<h1>";
  AppendHtml(out, title);
  out += "</h1>\n<p class=\"pre\">";
  AppendHtml(out, text);
  out += "</p>\n</body></html>\n";
  return out;
}

}  // namespace pollwick
