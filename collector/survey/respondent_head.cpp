/*
 * Writes the head shared by every respondent page in two halves, so that a caller can put its own
 * title between them. AppendRespondentHeadStart writes up to the viewport, and
 * AppendRespondentHeadEnd adds the description, the inline style sheet kStyle and the end of the
 * head. The caller's line ending follows each tag, so the output fits the lines of the page it
 * joins.
 */
#include "collector/survey/respondent_head.h"

#include "collector/survey/html_text.h"
#include "collector/survey/respondent_words.h"

namespace pollwick {
namespace {

// rem, not em, for sizes: a page edited by hand may wrap answers in
// <font size>, which must not shrink a tap area. The body sets only the
// background colour, so that the picture of a page's <body background>
// stays behind the panel. overflow-wrap:anywhere keeps a long word from
// widening a phone's page.
constexpr std::string_view kStyle =
    "*,*::before,*::after{box-sizing:border-box}"
    "html{-webkit-text-size-adjust:100%;text-size-adjust:100%}"
    "body{margin:0;padding:.5rem;font-family:system-ui,sans-serif;"
    "font-size:1.0625rem;line-height:1.5;color:#1d1d1f;"
    "background-color:#dfe4ea;overflow-wrap:anywhere}"
    "main{display:block;max-width:40rem;margin:0 auto;"
    "padding:1rem 1.25rem 1.5rem;background:#fff;border-radius:.5rem;"
    "box-shadow:0 1px 4px rgba(0,0,0,.3)}"
    "h1{font-size:1.625rem;line-height:1.25;margin:.25rem 0 1rem}"
    "h2{font-size:1.25rem;line-height:1.3;margin:0 0 .5rem}"
    "a{color:#1a58a8}"
    "img,video,table{max-width:100%;height:auto}"
    ":focus-visible{outline:3px solid #1a58a8;outline-offset:2px}"
    "fieldset{border:0;margin:1.75rem 0;padding:0;min-width:0}"
    "legend{font-size:1.125rem;font-weight:600;padding:0;margin:0 0 .5rem}"
    ".required{font-weight:400;color:#595f66}"
    "label.choice{display:flex;align-items:center;gap:.75rem;"
    "min-height:2.75rem;margin:.375rem 0;padding:.5rem .75rem;"
    "border:1px solid #8a929c;border-radius:.4rem;cursor:pointer}"
    "label.choice:hover{background:#eef4fb}"
    "label.choice:focus-within{border-color:#1a58a8;"
    "box-shadow:0 0 0 1px #1a58a8}"
    "label.choice input{flex:none;width:1.375rem;height:1.375rem;margin:0;"
    "accent-color:#1a58a8}"
    "input[type=text],input[type=email],textarea{display:block;width:100%;"
    "min-height:2.75rem;margin:.375rem 0;padding:.5rem .625rem;font:inherit;"
    "color:inherit;background:#fff;border:1px solid #6b7280;"
    "border-radius:.4rem}"
    "textarea{min-height:7.5rem;resize:vertical}"
    ".person{margin:0 0 1.25rem}"
    ".person label{display:block;font-weight:600}"
    "input.finish{display:block;width:100%;min-height:3.25rem;"
    "margin:1.5rem 0 .5rem;padding:.75rem 1.5rem;font:inherit;"
    "font-size:1.25rem;font-weight:700;letter-spacing:.05em;color:#fff;"
    "background:#1a58a8;border:0;border-radius:.5rem;cursor:pointer}"
    "input.finish:hover{background:#144a8f}"
    ".problem{margin:0 0 1.5rem;padding:.75rem 1rem;"
    "border:3px solid #b3261e;border-radius:.4rem}"
    ".problem ul{margin:0;padding-left:1.25rem}"
    ".problem li{margin:.25rem 0}"
    ".problem a{color:#b3261e;font-weight:600}"
    ".error{margin:0 0 .5rem;color:#b3261e;font-weight:600}"
    "fieldset.invalid{padding-left:.75rem;border-left:4px solid #b3261e}"
    ".said{white-space:pre-wrap}"
    ".next{display:flex;flex-wrap:wrap;gap:.75rem;margin:1.5rem 0 0}"
    "a.action{display:inline-flex;align-items:center;min-height:2.75rem;"
    "padding:.5rem 1rem;border:2px solid #1a58a8;border-radius:.5rem;"
    "font-weight:600;text-decoration:none}"
    "a.action:hover{background:#eef4fb}";

}  // namespace

// Writes the doctype, html, head, charset and viewport lines, each followed by line_end.
void AppendRespondentHeadStart(std::string& out, std::string_view language,
                               std::string_view charset,
                               std::string_view line_end) {
  out += "<!DOCTYPE html>";
  out += line_end;
  out += "<html lang=\"";
  // The lang attribute comes from RespondentLanguage, not from the language as given.
  out += RespondentLanguage(language);
  out += "\">";
  out += line_end;
  out += "<head>";
  out += line_end;
  out += "<meta charset=\"";
  // The charset goes in as given, without escaping.
  out += charset;
  out += "\">";
  out += line_end;
  // Width of the device and a scale of 1, so a phone lays the column out at its own width.
  out +=
      "<meta name=\"viewport\" content=\"width=device-width, "
      "initial-scale=1\">";
  out += line_end;
}

// Writes the description, the style sheet and the end of the head.
void AppendRespondentHeadEnd(std::string& out, std::string_view description,
                             std::string_view line_end) {
  out += "<meta name=\"description\" content=\"";
  // The description is escaped here, so callers pass plain text.
  AppendAsciiHtml(out, description);
  out += "\">";
  out += line_end;
  out += "<style>";
  // The whole style sheet is one line, with no line_end inside it.
  out += kStyle;
  out += "</style>";
  out += line_end;
  out += "</head>";
  // Only the head is closed; the caller writes the body.
  out += line_end;
}

}  // namespace pollwick
