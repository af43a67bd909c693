// The results page as the collector serves it from a real SQLite file:
// what each filter keeps, the links that set and take off filters, the
// cross-tabs, the timeline, the text listings paged both ways and the
// results of a page whose file is gone.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "tests/collector/collector_fixture.h"

namespace pollwick {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using namespace testing;

// The sample page's results address, with its space percent-encoded; each test appends its query
// string to it.
constexpr char kPage[] = "/results/My%20Product%20Survey.htm";

// Every match of `pattern`'s groups in `body`, the groups joined by '/'.
std::vector<std::string> All(const std::string& body, const char* pattern) {
  // One string per match, holding groups 1 and on joined by '/'. A pattern with two groups that
  // matches "3" and "2" yields "3/2", which is how the cases below write their expectations.
  const std::regex regex(pattern);
  std::vector<std::string> found;
  for (std::sregex_iterator at(body.begin(), body.end(), regex), end; at != end;
       ++at) {
    std::string joined;
    // Group 0, the whole match, is skipped, and '/' only goes before the second and later groups.
    for (std::size_t group = 1; group < at->size(); ++group) {
      joined += (group > 1 ? "/" : "") + (*at)[group].str();
    }
    found.push_back(joined);
  }
  return found;
}

// "answered/skipped" of each question.
std::vector<std::string> Tallies(const std::string& body) {
  // Counts may carry thousands separators, so digits and commas are both taken.
  return All(body,
             "<span class=\"answered\">([0-9,]+)</span> answered, "
             "<span class=\"skipped\">([0-9,]+)</span> skipped");
}

// "field=value count (share)" of each answer.
std::vector<std::string> Answers(const std::string& body) {
  // The lazy ".*?" pairs each data-field with the nearest count span after it rather than the last
  // one further on.
  return All(body,
             "data-field=\"([^\"]*)\" data-value=\"([^\"]*)\" data-count="
             "\"[0-9]+\">.*?<span class=\"count\">([^<]*)</span>");
}

std::string ResponsesShown(const std::string& body) {
  // A missing total or more than one total gives "?", so such a page fails the comparison instead
  // of one total being picked.
  const auto found = All(body, "<strong class=\"responses\">([0-9,]+)<");
  return found.size() == 1 ? found[0] : "?";
}

// A link's address as the browser follows it.
std::string Follow(std::string href) {
  // Only "&amp;" is undone, which is enough for the links these tests follow before further
  // parameters are appended with raw '&'.
  return std::regex_replace(href, std::regex("&amp;"), "&");
}

class ResultsPageTest : public CollectorTest {
 protected:
  // Five responses over six days, posted at their times (UTC).
  void PostFive() {
    // The second and third posts fall either side of UTC midnight, and the zone cases depend on
    // that. "3%29+a%29" decodes to the check box name "3) a)", and "+a%29" to " a)". The fifth
    // response fills in only UserName, so it counts as a response that skips all four questions.
    const std::pair<const char*, const char*> kPosts[] = {
        {"2026-01-01T10:00:00Z", "1=Kettle&2=+a%29&3%29+a%29=on&4=fast"},
        {"2026-01-01T23:30:00Z", "2=+b%29&3%29+a%29=on&3%29+b%29=on"},
        {"2026-01-02T00:30:00Z", "1=Toaster&4=loud"},
        {"2026-01-05T12:00:00Z", "1=Kettle&2=+a%29&3%29+c%29=on"},
        {"2026-01-06T12:00:00Z", "UserName=Eve"},
    };
    for (const auto& [time, body] : kPosts) {
      // The clock is moved before each post so that the response is stored with that instant. The
      // parse result is dereferenced without a check, so each time string must be valid.
      clock_.now = std::chrono::system_clock::from_time_t(
          *ResultsTimeZone::ReadIsoUtc(time));
      ASSERT_EQ(Post(body).status, 200) << body;
    }
  }

