/*
 * Renders the HTML results of one survey page and prepares the data it needs. ResultsCountRequest
 * tells the store which fields to count for each question and which field to cross-tab by.
 * ReadTextListings fetches one window of each text field's answers, with flags for newer and older
 * ones. ResultsPageHtml passes both, with the query, to PageWriter, which appends every section to
 * one string in a fixed order. A non-empty `query.list` switches the page to a single listing: the
 * share section, timeline, other-fields note, settings and every question that lacks that field
 * are left out.
 */
#include "collector/results/results_page.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <set>

#include "collector/results/count_text.h"
#include "collector/results/html_page.h"
#include "collector/results/page_results.h"
#include "collector/results/share_section.h"
#include "collector/results/timeline.h"
#include "collector/results/web_text.h"
#include "collector/store/tallies.h"

namespace pollwick {
namespace {

// A question whose every answer is a check box: its "answered" are those
// who chose at least one.
bool AllBoxes(const PageQuestion& question) {
  // A question that also has a text field does not count as all boxes, and `!choices.empty()` is
  // needed because all_of is true for an empty range.
  return !question.choices.empty() && question.text_fields.empty() &&
         std::all_of(question.choices.begin(), question.choices.end(),
                     [](const PageChoice& c) {
                       return c.role == FieldRole::kCheckBox;
                     });
}

template <typename Map, typename Key>
std::int64_t Get(const Map& map, const Key& key) {
  // A key that the store never counted reads as 0.
  const auto found = map.find(key);
  return found == map.end() ? 0 : found->second;
}

// What a choice posts: a radio its value, a check box "on" (the page's
// boxes have no value, and browsers send that one).
std::string PostedChoiceValue(const PageChoice& choice) {
  return choice.role == FieldRole::kRadio ? choice.value : "on";
}

TallyKey ChoiceTally(const PageChoice& choice) {
  // A radio is counted per value, for example field "q2" with value "yes". A check box posts only
  // "on", so it is counted by its field having been answered.
  return choice.role == FieldRole::kRadio
             ? ChoiceKey(choice.field, choice.value)
             : AnsweredKey(choice.field);
}

std::string Decimal(double number) {
  // Two decimals for the SVG bar width, for example a share of 1/3 gives "33.33".
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", number);
  return text;
}

class PageWriter {
 public:
  PageWriter(const ResultsPageInput& input, std::string& out)
      : in_(input),
        counts_(input.counts),
        query_(input.query),
        address_(ResultsAddress(input.page, "")),
        out_(out) {}

  void Write() {
    // Without a title, the file name serves as the heading.
    const std::string& title =
        in_.structure.title.empty() ? in_.page : in_.structure.title;
    AppendPageStart(out_, "Results: " + title);
    out_ += "<h1>";
    AppendHtml(out_, title);
    out_ += "</h1>\n";
    if (in_.removed) {
      out_ +=
          "<p class=\"removed\"><strong>page removed</strong>: the page's "
          "file is gone; these results read the copy kept with the "
          "responses.</p>\n";
    }
    WriteSummary();
    // The address is not shared once the page is gone, nor inside a single listing.
    if (!in_.removed && query_.list.empty()) {
      AppendShareSection(out_, in_.survey_address);
    }
    WriteFilters();
    WriteDownloads();
    WriteForm();
    if (query_.list.empty()) WriteTimeline();
    for (const PageQuestion& question : in_.structure.questions) {
      WriteQuestion(question);
    }
    const std::int64_t others = Get(counts_.tallies, OtherFieldsKey());
    // Fields posted without a place on the page are mentioned only on the full page, and only when
    // there are any.
    if (others > 0 && query_.list.empty()) {
      out_ += "<p class=\"other muted\">" + CountText(others) +
              " posted fields that this page does not have are kept with "
              "their responses.</p>\n";
    }
    if (in_.settings && query_.list.empty()) {
      AppendSettingsSection(out_, *in_.settings);
    }
    AppendPageEnd(out_);
  }

 private:
  // The page's address with `query`; the bare address when it is empty.
  std::string Link(const ResultsQuery& query) const {
    return address_ + query.Text();
  }

