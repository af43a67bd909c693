#include "collector/results/response_pages.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "collector/results/page_results.h"
#include "collector/results/web_text.h"
#include "collector/store/tallies.h"
#include "collector/survey/form_body.h"

namespace pollwick {
namespace {

std::string Head(std::string_view title) {
  std::string out =
      "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><meta "
      "name=\"viewport\" content=\"width=device-width\"><title>";
  AppendHtml(out, title);
  out +=
      "</title><style>body{font-family:sans-serif;max-width:52em;margin:1em "
      "auto;padding:0 1em;overflow-wrap:anywhere}td,th{border:1px solid "
      "#ccc;padding:2px 6px;text-align:left;vertical-align:top}.text{white-"
      "space:pre-wrap}</style></head><body>\n";
  return out;
}

constexpr std::string_view kFoot = "</body></html>\n";

void AppendLink(std::string& out, std::string_view address,
                std::string_view text, std::string_view css_class = "") {
  out += "<a";
  if (!css_class.empty()) {
    out += " class=\"";
    out += css_class;
    out += "\"";
  }
  out += " href=\"";
  AppendHtml(out, address);
  out += "\">";
  AppendHtml(out, text);
  out += "</a>";
}

// "/results/PAGE/responses" with `query` (without its "?") appended.
std::string ListAddress(std::string_view page, std::string_view query) {
  std::string address = ResponsesAddress(page, "");
  if (!query.empty()) address += "?" + std::string(query);
  return address;
}

std::string Joined(std::string_view a, std::string_view b) {
  if (a.empty()) return std::string(b);
  if (b.empty()) return std::string(a);
  return std::string(a) + "&" + std::string(b);
}

// The labels of the answers a response chose in `question`, or its texts.
std::vector<std::string> AnswersTo(const PageQuestion& question,
                                   const FormFields& fields) {
  std::vector<std::string> answers;
  for (const PageChoice& choice : question.choices) {
    const bool posted = std::any_of(
        fields.begin(), fields.end(), [&](const FormField& field) {
          return field.name == choice.field &&
                 (choice.role == FieldRole::kCheckBox ||
                  TrimBlanks(field.value) == choice.value);
        });
    if (posted) answers.push_back(choice.label);
  }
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
  if (answers.empty()) {
    out += "<p class=\"skipped\">No answer</p>\n";
  } else {
    out += "<ul class=\"answer\">";
    for (const std::string& answer : answers) {
      out += "<li class=\"text\">";
      AppendHtml(out, answer);
      out += "</li>";
    }
    out += "</ul>\n";
  }
  out += "</section>\n";
}

void AppendRow(std::string& out, std::string_view header,
               std::string_view css_class, std::string_view value) {
  out += "<tr><th>";
  out += header;
  out += "</th><td class=\"";
  out += css_class;
  out += "\">";
  AppendHtml(out, value);
  out += "</td></tr>\n";
}

void AppendAbout(std::string& out, const StoredResponse& response) {
  out += "<table class=\"about\">\n";
  AppendRow(out, "Received", "received", response.received_at);
  AppendRow(out, "Name", "name", PostedValue(response.fields, kNameField));
  AppendRow(out, "E-mail", "email", PostedValue(response.fields, kEmailField));
  AppendRow(out, "Address", "remote", response.remote);
  AppendRow(out, "Browser", "browser", response.user_agent);
  out += "</table>\n";
}

// Fields posted that the page does not have, as they came.
void AppendOthers(std::string& out, const PageStructure& structure,
                  const FormFields& fields) {
  std::string rows;
  for (const FormField& field : fields) {
    if (structure.RoleOf(field.name) != FieldRole::kOther) continue;
    AppendRow(rows, Html(field.name), "text", field.value);
  }
  if (rows.empty()) return;
  out += "<h2>Fields the page does not have</h2>\n<table class=\"other\">\n" +
         rows + "</table>\n";
}

void AppendTokenField(std::string& out, std::string_view form_token) {
  out += "<input type=\"hidden\" name=\"form_token\" value=\"";
  AppendHtml(out, form_token);
  out += "\">";
}

}  // namespace

std::string ResponsesAddress(std::string_view page, std::string_view tail) {
  std::string address = "/results/";
  AppendPercentEncoded(address, page.substr(0, page.rfind('.')));
  address += "/responses";
  address += tail;
  return address;
}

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

std::string ResponsesListHtml(const ResponsesList& list) {
  const PageStructure& structure = *list.structure;
  std::string out = Head("Responses: " + structure.title);
  out += "<p><a href=\"/results\">All surveys</a> &middot; ";
  AppendLink(out, ResultsAddress(list.page, ""), "Results");
  out += "</p>\n<h1>Responses: ";
  AppendHtml(out, structure.title);
  out += "</h1>\n";
  if (list.deleted > 0) {
    out += "<p class=\"deleted\">" + std::to_string(list.deleted) +
           (list.deleted == 1 ? " response" : " responses") +
           " deleted.</p>\n";
  }
  if (list.matching >= 0) {
    out += "<p class=\"filter\">";
    AppendHtml(out, list.filter_text);
    out += " &middot; ";
    AppendLink(out, ListAddress(list.page, ""), "Show all");
    out += "</p>\n<p>";
    AppendLink(out,
               ResponsesAddress(list.page, "/delete") + "?" +
                   list.filter_query,
               "Delete these " + std::to_string(list.matching) +
                   (list.matching == 1 ? " response" : " responses"),
               "delete-many");
    out += "</p>\n";
  }
  out +=
      "<table class=\"responses\"><tr><th>Received</th><th>Name</th>"
      "<th>E-mail</th><th>First text answer</th></tr>\n";
  for (const StoredResponse& response : list.rows) {
    out += "<tr data-id=\"";
    AppendHtml(out, response.id);
    out += "\"><td>";
    AppendLink(out, ResponsesAddress(list.page, "/" + response.id),
               response.received_at, "open");
    out += "</td><td class=\"name\">";
    AppendHtml(out, PostedValue(response.fields, kNameField));
    out += "</td><td class=\"email\">";
    AppendHtml(out, PostedValue(response.fields, kEmailField));
    out += "</td><td class=\"text\">";
    AppendHtml(out, FirstTextAnswer(structure, response.fields));
    out += "</td></tr>\n";
  }
  out += "</table>\n<p class=\"paging\">";
  if (list.newer_after) {
    AppendLink(out,
               ListAddress(list.page,
                           Joined(list.filter_query,
                                  "after=" + std::to_string(*list.newer_after))),
               "Newer", "newer");
    out += " ";
  }
  if (list.older_before) {
    AppendLink(
        out,
        ListAddress(list.page,
                    Joined(list.filter_query,
                           "before=" + std::to_string(*list.older_before))),
        "Older", "older");
  }
  out += "</p>\n";
  out += kFoot;
  return out;
}

std::string ResponseHtml(std::string_view page, const PageStructure& structure,
                         const StoredResponse& response) {
  std::string out = Head("Response: " + structure.title);
  out += "<p><a href=\"/results\">All surveys</a> &middot; ";
  AppendLink(out, ResultsAddress(page, ""), "Results");
  out += " &middot; ";
  AppendLink(out, ResponsesAddress(page, ""), "Responses");
  out += "</p>\n<h1>Response: ";
  AppendHtml(out, structure.title);
  out += "</h1>\n";
  AppendAbout(out, response);
  for (const PageQuestion& question : structure.questions) {
    if (question.choices.empty() && question.text_fields.empty()) continue;
    AppendQuestion(out, question, response.fields);
  }
  AppendOthers(out, structure, response.fields);
  out += "<form method=\"get\" action=\"";
  AppendHtml(out, ResponsesAddress(page, "/" + response.id + "/delete"));
  out += "\"><button class=\"delete\">Delete this response</button></form>\n";
  out += kFoot;
  return out;
}

std::string ConfirmDeleteOneHtml(std::string_view page,
                                 const PageStructure& structure,
                                 const StoredResponse& response,
                                 std::string_view form_token) {
  std::string out = Head("Delete this response?");
  out += "<h1>Delete this response?</h1>\n<p>The response to &ldquo;";
  AppendHtml(out, structure.title);
  out +=
      "&rdquo; below is removed from every count, list and download, and "
      "its answers from the database. This cannot be undone.</p>\n";
  AppendAbout(out, response);
  out += "<form method=\"post\" action=\"";
  AppendHtml(out, ResponsesAddress(page, "/" + response.id + "/delete"));
  out += "\">";
  AppendTokenField(out, form_token);
  out += "<button class=\"confirm\">Delete this response</button> ";
  AppendLink(out, ResponsesAddress(page, "/" + response.id), "Keep it");
  out += "</form>\n";
  out += kFoot;
  return out;
}

std::string ConfirmDeleteManyHtml(const DeleteMany& what,
                                  std::string_view form_token) {
  const std::string count =
      std::to_string(what.count) +
      (what.count == 1 ? " response" : " responses");
  std::string out = Head("Delete " + count + "?");
  out += "<h1>Delete <span class=\"count\">" + count + "</span>?</h1>\n<p>";
  out += "The responses to &ldquo;";
  AppendHtml(out, what.title);
  out += "&rdquo; that match <span class=\"filter\">";
  AppendHtml(out, what.filter_text);
  out +=
      "</span> are removed from every count, list and download, and their "
      "answers from the database. This cannot be undone.</p>\n";
  out += "<form method=\"post\" action=\"";
  AppendHtml(out, ResponsesAddress(what.page, "/delete") + "?" +
                      what.filter_query);
  out += "\">";
  AppendTokenField(out, form_token);
  out += "<input type=\"hidden\" name=\"count\" value=\"" +
         std::to_string(what.count) +
         "\"><input type=\"hidden\" name=\"through\" value=\"" +
         std::to_string(what.through) + "\">";
  out += "<button class=\"confirm\">Delete " + count + "</button> ";
  AppendLink(out, ListAddress(what.page, what.filter_query), "Keep them");
  out += "</form>\n";
  out += kFoot;
  return out;
}

std::string ResponseJson(const StoredResponse& response) {
  return nlohmann::json{
      {"id", response.id},
      {"received", response.received_at},
      {"name", PostedValue(response.fields, kNameField)},
      {"email", PostedValue(response.fields, kEmailField)}}
      .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace pollwick