  void UseZone(const char* name) {
    // collector_ is dropped so that the next request does not go through a collector made under
    // the earlier zone.
    zone_ = *ResultsTimeZone::Named(name);
    collector_.reset();
  }
};

TEST_F(ResultsPageTest, EachFilterKeepsItsResponsesAndCountsOnlyThem) {
  PostFive();
  struct Case {
    const char* zone;
    const char* query;
    const char* responses;
    std::vector<std::string> tallies;  // questions 1 to 4
    std::vector<std::string> answers;  // 2: a b c, 3: a b c
  };
  // Worked numbers for the unfiltered row: question 2 is answered by responses 1, 2 and 4, giving
  // 3/2. a) is two of those three, giving 67%; shares are of the answered, not of all five.
  const Case kCases[] = {
      {"UTC",
       "",
       "5",
       {"3/2", "3/2", "3/2", "2/3"},
       {"2/a)/2 (67%)", "2/b)/1 (33%)", "2/c)/0 (0%)", "3) a)/on/2 (67%)",
        "3) b)/on/1 (33%)", "3) c)/on/1 (33%)"}},
      {"UTC",
       "?where=2:a%29",
       "2",
       {"2/0", "2/0", "2/0", "1/1"},
       {"2/a)/2 (100%)", "2/b)/0 (0%)", "2/c)/0 (0%)", "3) a)/on/1 (50%)",
        "3) b)/on/0 (0%)", "3) c)/on/1 (50%)"}},
      // One field's values OR'ed; another field AND'ed.
      {"UTC",
       "?where=2:a%29&where=2:+b%29",
       "3",
       {"2/1", "3/0", "3/0", "1/2"},
       {"2/a)/2 (67%)", "2/b)/1 (33%)", "2/c)/0 (0%)", "3) a)/on/2 (67%)",
        "3) b)/on/1 (33%)", "3) c)/on/1 (33%)"}},
      {"UTC",
       "?where=2:a%29&where=2:b%29&where=3%29+a%29:on",
       "2",
       {"1/1", "2/0", "2/0", "1/1"},
       {"2/a)/1 (50%)", "2/b)/1 (50%)", "2/c)/0 (0%)", "3) a)/on/2 (100%)",
        "3) b)/on/1 (50%)", "3) c)/on/0 (0%)"}},
      {"UTC", "?where=2:d%29", "0", {"0/0", "0/0", "0/0", "0/0"}, {}},
      // Days are inclusive, in the results' zone.
      {"UTC", "?from=2026-01-02", "3", {"2/1", "1/2", "1/2", "1/2"}, {}},
      {"UTC", "?to=2026-01-01", "2", {"1/1", "2/0", "2/0", "1/1"}, {}},
      {"UTC",
       "?from=2026-01-02&to=2026-01-05",
       "2",
       {"2/0", "1/1", "1/1", "1/1"},
       {}},
      {"America/New_York",
       "?to=2026-01-01",
       "3",
       {"2/1", "2/1", "2/1", "2/1"},
       {}},
      {"Asia/Tokyo",
       "?from=2026-01-02&to=2026-01-02",
       "2",
       {"1/1", "1/1", "1/1", "1/1"},
       {}},
  };
  // In New York, 1 January ends at 05:00 UTC on the 2nd, so the 00:30 post counts toward it,
  // giving 3. Tokyo's 2 January runs from 15:00 UTC on the 1st to 15:00 UTC on the 2nd, which
  // holds the 23:30 and 00:30 posts only.
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.zone) + " " + c.query);
    UseZone(c.zone);
    const Outcome page = Results(kPage + std::string(c.query));
    ASSERT_EQ(page.status, 200) << page.body;
    EXPECT_EQ(ResponsesShown(page.body), c.responses);
    EXPECT_EQ(Tallies(page.body), c.tallies);
    if (!c.answers.empty()) {
      EXPECT_EQ(Answers(page.body), c.answers);
    }
  }
  // Each of these is refused: a where with no colon, an empty field, an impossible date, a
  // non-date, a non-numeric before, and before given together with after.
  for (const char* query : {"?where=2", "?where=:x", "?from=2026-02-30",
                            "?to=soon", "?before=x", "?before=1&after=2"}) {
    EXPECT_EQ(Results(kPage + std::string(query)).status, 400) << query;
  }
}