  void WriteSummary() {
    out_ += "<p class=\"summary\"><strong class=\"responses\">" +
            CountText(counts_.responses) + "</strong> ";
    // Only exactly 1 takes the singular; 0 reads "0 responses".
    out_ += counts_.responses == 1 ? "response" : "responses";
    if (query_.HasFilter()) out_ += " match the filters";
    // first_at and last_at are read only when at least one response matched.
    if (counts_.responses > 0) {
      out_ += ", the first <span class=\"first\">";
      AppendHtml(out_, in_.zone.ShowTime(std::string_view(counts_.first_at)));
      out_ += "</span>, the last <span class=\"last\">";
      AppendHtml(out_, in_.zone.ShowTime(std::string_view(counts_.last_at)));
      out_ += "</span>";
    }
    out_ += ".</p>\n";
  }

  // "2) Would you use it again?: a) Yes", or the field and value as posted
  // when the page has no such answer.
  std::string FilterName(const std::string& field,
                         const std::string& value) const {
    for (const PageQuestion& question : in_.structure.questions) {
      for (const PageChoice& choice : question.choices) {
        // Comparing against the posted value lets a check-box filter (value "on") find its label.
        // The first matching choice across all questions wins.
        if (choice.field == field && PostedChoiceValue(choice) == value) {
          return QuestionName(question) + ": " + choice.label;
        }
      }
    }
    return field + ": " + value;
  }

  static std::string QuestionName(const PageQuestion& question) {
    // An unnumbered question is named by its text alone, without a ")".
    if (question.number.empty()) return question.text;
    return question.number + ") " + question.text;
  }

  void WriteRemovable(std::string_view text, const ResultsQuery& without) {
    out_ += "<li>";
    AppendHtml(out_, text);
    out_ += " ";
    AppendLink(out_, Link(without), "remove", "remove");
    out_ += "</li>\n";
  }

  void WriteFilters() {
    // The search is tested apart from HasFilter, so a search on its own still shows this section.
    if (!query_.HasFilter() && query_.search.empty()) return;
    out_ +=
        "<section class=\"filters\"><p>Only responses that match:</p>"
        "<ul class=\"plain\">\n";
    for (const auto& [field, value] : query_.where) {
      WriteRemovable(FilterName(field, value), query_.Removing(field, value));
    }
    if (!query_.from.empty()) {
      // Each removal link starts from Unpaged() and not from the query itself, so it does not
      // carry the current paging position.
      ResultsQuery without = query_.Unpaged();
      without.from.clear();
      WriteRemovable("received from " + query_.from, without);
    }
    if (!query_.to.empty()) {
      ResultsQuery without = query_.Unpaged();
      without.to.clear();
      WriteRemovable("received up to " + query_.to, without);
    }
    if (!query_.search.empty()) {
      ResultsQuery without = query_.Unpaged();
      without.search.clear();
      WriteRemovable("answers holding \"" + query_.search + "\"", without);
    }
    out_ += "</ul>";
    // "Show all responses" drops every filter but keeps the cross-tab field.
    ResultsQuery none;
    none.by = query_.by;
    AppendLink(out_, Link(none), "Show all responses", "remove");
    out_ += "</section>\n";
  }

  void WriteDownloads() {
    // Only the filter part of the query rides on the download links.
    const std::string filter = query_.FilterOnly().Text();
    out_ += "<p class=\"downloads\">Download: ";
    const std::pair<const char*, const char*> kDownloads[] = {
        {".csv", "CSV"},
        {".xlsx", "Excel"},
        {".sav", "SPSS"},
        {".json", "JSON"}};
    // A separator follows each of the four formats, and "each response" comes last, so the list
    // never ends on a separator.
    for (const auto& [suffix, name] : kDownloads) {
      AppendLink(out_, ResultsAddress(in_.page, suffix) + filter, name);
      out_ += " &middot; ";
    }
    AppendLink(out_, ResultsAddress(in_.page, "/responses") + filter,
               "each response");
    out_ += "</p>\n";
  }

  void AppendHidden(std::string_view name, std::string_view value) {
    out_ += "<input type=\"hidden\" name=\"";
    AppendHtml(out_, name);
    out_ += "\" value=\"";
    AppendHtml(out_, value);
    out_ += "\">";
  }

