/*
 * Writes the parts every results page shares into a caller's string: doctype, head, style sheet,
 * navigation line and closing tags. AppendPageStart opens the html and body elements, and
 * AppendPageEnd closes them, so each page calls both, with its own content in between. AppendLink
 * passes href, text and class through AppendHtml, so callers hand over raw text rather than
 * markup. The style sheet is one constant, written whole into each page.
 */
#include "collector/results/html_page.h"

#include "collector/results/web_text.h"

namespace pollwick {
namespace {

// overflow-wrap:anywhere lets a 65,000-letter word wrap anywhere. Tables
// wrap only long words and keep numbers whole: one wider than the window
// scrolls inside itself. Charts are SVG with a viewBox at the width of
// their column.
constexpr std::string_view kStyle =
    "*{box-sizing:border-box}"
    "html{-webkit-text-size-adjust:100%;text-size-adjust:100%}"
    "body{font-family:system-ui,sans-serif;line-height:1.45;color:#1d1d1f;"
    "background:#fff;max-width:62em;margin:0 auto;padding:.5em 1em 2em;"
    "overflow-wrap:anywhere}"
    "h1{font-size:1.5em;margin:.4em 0}"
    "h2{font-size:1.15em;margin:1.8em 0 .4em}"
    "a{color:#1a58a8}"
    "nav{font-size:.95em;margin:.4em 0}"
    "nav a+a::before{content:'\\00b7';display:inline-block;"
    "margin:0 .5em;color:#777}"
    ".muted{color:#5f6368}"
    ".count,.n{font-variant-numeric:tabular-nums}"
    "td.n,th.n{text-align:right;white-space:nowrap}"
    "table{border-collapse:collapse;display:block;max-width:100%;"
    "overflow-x:auto;margin:.4em 0;overflow-wrap:break-word}"
    "td,th{border:1px solid #d0d4d9;padding:.25em .55em;text-align:left;"
    "vertical-align:top}"
    // Lists of what people typed wrap anywhere, so as to show each row whole.
    "table.stack td,table.about td,table.other td{overflow-wrap:anywhere}"
    "th{background:#f3f5f7;font-weight:600}"
    "svg{display:block;width:100%;height:auto}"
    ".pre{white-space:pre-wrap}"
    "ul.plain{list-style:none;padding:0;margin:.4em 0}"
    ".filters{background:#eef4fb;border-radius:.4em;padding:.5em .8em}"
    ".filters li{display:inline-block;margin:0 .9em .2em 0}"
    "form.search{display:flex;flex-wrap:wrap;gap:.4em;margin:.6em 0}"
    "form.search input[type=search]{flex:1 1 12em;min-width:0;font:inherit;"
    "padding:.25em .4em}"
    "form.search label{display:flex;align-items:center;gap:.3em;min-width:0;"
    "max-width:100%}"
    "select,input{font:inherit;min-width:0;max-width:100%}"
    "button,input[type=submit]{font:inherit;padding:.3em .8em}"
    ".danger{background:#b3261e;color:#fff;border:1px solid #8c1d17;"
    "border-radius:.3em}"
    ".paging a{margin-right:1em}"
    ".removed{background:#fff4e5;border-left:.3em solid #e8a33d;"
    "padding:.4em .8em}"
    ".chart li{margin:.45em 0}"
    ".answer .row{display:flex;flex-wrap:wrap;justify-content:space-between;"
    "column-gap:1em}"
    ".label.active{font-weight:600}"
    "svg.bar{height:.65em;margin-top:.15em}"
    ".axis{display:flex;flex-wrap:wrap;justify-content:space-between;"
    "gap:0 1em;font-size:.9em;margin:.2em 0}"
    ".caption{font-size:.9em;margin:.8em 0 .2em}"
    ".texts li{margin:.35em 0;padding-bottom:.35em;"
    "border-bottom:1px solid #eceff3}"
    ".when{display:block;font-size:.85em}"
    ".share-box{display:flex;flex-wrap:wrap;gap:.6em 1.5em;"
    "align-items:flex-start}"
    ".share-text{flex:1 1 16em;min-width:0}"
    ".copy{display:flex;gap:.4em;margin:.3em 0}"
    ".copy input{flex:1 1 auto;width:100%;padding:.3em .4em}"
    ".copy button{flex:none;overflow-wrap:normal}"
    "svg.qr{width:10em;height:10em;flex:none}"
    "fieldset{border:1px solid #d0d4d9;border-radius:.4em;margin:.8em 0;"
    "padding:0 .8em;min-width:0}"
    // On a phone the lists of surveys and of responses stack each row's
    // cells, each named by its column, rather than scroll sideways.
    "@media screen and (max-width:40em){"
    "table.stack,table.stack tbody,table.stack tr,table.stack td{"
    "display:block}"
    "table.stack{overflow:visible}"
    "table.stack thead{display:none}"
    "table.stack tr{border:1px solid #d0d4d9;border-radius:.4em;"
    "margin:.5em 0;padding:.3em 0}"
    "table.stack td{border:0;padding:.1em .7em;text-align:left}"
    "table.stack td[data-label]::before{content:attr(data-label) ': ';"
    "color:#5f6368}"
    "table.stack td:empty{display:none}"
    "}"
    "@media print{"
    "nav,form,.paging,.remove,.downloads,.copy button{display:none!important}"
    "body{max-width:none;padding:0;font-size:11pt}"
    "a{color:inherit;text-decoration:none}"
    "section,tr,li{break-inside:avoid}"
    "svg{-webkit-print-color-adjust:exact;print-color-adjust:exact}"
    "table{display:table;overflow:visible}"
    "}";

}  // namespace

// The navigation always starts with the link to all surveys, then each of `links` in order. The
// rule "nav a+a::before" puts a middle dot between neighbouring links, so no separator is written
// here.
void AppendPageStart(std::string& out, std::string_view title,
                     std::initializer_list<NavLink> links) {
  // The viewport line makes phones lay the page out at their own width. Without it, the
  // max-width:40em rule that stacks tables would not match on a phone.
  out +=
      "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
      "<meta name=\"viewport\" content=\"width=device-width, "
      "initial-scale=1\"><title>";
  // The title is escaped, so a survey title holding < or & shows as text.
  AppendHtml(out, title);
  out += "</title><style>";
  // The style sheet is inlined, so a page needs no second request for it. The same text goes with
  // every page, and any change to kStyle changes them all.
  out += kStyle;
  out += "</style></head><body>\n";
  out += "<nav><a href=\"/results\">All surveys</a>";
  for (const NavLink& link : links) AppendLink(out, link.href, link.text);
  out += "</nav>\n";
}

// Only body and html are closed here; anything a page opened after AppendPageStart must be closed
// before this call.
void AppendPageEnd(std::string& out) { out += "</body></html>\n"; }

void AppendLink(std::string& out, std::string_view href, std::string_view text,
                std::string_view css_class) {
  // href gets the same escaping as the text and no percent-encoding; addresses arrive already
  // encoded, as ResultsAddress and SurveyAddress make them.
  out += "<a href=\"";
  AppendHtml(out, href);
  out += '"';
  // An empty class writes no class attribute at all, rather than class="".
  if (!css_class.empty()) {
    out += " class=\"";
    AppendHtml(out, css_class);
    out += '"';
  }
  out += '>';
  AppendHtml(out, text);
  out += "</a>";
}

}  // namespace pollwick
