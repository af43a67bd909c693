#include "collector/results/page_results.h"

#include <algorithm>

#include "collector/results/web_text.h"
#include "collector/store/tallies.h"
#include "collector/survey/form_body.h"

namespace pollwick {
namespace {

constexpr std::string_view kStyle =
    "body{font-family:sans-serif;max-width:52em;margin:1em auto;padding:0 "
    "1em;color:#222}h2{font-size:1.1em;margin-top:2em}.answers li,.list "
    "td{white-space:pre-wrap}table{border-collapse:collapse}td,th{border:1px "
    "solid #ccc;padding:2px 6px;text-align:left}svg text{font-size:13px}";

constexpr int kChartWidth = 640;
constexpr int kBarWidth = 460;
constexpr int kRowHeight = 42;

std::string Head(std::string_view title) {
  std::string out =
      "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>";
  AppendHtml(out, title);
  out += "</title><style>";
  out += kStyle;
  out += "</style></head><body>\n";
  return out;
}

// "3 (60%)": the count and its share of all responses, rounded.
std::string CountText(std::int64_t count, std::int64_t responses) {
  const std::int64_t percent =
      responses > 0 ? (count * 200 + responses) / (responses * 2) : 0;
  return std::to_string(count) + " (" + std::to_string(percent) + "%)";
}

void AppendChart(std::string& out, const PageResults& results,
                 const PageQuestion& question) {
  const std::int64_t responses = results.summary.responses;
  const int height = static_cast<int>(question.choices.size()) * kRowHeight;
  out += "<svg class=\"chart\" width=\"" + std::to_string(kChartWidth) +
         "\" height=\"" + std::to_string(height) + "\" viewBox=\"0 0 " +
         std::to_string(kChartWidth) + " " + std::to_string(height) +
         "\" role=\"img\">\n";
  int y = 0;
  for (const PageChoice& choice : question.choices) {
    const std::int64_t count = results.ChoiceCount(choice);
    const std::int64_t width =
        responses > 0 ? std::min(count, responses) * kBarWidth / responses : 0;
    out += "<g class=\"answer\" data-field=\"";
    AppendHtml(out, choice.field);
    out += "\" data-value=\"";
    AppendHtml(out, choice.value);
    out += "\" data-count=\"" + std::to_string(count) + "\">";
    out +=
        "<text class=\"label\" x=\"0\" y=\"" + std::to_string(y + 14) + "\">";
    AppendHtml(out, choice.label);
    out += "</text><rect x=\"0\" y=\"" + std::to_string(y + 20) +
           "\" width=\"" + std::to_string(width) +
           "\" height=\"16\" fill=\"#2f6db5\"></rect>";
    out += "<text class=\"count\" x=\"" + std::to_string(width + 6) +
           "\" y=\"" + std::to_string(y + 33) + "\">" +
           CountText(count, responses) + "</text></g>\n";
    y += kRowHeight;
  }
  out += "</svg>\n";
}

// "?list=FIELD&before=SEQ" for the next part of a listing that was full.
void AppendMoreLink(std::string& out, std::string_view field,
                    std::int64_t before, std::size_t shown) {
  if (shown < static_cast<std::size_t>(ResultsListings::kPerPage)) return;
  std::string query = "?list=";
  AppendPercentEncoded(query, field);
  query += "&before=" + std::to_string(before);
  out += "<p><a class=\"more\" href=\"";
  AppendHtml(out, query);
  out += "\">Earlier answers</a></p>\n";
}

void AppendTexts(std::string& out, std::string_view field,
                 const std::vector<TextAnswer>& answers) {
  out += "<ol class=\"answers\" data-field=\"";
  AppendHtml(out, field);
  out += "\">\n";
  for (const TextAnswer& answer : answers) {
    out += "<li>";
    AppendHtml(out, answer.value);
    out += "</li>\n";
  }
  out += "</ol>\n";
  AppendMoreLink(out, field, answers.empty() ? 0 : answers.back().seq,
                 answers.size());
}

void AppendRespondents(std::string& out,
                       const std::vector<StoredResponse>& respondents) {
  out +=
      "<table class=\"list\"><tr><th>Received (UTC)</th><th>Name</th>"
      "<th>E-mail</th></tr>\n";
  for (const StoredResponse& response : respondents) {
    out += "<tr><td>";
    AppendHtml(out, response.received_at);
    out += "</td><td>";
    AppendHtml(out, PostedValue(response.fields, kNameField));
    out += "</td><td>";
    AppendHtml(out, PostedValue(response.fields, kEmailField));
    out += "</td></tr>\n";
  }
  out += "</table>\n";
  AppendMoreLink(out, kRespondentsListing,
                 respondents.empty() ? 0 : respondents.back().seq,
                 respondents.size());
}

void AppendQuestionHeading(std::string& out, const PageQuestion& question) {
  out += "<h2>";
  AppendHtml(out, question.number);
  out += ") ";
  AppendHtml(out, question.text);
  out += "</h2>\n";
}

}  // namespace

std::int64_t PageResults::Count(const TallyKey& key) const {
  const auto found = tallies.find(key);
  return found == tallies.end() ? 0 : found->second;
}

std::int64_t PageResults::ChoiceCount(const PageChoice& choice) const {
  return choice.role == FieldRole::kRadio
             ? Count(ChoiceKey(choice.field, choice.value))
             : Count(AnsweredKey(choice.field));
}

std::string ResultsAddress(std::string_view page, std::string_view suffix) {
  const std::size_t dot = page.rfind('.');
  std::string address = "/results/";
  AppendPercentEncoded(address, suffix.empty() ? page : page.substr(0, dot));
  address += suffix;
  return address;
}

std::string ResultsHtml(const PageResults& results,
                        const ResultsListings& listings) {
  const PageSummary& summary = results.summary;
  std::string out = Head("Results: " + results.structure.title);
  out += "<p><a href=\"/results\">All surveys</a> &middot; <a href=\"";
  AppendHtml(out, ResultsAddress(results.page, ".csv"));
  out += "\">CSV</a> &middot; <a href=\"";
  AppendHtml(out, ResultsAddress(results.page, ".json"));
  out += "\">JSON</a></p>\n<h1>";
  AppendHtml(out, results.structure.title);
  out += "</h1>\n<p class=\"summary\"><span class=\"page\">";
  AppendHtml(out, results.page);
  out += "</span>: <strong class=\"responses\">" +
         std::to_string(summary.responses) + "</strong> responses";
  if (summary.responses > 0) {
    out += ", the first at <span class=\"first\">";
    AppendHtml(out, summary.first_at);
    out += "</span>, the last at <span class=\"last\">";
    AppendHtml(out, summary.last_at);
    out += "</span>";
  }
  out += ".</p>\n";

  if (!listings.field.empty()) {
    // One listing, further back.
    if (listings.field == kRespondentsListing) {
      out += "<h2>Names and e-mail addresses</h2>\n";
      AppendRespondents(out, listings.respondents);
    } else {
      out += "<h2>Answers to ";
      AppendHtml(out, listings.field);
      out += "</h2>\n";
      const auto found = listings.texts.find(listings.field);
      AppendTexts(out, listings.field,
                  found == listings.texts.end() ? std::vector<TextAnswer>{}
                                                : found->second);
    }
    out += "</body></html>\n";
    return out;
  }

  for (const PageQuestion& question : results.structure.questions) {
    out += "<section class=\"question\">\n";
    AppendQuestionHeading(out, question);
    if (!question.choices.empty()) AppendChart(out, results, question);
    for (const std::string& field : question.text_fields) {
      out += "<p class=\"text-count\">";
      out += std::to_string(results.Count(AnsweredKey(field)));
      out += " answered</p>\n";
      const auto found = listings.texts.find(field);
      if (found != listings.texts.end()) AppendTexts(out, field, found->second);
    }
    out += "</section>\n";
  }
  out +=
      "<section class=\"respondents\">\n<h2>Names and e-mail "
      "addresses</h2>\n";
  AppendRespondents(out, listings.respondents);
  const std::int64_t others = results.Count(OtherFieldsKey());
  if (others > 0) {
    out += "<p class=\"other\">" + std::to_string(others) +
           " posted fields that this page does not have are in the CSV's "
           "<code>other</code> column.</p>\n";
  }
  out += "</section>\n</body></html>\n";
  return out;
}

std::string ResultsIndexHtml(const std::vector<PageSummary>& pages) {
  std::string out = Head("Results");
  out +=
      "<h1>Results</h1>\n<table class=\"pages\"><tr><th>Survey</th>"
      "<th>Responses</th><th>Last response (UTC)</th><th></th></tr>\n";
  for (const PageSummary& page : pages) {
    out += "<tr><td><a href=\"";
    AppendHtml(out, ResultsAddress(page.page, ""));
    out += "\">";
    AppendHtml(out, page.page);
    out += "</a></td><td class=\"count\">" + std::to_string(page.responses) +
           "</td><td>";
    AppendHtml(out, page.last_at);
    out += "</td><td><a href=\"";
    AppendHtml(out, ResultsAddress(page.page, ".csv"));
    out += "\">CSV</a></td></tr>\n";
  }
  out += "</table>\n</body></html>\n";
  return out;
}

}  // namespace pollwick