  // One GET form: search, days and cross-tab; the where= filters ride
  // along hidden.
  void WriteForm() {
    out_ += "<form class=\"search\" method=\"get\" action=\"";
    AppendHtml(out_, address_);
    out_ += "\">";
    // Only the where= parts are hidden: search, from and to are visible inputs in this form, and
    // hiding them as well would send them twice.
    for (const auto& [name, value] : query_.FilterOnly().Parts()) {
      if (name == "where") AppendHidden(name, value);
    }
    // Keeping list makes a submitted search stay inside the single listing.
    if (!query_.list.empty()) AppendHidden("list", query_.list);
    out_ +=
        "<input type=\"search\" name=\"q\" placeholder=\"Answers holding a "
        "word\" aria-label=\"Search the text answers\" value=\"";
    AppendHtml(out_, query_.search);
    out_ += "\"><label>From <input type=\"date\" name=\"from\" value=\"";
    AppendHtml(out_, query_.from);
    out_ += "\"></label><label>To <input type=\"date\" name=\"to\" value=\"";
    AppendHtml(out_, query_.to);
    out_ +=
        "\"></label><label>Cross-tab by <select name=\"by\">"
        "<option value=\"\">nothing</option>";
    std::set<std::string> offered;
    for (const PageQuestion& question : in_.structure.questions) {
      for (const PageChoice& choice : question.choices) {
        const bool radio = choice.role == FieldRole::kRadio;
        // Radios of one group share a field, so the group is offered once, named by its question.
        // Each check box has its own field, so it is named "question: label".
        if (!offered.insert(choice.field).second) continue;
        out_ += "<option value=\"";
        AppendHtml(out_, choice.field);
        out_ += choice.field == query_.by ? "\" selected>" : "\">";
        AppendHtml(out_, radio ? QuestionName(question)
                               : QuestionName(question) + ": " + choice.label);
        out_ += "</option>";
      }
    }
    out_ += "</select></label><button type=\"submit\">Show</button></form>\n";
  }

  void WriteTimeline() {
    AppendTimeline(out_, CountTimeline(counts_.quarter_hours, in_.zone),
                   in_.zone);
  }

  void WriteQuestion(const PageQuestion& question) {
    // The question holds the listed field only when that field is among its text fields.
    const bool listing_here =
        !query_.list.empty() &&
        std::find(question.text_fields.begin(), question.text_fields.end(),
                  query_.list) != question.text_fields.end();
    // In a single listing, every other question is skipped entirely, header and all.
    if (!query_.list.empty() && !listing_here) return;
    const std::int64_t answered = Get(counts_.answered, question.number);
    out_ += "<section class=\"question\" data-number=\"";
    AppendHtml(out_, question.number);
    out_ += "\">\n<h2>";
    AppendHtml(out_, QuestionName(question));
    out_ += "</h2>\n<p class=\"tally\"><span class=\"answered\">" +
            CountText(answered) + "</span> answered, <span class=\"skipped\">" +
            CountText(std::max<std::int64_t>(0, counts_.responses - answered)) +
            "</span> skipped";
    // For an all-box question, answered already means chose at least one, so the same number is
    // repeated under that wording.
    if (AllBoxes(question)) {
      out_ += "; <span class=\"chose\">" + CountText(answered) +
              "</span> chose at least one";
    }
    out_ += "</p>\n";
    // The listed question shows only its texts, without the chart or the cross-tab.
    if (!listing_here) {
      WriteChoices(question, answered);
      WriteCrossTab(question);
    }
    for (const std::string& field : question.text_fields) {
      const auto found = in_.texts.find(field);
      // A text field with no listing in the input is passed over.
      if (found != in_.texts.end()) WriteTexts(field, found->second);
    }
    out_ += "</section>\n";
  }

  void WriteChoices(const PageQuestion& question, std::int64_t answered) {
    if (question.choices.empty()) return;
    out_ += "<ul class=\"chart plain\">\n";
    for (const PageChoice& choice : question.choices) {
      const std::int64_t count = Get(counts_.tallies, ChoiceTally(choice));
      const std::string value = PostedChoiceValue(choice);
      // An answer is active when the query already filters on its field and posted value.
      const bool active = query_.Has(choice.field, value);
      out_ += "<li class=\"answer\" data-field=\"";
      AppendHtml(out_, choice.field);
      out_ += "\" data-value=\"";
      AppendHtml(out_, value);
      out_ +=
          "\" data-count=\"" + std::to_string(count) + "\"><div class=\"row\">";
      // A label filters on its answer; an active one takes the filter off.
      AppendLink(out_,
                 Link(active ? query_.Removing(choice.field, value)
                             : query_.Adding(choice.field, value)),
                 choice.label, active ? "label active" : "label");
      out_ += " <span class=\"count\">" + CountText(count) + " (" +
              PercentText(count, answered) + ")</span></div>";
      const double share =
          answered > 0 ? 100.0 * std::min(count, answered) / answered : 0;
      out_ +=
          "<svg class=\"bar\" viewBox=\"0 0 100 4\" preserveAspectRatio="
          "\"none\" aria-hidden=\"true\"><rect width=\"100\" height=\"4\" "
          "fill=\"#e4e9f0\"></rect><rect width=\"" +
          Decimal(share) + "\" height=\"4\" fill=\"#2f6db5\"></rect></svg>";
      out_ += "</li>\n";
    }
    out_ += "</ul>\n";
  }