TEST_F(ResultsPageTest, LabelsSetFiltersAndTheFilterBoxTakesThemOff) {
  PostFive();
  const std::string all = Results(kPage).body;
  // Matches the label link of answer a) of question 2 on the unfiltered page; it must hold that
  // single filter and nothing else.
  const auto labels = All(all,
                          "data-field=\"2\" data-value=\"a\\)\"[^>]*>"
                          "<div class=\"row\"><a href=\"([^\"]*)\" "
                          "class=\"label\">a\\) Yes</a>");
  ASSERT_THAT(labels, ElementsAre("/results/My%20Product%20Survey.htm"
                                  "?where=2:a%29"));
  // Follow turns "&amp;" back into '&' before the raw parameters are appended. by and q shape the
  // view, while from chooses responses.
  const std::string filtered =
      Results(Follow(labels[0]) + "&from=2026-01-01&by=2&q=x").body;
  EXPECT_EQ(ResponsesShown(filtered), "2");
  // The downloads carry what chooses the responses, not the view.
  EXPECT_THAT(All(filtered, "href=\"([^\"]*\\.csv[^\"]*)\""),
              ElementsAre("/results/My%20Product%20Survey.csv?where=2:a%29"
                          "&amp;from=2026-01-01"));
  // One remove link for each filter and the search, each taking off only
  // its own.
  EXPECT_THAT(
      All(filtered,
          "<li>([^<]*) <a href=\"[^?]*\\?([^\"]*)\" class=\"remove\""),
      ElementsAre(
          "2) Would you use this product again?: a) Yes/"
          "from=2026-01-01&amp;by=2&amp;q=x",
          "received from 2026-01-01/where=2:a%29&amp;by=2&amp;q=x",
          "answers holding &quot;x&quot;/where=2:a%29&amp;from=2026-01-01"
          "&amp;by=2"));
  // The active label takes its filter off again.
  EXPECT_THAT(filtered, HasSubstr("href=\"/results/My%20Product%20Survey.htm"
                                  "?from=2026-01-01&amp;by=2&amp;q=x\" "
                                  "class=\"label active\">a) Yes<"));
  // With no filter set, no filter box is shown at all.
  EXPECT_THAT(all, Not(HasSubstr("class=\"filters\"")));
}

TEST_F(ResultsPageTest, CrossTabsCountEachAnswerAgainstAnother) {
  PostFive();
  // Rows are the check boxes 3) a), b), c) and columns the radio's a), b), c). Row 3) a) holds
  // response 1 (radio a) and response 2 (radio b), giving 1 (50%), 1 (50%) and 0. Row 3) c) holds
  // only response 4, so its a) cell is 1 (100%).
  const std::string page = Results(kPage + std::string("?by=2")).body;
  // Under the check boxes, against the radio's a) b) c): counts with the
  // share of each row.
  EXPECT_EQ(All(page, "<td class=\"n\" data-count=\"[0-9]+\">([^<]*)</td>"),
            (std::vector<std::string>{"1 (50%)", "1 (50%)", "0 (0%)", "0 (0%)",
                                      "1 (100%)", "0 (0%)", "1 (100%)",
                                      "0 (0%)", "0 (0%)"}));
  EXPECT_EQ(All(page, "<table class=\"crosstab\" data-by=\"([^\"]*)\""),
            std::vector<std::string>{"2"});
  // Without by, no cross-tab is drawn.
  EXPECT_THAT(Results(kPage).body, Not(HasSubstr("crosstab")));
}

// A bar is drawn for every day in the span, empty days included. In UTC that is 1 to 6 January: 2,
// 1, 0, 0, 1, 1. The hourly case spans 10:00 on the 1st to 00:00 on the 2nd, which is fifteen
// bars, with counts at the first hour, at 23:00 and at 00:00.
TEST_F(ResultsPageTest, TimelineCountsPerDayOrPerHourWithinThreeDays) {
  PostFive();
  const struct {
    const char* zone;
    const char* query;
    const char* unit;
    std::vector<std::string> bars;
  } kCases[] = {
      {"UTC", "", "day", {"2", "1", "0", "0", "1", "1"}},
      // Kathmandu's days start at 18:15 UTC.
      {"Asia/Kathmandu", "", "day", {"1", "2", "0", "0", "1", "1"}},
      {"UTC",
       "?to=2026-01-02",
       "hour",
       {"1", "0", "0", "0", "0", "0", "0", "0", "0", "0", "0", "0", "0", "1",
        "1"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.zone) + c.query);
    UseZone(c.zone);
    const std::string page = Results(kPage + std::string(c.query)).body;
    EXPECT_THAT(page, HasSubstr(std::string("<h2>Responses per ") + c.unit));
    EXPECT_EQ(All(page, "<rect class=\"bar\" data-count=\"([0-9]+)\""), c.bars);
  }
  // At +05:45, 10:00 UTC reads 15:45 and 12:00 UTC reads 17:45, the first and last posts.
  UseZone("Asia/Kathmandu");
  EXPECT_THAT(Results(kPage).body,
              HasSubstr("the first <span class=\"first\">1 Jan 2026, 15:45 "
                        "+05:45</span>, the last <span class=\"last\">6 Jan "
                        "2026, 17:45 +05:45</span>"));
}

