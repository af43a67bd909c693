/*
 * Renders the owner's pages for single responses as HTML strings: the filtered, paged list; one
 * response in full, with its earlier revisions; and the two pages that confirm a deletion. It also
 * renders a small JSON record per response. Each page appends to one string between
 * AppendPageStart and AppendPageEnd, and every stored or typed value goes through AppendHtml.
 * Filters travel as ResultsQuery text in addresses, so links that remove a filter, page the list
 * or open a deletion are all the list address plus a changed query. Deleting takes two requests: a
 * GET shows a confirmation, and its form posts the token.
 */
#include "collector/results/response_pages.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "collector/results/count_text.h"
#include "collector/results/html_page.h"
#include "collector/results/page_results.h"
#include "collector/results/web_text.h"
#include "collector/store/tallies.h"
#include "collector/survey/form_body.h"

namespace pollwick {
namespace {

// For example, 1 gives "1 response", and any other count, 0 included, takes the plural.
std::string Responses(std::int64_t count) {
  return CountText(count) + (count == 1 ? " response" : " responses");
}

// The labels of the answers a response chose in `question`, and its texts.
std::vector<std::string> AnswersTo(const PageQuestion& question,
                                   const FormFields& fields) {
  // Choices are checked in page order, so labels come out in the order the page shows them.
  std::vector<std::string> answers;
  for (const PageChoice& choice : question.choices) {
    // A check box counts as chosen whenever its field was posted; a radio choice counts only when
    // the trimmed posted value equals its value.
    const bool chosen =
        std::any_of(fields.begin(), fields.end(), [&](const FormField& field) {
          return field.name == choice.field &&
                 (choice.role == FieldRole::kCheckBox ||
                  TrimBlanks(field.value) == choice.value);
        });
    if (chosen) answers.push_back(choice.label);
  }
  // Text answers keep their untrimmed value but are dropped when only blanks were posted.
  for (const std::string& field : question.text_fields) {
    const std::string value = PostedValue(fields, field);
    if (!TrimBlanks(value).empty()) answers.push_back(value);
  }
  return answers;
}

void AppendQuestion(std::string& out, const PageQuestion& question,
                    const FormFields& fields) {
  out += "<section class=\"question\"><h2>";
  if (!question.number.empty()) {
    AppendHtml(out, question.number);
    out += ") ";
  }
  AppendHtml(out, question.text);
  out += "</h2>\n";
  const std::vector<std::string> answers = AnswersTo(question, fields);
  // A question with neither a chosen label nor a non-blank text is shown as unanswered rather than
  // as an empty list.
  if (answers.empty()) {
    out += "<p class=\"skipped muted\">No answer</p>\n";
  } else {
    out += "<ul class=\"answer\">";
    for (const std::string& answer : answers) {
      out += "<li class=\"pre\">";
      AppendHtml(out, answer);
      out += "</li>";
    }
    out += "</ul>\n";
  }
  out += "</section>\n";
}

// Both the header and the value are escaped; css_class is inserted as given, so callers pass only
// fixed class names.
void AppendRow(std::string& out, std::string_view header,
               std::string_view css_class, std::string_view value) {
  out += "<tr><th>";
  AppendHtml(out, header);
  out += "</th><td class=\"";
  out += css_class;
  out += "\">";
  AppendHtml(out, value);
  out += "</td></tr>\n";
}

void AppendAbout(std::string& out, const ResponsesPage& page,
                 const StoredResponse& response) {
  out += "<table class=\"about\">\n";
  // The stored UTC time is shown in the results' zone.
  AppendRow(out, "Received", "received",
            page.zone.ShowTime(std::string_view(response.received_at)));
  AppendRow(out, "Name", "name", PostedValue(response.fields, kNameField));
  AppendRow(out, "E-mail", "email", PostedValue(response.fields, kEmailField));
  AppendRow(out, "Address", "remote", response.remote);
  AppendRow(out, "Browser", "browser", response.user_agent);
  // Revision 1 is the first submission; for example, revision 2 reads "once" and revision 4 reads
  // "3 times".
  if (response.revision > 1) {
    AppendRow(out, "Changed", "revision",
              "by the respondent, " +
                  (response.revision == 2
                       ? std::string("once")
                       : CountText(response.revision - 1) + " times") +
                  "; these are the latest answers");
  }
  out += "</table>\n";
}

// The answers a response held before the respondent changed them, newest
// first, each folded under its time.
void AppendEarlier(std::string& out, const ResponsesPage& page,
                   const StoredResponse& response) {
  if (response.earlier.empty()) return;
  out += "<h2>Earlier answers</h2>\n";
  // Walks the stored revisions in reverse so the newest comes first, each inside a details element
  // that folds it under its time.
  for (auto revision = response.earlier.rbegin();
       revision != response.earlier.rend(); ++revision) {
    out += "<details class=\"earlier\"><summary>";
    AppendHtml(out,
               "Received " +
                   page.zone.ShowTime(std::string_view(revision->received_at)) +
                   " (revision " + CountText(revision->revision) + ")");
    out += "</summary>\n";
    for (const PageQuestion& question : page.structure.questions) {
      // Questions with no choices and no text fields have nothing to answer, so they are skipped
      // here as on the response page.
      if (question.choices.empty() && question.text_fields.empty()) continue;
      AppendQuestion(out, question, revision->fields);
    }
    out += "</details>\n";
  }
}

// Fields posted that the page does not have, as they came.
void AppendOthers(std::string& out, const PageStructure& structure,
                  const FormFields& fields) {
  // Rows are gathered apart so the heading and table appear only when at least one such field was
  // posted.
  std::string rows;
  for (const FormField& field : fields) {
    if (structure.RoleOf(field.name) != FieldRole::kOther) continue;
    AppendRow(rows, field.name, "pre", field.value);
  }
  if (rows.empty()) return;
  out += "<h2>Fields the page does not have</h2>\n<table class=\"other\">\n" +
         rows + "</table>\n";
}

// "2) Would you use it again?: b) No" for where=2:b) (a ticked box posts
// "on"), or the field and value as posted when the page has no such answer:
// the words of the results page's own filters.
std::string WhereText(const PageStructure& structure, const std::string& field,
                      const std::string& value) {
  // The first choice whose field and posted value both match names the filter; its text is the
  // question's name and the choice's label.
  for (const PageQuestion& question : structure.questions) {
    for (const PageChoice& choice : question.choices) {
      // Both arms are views: a std::string arm would make the whole a
      // temporary string that dies before the view is read.
      const std::string_view posted = choice.role == FieldRole::kRadio
                                          ? std::string_view(choice.value)
                                          : std::string_view("on");
      if (choice.field == field && posted == value) {
        return (question.number.empty() ? "" : question.number + ") ") +
               question.text + ": " + choice.label;
      }
    }
  }
  // A filter that names no choice of the page is shown exactly as it sits in the query.
  return field + ": " + value;
}

void AppendRemovable(std::string& out, std::string_view text,
                     const std::string& address) {
  out += "<li>";
  AppendHtml(out, text);
  out += " ";
  AppendLink(out, address, "remove", "remove");
  out += "</li>\n";
}

// The active filters, each with a link that removes it.
void AppendFilters(std::string& out, const ResponsesPage& page,
                   const ResultsQuery& filter) {
  // Each removal link is the bare list address plus the query without that one filter.
  const std::string list = ResponsesAddress(page.page, "");
  out +=
      "<section class=\"filters\"><p>Only responses that match:</p>"
      "<ul class=\"plain\">\n";
  // Every where pair is removed on its own, so filters on other fields or values stay in the link.
  for (const auto& [field, value] : filter.where) {
    AppendRemovable(out, WhereText(page.structure, field, value),
                    list + filter.Removing(field, value).Text());
  }
  // Pointers to members let the three text filters share one loop, each in its own wording.
  const std::pair<std::string, std::string ResultsQuery::*> kTexts[] = {
      {"received from ", &ResultsQuery::from},
      {"received up to ", &ResultsQuery::to},
      {"answers holding ", &ResultsQuery::search}};
  for (const auto& [words, member] : kTexts) {
    if ((filter.*member).empty()) continue;
    // A copy is changed so the shown filter and the other removal links keep this value.
    ResultsQuery without = filter;
    (without.*member).clear();
    AppendRemovable(out, words + filter.*member, list + without.Text());
  }
  out += "</ul></section>\n";
}

// The search box; the other filters ride along.
void AppendSearch(std::string& out, const ResponsesPage& page,
                  const ResultsQuery& filter) {
  // A GET form whose hidden inputs carry every query part except q, so a new search keeps the
  // other filters.
  out += "<form class=\"search\" method=\"get\" action=\"";
  AppendHtml(out, ResponsesAddress(page.page, ""));
  out += "\">";
  for (const auto& [name, value] : filter.Parts()) {
    if (name == "q") continue;
    out += "<input type=\"hidden\" name=\"";
    AppendHtml(out, name);
    out += "\" value=\"";
    AppendHtml(out, value);
    out += "\">";
  }
  out += "<input type=\"search\" name=\"q\" aria-label=\"Search\" value=\"";
  AppendHtml(out, filter.search);
  out += "\"><button>Search names, e-mails and texts</button></form>\n";
}

// Shown both on the list and on the bulk confirmation when the match count is past the limit.
std::string TooManyText() {
  return "More than " + CountText(kMostDeletedAtOnce) +
         " responses match; narrow the filters (by date, say) to delete them "
         "in parts of at most " +
         CountText(kMostDeletedAtOnce) + ".";
}

// The token is posted with each deleting form; only the confirmation pages below include it.
void AppendTokenField(std::string& out, std::string_view form_token) {
  out += "<input type=\"hidden\" name=\"form_token\" value=\"";
  AppendHtml(out, form_token);
  out += "\">";
}

// The list's address with `filter` and one paging bound.
std::string PagingAddress(const ResponsesPage& page, ResultsQuery filter,
                          std::optional<std::int64_t> before,
                          std::optional<std::int64_t> after) {
  // The filter is taken by value, so setting the paging bounds leaves the caller's list.filter
  // unchanged.
  filter.before = before;
  filter.after = after;
  return ResponsesAddress(page.page, "") + filter.Text();
}

}  // namespace

std::string ResponsesAddress(std::string_view page, std::string_view tail) {
  return ResultsAddress(page, "/responses" + std::string(tail));
}

// Blanks are trimmed only for the emptiness test; the answer returned keeps them.
std::string FirstTextAnswer(const PageStructure& structure,
                            const FormFields& fields) {
  for (const PageQuestion& question : structure.questions) {
    for (const std::string& field : question.text_fields) {
      std::string value = PostedValue(fields, field);
      if (!TrimBlanks(value).empty()) return value;
    }
  }
  return "";
}

std::string ResponsesListHtml(const ResponsesPage& page,
                              const ResponsesList& list) {
  const std::string results = ResultsAddress(page.page, "");
  std::string out;
  AppendPageStart(out, "Responses: " + page.structure.title,
                  {{results, "Results"}});
  out += "<h1>Responses: ";
  AppendHtml(out, page.structure.title);
  out += "</h1>\n";
  // A count from the deletion just done is reported above the list.
  if (list.deleted > 0) {
    out +=
        "<p class=\"deleted\">" + Responses(list.deleted) + " deleted.</p>\n";
  }
  AppendSearch(out, page, list.filter);
  // The filter section, with its delete link, appears only when a filter or a search narrows the
  // list.
  if (list.filter.HasFilter() || !list.filter.search.empty()) {
    AppendFilters(out, page, list.filter);
    out += "<p>";
    // A matching count past kMostDeletedAtOnce stands for "more than that", so no delete link is
    // offered.
    if (list.matching > kMostDeletedAtOnce) {
      out += TooManyText();
    } else if (list.matching > 0) {
      // The link leads by GET to the bulk confirmation for the same filter; nothing is deleted
      // until that page's form posts.
      AppendLink(out,
                 ResponsesAddress(page.page, "/delete") + list.filter.Text(),
                 "Delete these " + Responses(list.matching), "delete-many");
    } else {
      out += "No response matches.";
    }
    out += "</p>\n";
  }
  out +=
      "<table class=\"responses stack\"><thead><tr><th>Received</th>"
      "<th>Name</th><th>E-mail</th><th>First text answer</th></tr></thead>"
      "<tbody>\n";
  // Each row links to the response through its id, with the received time as the link text.
  for (const StoredResponse& response : list.rows) {
    out += "<tr data-id=\"";
    AppendHtml(out, response.id);
    out += "\"><td>";
    AppendLink(out, ResponsesAddress(page.page, "/" + response.id),
               page.zone.ShowTime(std::string_view(response.received_at)),
               "open");
    out += "</td><td class=\"name\" data-label=\"Name\">";
    AppendHtml(out, PostedValue(response.fields, kNameField));
    out += "</td><td class=\"email\" data-label=\"E-mail\">";
    AppendHtml(out, PostedValue(response.fields, kEmailField));
    out += "</td><td class=\"pre\" data-label=\"First text answer\">";
    AppendHtml(out, FirstTextAnswer(page.structure, response.fields));
    out += "</td></tr>\n";
  }
  out += "</tbody></table>\n<p class=\"paging\">";
  // Newer pages are addressed by an after bound and older ones by a before bound; a link appears
  // only when its bound is set.
  if (list.newer_after) {
    AppendLink(out,
               PagingAddress(page, list.filter, std::nullopt, list.newer_after),
               "Newer", "newer");
  }
  if (list.older_before) {
    AppendLink(
        out, PagingAddress(page, list.filter, list.older_before, std::nullopt),
        "Older", "older");
  }
  out += "</p>\n";
  AppendPageEnd(out);
  return out;
}

std::string ResponseHtml(const ResponsesPage& page,
                         const StoredResponse& response) {
  std::string out;
  const std::string results = ResultsAddress(page.page, "");
  const std::string list = ResponsesAddress(page.page, "");
  AppendPageStart(out, "Response: " + page.structure.title,
                  {{results, "Results"}, {list, "Responses"}});
  out += "<h1>Response: ";
  AppendHtml(out, page.structure.title);
  out += "</h1>\n";
  AppendAbout(out, page, response);
  // Questions are listed in page order, with each one's answers read from this response's latest
  // fields.
  for (const PageQuestion& question : page.structure.questions) {
    if (question.choices.empty() && question.text_fields.empty()) continue;
    AppendQuestion(out, question, response.fields);
  }
  AppendOthers(out, page.structure, response.fields);
  AppendEarlier(out, page, response);
  // A GET to the delete address shows the confirmation page; the deletion itself needs that page's
  // post.
  out += "<form method=\"get\" action=\"";
  AppendHtml(out, ResponsesAddress(page.page, "/" + response.id + "/delete"));
  out +=
      "\"><button class=\"danger delete\">Delete this response</button>"
      "</form>\n";
  AppendPageEnd(out);
  return out;
}

std::string ConfirmDeleteOneHtml(const ResponsesPage& page,
                                 const StoredResponse& response,
                                 std::string_view form_token) {
  std::string out;
  AppendPageStart(out, "Delete this response?");
  out += "<h1>Delete this response?</h1>\n<p>This response to &ldquo;";
  AppendHtml(out, page.structure.title);
  out +=
      "&rdquo; goes from every count, list and download, and its answers "
      "from the database. This cannot be undone.</p>\n";
  AppendAbout(out, page, response);
  // The form posts to this response's delete address, and Keep it returns to the response.
  const std::string address = ResponsesAddress(page.page, "/" + response.id);
  out += "<form method=\"post\" action=\"";
  AppendHtml(out, address + "/delete");
  out += "\">";
  AppendTokenField(out, form_token);
  out += "<button class=\"danger confirm\">Delete this response</button> ";
  AppendLink(out, address, "Keep it");
  out += "</form>\n";
  AppendPageEnd(out);
  return out;
}

std::string ConfirmDeleteManyHtml(const ResponsesPage& page,
                                  const ResultsQuery& filter,
                                  std::int64_t count, std::int64_t through,
                                  std::string_view form_token) {
  const std::string what = Responses(count);
  std::string out;
  AppendPageStart(out, "Delete " + what + "?");
  out += "<h1>Delete <span class=\"count\">" + what + "</span>?</h1>\n";
  out += "<p>The responses to &ldquo;";
  AppendHtml(out, page.structure.title);
  out +=
      "&rdquo; that these filters keep go from every count, list and "
      "download, and their answers from the database. This cannot be "
      "undone.</p>\n";
  AppendFilters(out, page, filter);
  // Zero or too many matches end the page with an explanation and no form, so nothing can be
  // posted.
  if (count == 0 || count > kMostDeletedAtOnce) {
    out += "<p>";
    out += count == 0 ? "No response matches: there is nothing to delete."
                      : TooManyText();
    out += "</p>\n";
    AppendPageEnd(out);
    return out;
  }
  out += "<form method=\"post\" action=\"";
  AppendHtml(out, ResponsesAddress(page.page, "/delete") + filter.Text());
  out += "\">";
  AppendTokenField(out, form_token);
  // The count and the newest seq shown are posted back with the filter, so the request that
  // deletes can compare them with the store's state at that time.
  out += "<input type=\"hidden\" name=\"count\" value=\"" +
         std::to_string(count) +
         "\"><input type=\"hidden\" name=\"through\" value=\"" +
         std::to_string(through) + "\">";
  out += "<button class=\"danger confirm\">Delete " + what + "</button> ";
  // Keeping them returns to the list under the same filter.
  AppendLink(out, ResponsesAddress(page.page, "") + filter.Text(), "Keep them");
  out += "</form>\n";
  AppendPageEnd(out);
  return out;
}

std::string ResponseJson(const StoredResponse& response) {
  // Dumped compactly without ASCII escaping; invalid UTF-8 in a stored value is replaced rather
  // than making the dump throw.
  return nlohmann::json{{"id", response.id},
                        {"received", response.received_at},
                        {"name", PostedValue(response.fields, kNameField)},
                        {"email", PostedValue(response.fields, kEmailField)}}
      .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace pollwick