  // The by= field's answers as columns: the page's own, then any other
  // value posted, in order.
  std::vector<std::pair<std::string, std::string>> ByColumns() const {
    std::vector<std::pair<std::string, std::string>> columns;
    std::set<std::string> known;
    for (const PageQuestion& question : in_.structure.questions) {
      for (const PageChoice& choice : question.choices) {
        if (choice.field != query_.by) continue;
        const std::string value = PostedChoiceValue(choice);
        if (known.insert(value).second)
          columns.emplace_back(value, choice.label);
      }
    }
    // A set keeps the extra values unique and sorted. With page values yes and no and a posted
    // "maybe", the columns are yes, no, maybe.
    std::set<std::string> others;
    for (const auto& [key, count] : counts_.by) {
      if (!known.contains(key.second)) others.insert(key.second);
    }
    for (const std::string& value : others) columns.emplace_back(value, value);
    return columns;
  }

  void WriteCrossTab(const PageQuestion& question) {
    if (query_.by.empty() || question.choices.empty()) return;
    for (const PageChoice& choice : question.choices) {
      if (choice.field == query_.by) return;  // against itself: the chart
    }
    const auto columns = ByColumns();
    // No columns means the page has no such choice and nothing under that field was counted, so no
    // table is drawn.
    if (columns.empty()) return;
    // The title stays outside the table, which may scroll sideways.
    out_ += "<p class=\"caption muted\">Against ";
    AppendHtml(out_, ByName());
    out_ += " (shares of each row)</p>\n<table class=\"crosstab\" data-by=\"";
    AppendHtml(out_, query_.by);
    // Focusable, so that a keyboard can scroll it too.
    out_ += "\" tabindex=\"0\">\n<tr><th></th>";
    for (const auto& [value, label] : columns) {
      out_ += "<th class=\"n\">";
      AppendHtml(out_, label);
      out_ += "</th>";
    }
    out_ += "<th class=\"n\">All</th></tr>\n";
    for (const PageChoice& choice : question.choices) {
      const TallyKey key = ChoiceTally(choice);
      // The row total is the sum of its own columns. It is the denominator of each cell's
      // percentage and the "All" cell, and it can differ from the question's answered count.
      std::int64_t row = 0;
      for (const auto& column : columns)
        row += Get(counts_.by, std::pair{key, column.first});
      out_ += "<tr><th>";
      AppendHtml(out_, choice.label);
      out_ += "</th>";
      for (const auto& column : columns) {
        const std::int64_t count =
            Get(counts_.by, std::pair{key, column.first});
        out_ += "<td class=\"n\" data-count=\"" + std::to_string(count) +
                "\">" + CountText(count) + " (" + PercentText(count, row) +
                ")</td>";
      }
      out_ += "<td class=\"n\">" + CountText(row) + "</td></tr>\n";
    }
    out_ += "</table>\n";
  }

  // Names the by= field as the form's chooser does, falling back to the raw field name when the
  // page has no such choice.
  std::string ByName() const {
    for (const PageQuestion& question : in_.structure.questions) {
      for (const PageChoice& choice : question.choices) {
        if (choice.field != query_.by) continue;
        return choice.role == FieldRole::kRadio
                   ? QuestionName(question)
                   : QuestionName(question) + ": " + choice.label;
      }
    }
    return query_.by;
  }