TEST_F(ResultsPageTest, AKeptPageShowsItsResultsOnceItsFileIsGone) {
  PostFive();
  // The responses stay in the store, so the tallies below equal the unfiltered UTC row.
  std::filesystem::remove(site_ / kSamplePageName);
  const std::string index = Results("/results").body;
  EXPECT_THAT(index, HasSubstr(">My Product Survey.htm</a> <span "
                               "class=\"removed-mark muted\">page removed"));
  const Outcome page = Results(kPage);
  EXPECT_EQ(page.status, 200);
  EXPECT_THAT(page.body, HasSubstr("<strong>page removed</strong>"));
  EXPECT_THAT(page.body, Not(HasSubstr("Share the survey")));  // nowhere
  EXPECT_EQ(Tallies(page.body),
            (std::vector<std::string>{"3/2", "3/2", "3/2", "2/3"}));
  EXPECT_EQ(Results("/results/My%20Product%20Survey.csv").status, 200);
  // A name that has no stored responses and no file gives 404.
  EXPECT_EQ(Results("/results/Never%20There.htm").status, 404);

  // Responses stored before pages were kept: their count, without the
  // questions.
  NewResponse old;
  old.id = "old";
  old.page = "old.htm";
  old.received_at = "2025-06-01T08:00:00Z";
  old.fields = {{"UserName", "x"}};
  // Add takes a span; this one covers the single response.
  store_.Add({&old, 1});
  const Outcome bare = Results("/results/old.htm");
  EXPECT_EQ(bare.status, 200);
  EXPECT_EQ(ResponsesShown(bare.body), "1");
  EXPECT_THAT(bare.body, HasSubstr("<h1>old.htm</h1>"));
  EXPECT_THAT(Results("/results").body,
              HasSubstr(">old.htm</a> <span class=\"removed-mark muted\">"));
}

// The address to share: --public-url's, else the Host the owner's browser
// asked for, by HTTPS when it came so; with its QR code, or why not.
TEST_F(ResultsPageTest, SharesTheAddressRespondentsOpen) {
  // The first case keeps an IPv6 host in brackets with its port, over HTTPS. In the second,
  // --public-url applies with no Host given. In the third, neither is known and no address is
  // shown.
  const struct {
    const char *public_url, *host;
    bool secure;
    std::string address;  // empty: unknown
  } kCases[] = {
      {"", "[2001:db8::1]:8443", true, "https://[2001:db8::1]:8443/"},
      {"http://example.org", "", false, "http://example.org/"},
      {"", "", true, ""},
  };
  for (const auto& test : kCases) {
    // The collector is dropped after each change to the public URL, as in UseZone.
    public_url_ = test.public_url;
    collector_.reset();
    const std::string page =
        Ask({.target = kPage,
             .authorization = std::string("Bearer ") + kToken,
             .host = test.host,
             .secure = test.secure})
            .body;
    const std::vector<std::string> shown =
        All(page,
            "id=\"survey-address\" type=\"text\" readonly value=\"([^\"]*)"
            "\">.*aria-label=\"QR code of ([^\"]*)\"");
    // All joins the field value and the QR label with '/', which is why the expected string
    // repeats the address around a '/'.
    EXPECT_EQ(shown,
              test.address.empty()
                  ? std::vector<std::string>{}
                  : std::vector<std::string>{test.address +
                                             "My%20Product%20Survey.htm/" +
                                             test.address +
                                             "My%20Product%20Survey.htm"})
        << test.host;
    // The hint to start serve with --public-url appears exactly when no address could be worked
    // out.
    EXPECT_EQ(page.find("start serve with --public-url") != std::string::npos,
              test.address.empty());
  }
}

}  // namespace
}  // namespace pollwick