  void WriteTexts(const std::string& field, const TextListing& listing) {
    out_ += "<ul class=\"texts plain\" data-field=\"";
    AppendHtml(out_, field);
    out_ += "\">\n";
    for (const TextAnswer& answer : listing.answers) {
      out_ += "<li><span class=\"when muted\">";
      AppendHtml(out_, in_.zone.ShowTime(std::string_view(answer.received_at)));
      out_ += "</span> <span class=\"text pre\">";
      AppendHtml(out_, answer.value);
      out_ += "</span></li>\n";
    }
    out_ += "</ul>\n";
    // The list element is written even when empty, and the note follows it.
    if (listing.answers.empty()) {
      out_ += "<p class=\"muted\">No answers";
      if (!query_.search.empty()) {
        out_ += " holding \"";
        AppendHtml(out_, query_.search);
        out_ += "\"";
      }
      out_ += ".</p>\n";
    }
    WritePaging(field, listing);
  }

  void WritePaging(const std::string& field, const TextListing& listing) {
    // Without more answers on either side, paging is shown only in a single listing, which still
    // needs its "All results" link.
    if (!listing.newer && !listing.older && query_.list.empty()) return;
    out_ += "<p class=\"paging\">";
    ResultsQuery paged = query_.Unpaged();
    paged.list = field;
    if (listing.newer && !listing.answers.empty()) {
      // Newer answers start after the newest one shown; the reset keeps the "after" cursor off the
      // link to earlier answers.
      paged.after = listing.answers.front().seq;
      AppendLink(out_, Link(paged), "Newer answers", "newer");
      paged.after.reset();
    }
    if (listing.older && !listing.answers.empty()) {
      // Earlier answers start before the oldest one shown.
      paged.before = listing.answers.back().seq;
      AppendLink(out_, Link(paged), "Earlier answers", "more");
    }
    if (!query_.list.empty()) {
      AppendLink(out_, Link(query_.Unpaged()), "All results", "back");
    }
    out_ += "</p>\n";
  }

  const ResultsPageInput& in_;
  const FilteredCounts& counts_;
  const ResultsQuery& query_;
  const std::string address_;
  std::string& out_;
};

}  // namespace

CountRequest ResultsCountRequest(const PageStructure& structure,
                                 const ResultsQuery& query) {
  CountRequest request;
  for (const PageQuestion& question : structure.questions) {
    // Questions with the same number, including several unnumbered ones, add their fields into one
    // group.
    auto& fields = request.groups[question.number];
    for (const PageChoice& choice : question.choices)
      fields.push_back(choice.field);
    for (const std::string& field : question.text_fields)
      fields.push_back(field);
  }
  request.by = query.by;
  return request;
}

std::map<std::string, TextListing> ReadTextListings(
    ResponseStore& store, std::string_view page, const PageStructure& structure,
    const ResultsQuery& query, const ResponseFilter& filter) {
  // With no before cursor, the read starts from the newest answer.
  constexpr std::int64_t kNewest = std::numeric_limits<std::int64_t>::max();
  std::map<std::string, TextListing> listings;
  for (const PageQuestion& question : structure.questions) {
    for (const std::string& field : question.text_fields) {
      if (!query.list.empty() && query.list != field) continue;
      TextListing& listing = listings[field];
      // One more than shown tells whether there are more.
      const int shown = query.list.empty() ? kTextsOnPage : kTextsPerListing;
      if (query.after) {
        listing.answers =
            store.TextsAfter(page, field, filter, *query.after, shown + 1);
        listing.newer =
            listing.answers.size() > static_cast<std::size_t>(shown);
        // An after cursor came from a link under older answers, so older is set without being
        // read.
        listing.older = true;  // the one the link came from, at least
        if (listing.newer) listing.answers.pop_back();
        // After dropping the extra answer at the far end, the list is reversed into newest first.
        std::reverse(listing.answers.begin(), listing.answers.end());
      } else {
        listing.answers = store.TextsBefore(
            page, field, filter, query.before.value_or(kNewest), shown + 1);
        listing.older =
            listing.answers.size() > static_cast<std::size_t>(shown);
        // A before cursor means the reader has already paged back, so newer answers exist.
        listing.newer = query.before.has_value();
        if (listing.older) listing.answers.pop_back();
      }
    }
  }
  return listings;
}

std::string ResultsPageHtml(const ResultsPageInput& input) {
  std::string out;
  // The temporary writer appends straight into `out`, which is then returned.
  PageWriter(input, out).Write();
  return out;
}

}  // namespace pollwick
