// Single responses and deleting them, asked of a collector over a real
// SQLite file: who may delete, what goes, and what stays.
#include "collector/http/results_routes.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <vector>

#include "collector/survey/access_token.h"
#include "tests/collector/collector_fixture.h"

namespace pollwick {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using namespace testing;

// The list address for the page "My Product Survey", with its spaces percent-encoded.
constexpr char kList[] = "/results/My%20Product%20Survey/responses";

// The sample's answers as a browser posts them, with `name`, radio `radio`
// and text `comments`.
std::string Answers(const std::string& name, const std::string& radio = "a",
                    const std::string& comments = "") {
  return "UserName=" + name + "&UserEmail=" + name + "%40example.org&1=&2=+" +
         radio + "%29&3%29+a%29=on&4=" + comments +
         "&00%3A00%3A00%7C01-01-2026=FINISHED";
}

// Drives the collector's results routes through the shared fixture. Its clock, store and log
// persist within each test.
class ResponsesTest : public CollectorTest {
 protected:
  // A results cookie of its own session.
  std::string Cookie(int hours = 1) {
    // The cookie ends `hours` after the fixture clock's time, so a negative value gives one that
    // has already ended.
    return std::string("pollwick_token=") +
           ResultsCookie(kToken, clock_.now + std::chrono::hours(hours));
  }

  std::string Bearer() { return std::string("Bearer ") + kToken; }

  // The ids that `/results/PAGE/responses.json?QUERY` lists.
  std::vector<std::string> Ids(const std::string& query = "") {
    // The JSON list is an array of objects that each carry an id. The ids come back in the list's
    // own order, newest first.
    const Outcome json = Results(std::string(kList) + ".json" + query);
    EXPECT_EQ(json.status, 200) << json.body;
    std::vector<std::string> ids;
    for (const auto& response : nlohmann::json::parse(json.body)) {
      ids.push_back(response.at("id"));
    }
    return ids;
  }

  // The form token on the page at `target`, read as a browser would.
  std::string FormTokenOn(const std::string& target,
                          const std::string& cookie) {
    const Outcome page = Ask({.target = target, .cookie = cookie});
    std::smatch found;
    // Only the first hidden form_token field on the page is taken.
    const std::regex field("name=\"form_token\" value=\"([0-9a-f]+)\"");
    EXPECT_TRUE(std::regex_search(page.body, found, field)) << page.body;
    // An empty result lets the caller's ASSERT stop the test when the page had no form.
    return found.empty() ? "" : found[1].str();
  }

  // Answers from "n0" to "n`count - 1`", received as posts are and
  // stored in batches as the server's commits store them.
  void StoreMany(int count) {
    // This goes around HTTP. Receive parses each body as a post would be parsed, and the store
    // takes the result directly. This keeps thousands of responses fast to make.
    RequestHead head;
    head.path = kSamplePath;
    head.content_type = kFormType;
    std::vector<NewResponse> batch;
    for (int i = 0; i < count; ++i) {
      auto received =
          collector().Receive(head, Answers("n" + std::to_string(i)));
      // std::get throws if Receive refused the answers, which fails the test.
      batch.push_back(std::get<NewResponse>(std::move(received)));
      // A batch is flushed at 1000 and once more at the end. So 10001 responses go in as ten
      // batches of 1000 and one batch of 1.
      if (batch.size() == 1000 || i + 1 == count) {
        store_.Add(batch);
        batch.clear();
      }
    }
  }

  Outcome PostDelete(const std::string& target, Request request) {
    request.method = "POST";
    request.target = target;
    if (request.content_type.empty()) request.content_type = kFormType;
    request.host = "survey.example:8080";
    return Ask(request);
  }
};

TEST_F(ResponsesTest, OnlyOurOwnFormInItsOwnSessionDeletes) {
  ASSERT_EQ(Post(Answers("Ann")).status, 200);
  const std::vector<std::string> ids = Ids();
  ASSERT_EQ(ids.size(), 1u);
  const std::string one = std::string(kList) + "/" + ids[0] + "/delete";
  const std::string cookie = Cookie();
  const std::string token = FormTokenOn(one, cookie);
  ASSERT_FALSE(token.empty());
  const std::string form = "form_token=" + token;

  // Each request differs from the accepted one in a single respect. Tokens, fetch-site and origin
  // failures give 403, a missing or ended session gives 401, and a body that is not a form gives
  // 415.
  const struct {
    const char* why;
    Request request;
    int status;
  } refused[] = {
      {"no form token", {.body = "", .cookie = cookie}, 403},
      {"another session's token",
       {.body = "form_token=" + FormToken(kToken, "other"), .cookie = cookie},
       403},
      {"the token of the bearer's session, with a cookie",
       {.body = "form_token=" + FormToken(kToken, ""), .cookie = cookie},
       403},
      {"another site's form",
       {.body = form, .cookie = cookie, .fetch_site = "cross-site"},
       403},
      {"a sibling site's form",
       {.body = form, .cookie = cookie, .fetch_site = "same-site"},
       403},
      {"another origin",
       {.body = form, .cookie = cookie, .origin = "http://evil.example"},
       403},
      {"our host on another port",
       {.body = form, .cookie = cookie, .origin = "http://survey.example"},
       403},
      {"a sandboxed frame",
       {.body = form, .cookie = cookie, .origin = "null"},
       403},
      {"no session", {.body = form}, 401},
      {"an ended session", {.body = form, .cookie = Cookie(-1)}, 401},
      {"not a form",
       {.body = form, .content_type = "text/plain", .cookie = cookie},
       415},
  };
  for (const auto& test : refused) {
    const Outcome outcome = PostDelete(one, test.request);
    EXPECT_EQ(outcome.status, test.status) << test.why << ": " << outcome.body;
    // A refused request must leave the response in place and write nothing to the log.
    EXPECT_EQ(Responses(), 1) << test.why;
  }
  EXPECT_EQ(log_text_.str(), "");

  // Our own page's form, from our own origin, in its session.
  const Outcome done = PostDelete(one, {.body = form,
                                        .cookie = cookie,
                                        .origin = "http://survey.example:8080",
                                        .fetch_site = "same-origin"});
  // On success the server redirects with 303 to the list, marked deleted=1, and writes one log
  // line naming the page's file.
  EXPECT_EQ(done.status, 303) << done.body;
  EXPECT_EQ(done.Header("Location"),
            "/results/My%20Product%20Survey/responses?deleted=1");
  EXPECT_EQ(Responses(), 0);
  EXPECT_EQ(
      log_text_.str(),
      "2026-01-01T00:00:00Z deleted 1 response of My Product Survey.htm\n");
  // The same form a second time finds no response and gets 404.
  EXPECT_EQ(PostDelete(one, {.body = form, .cookie = cookie}).status, 404);
}

TEST_F(ResponsesTest, ScriptsListAndDeleteWithTheBearerTokenOnly) {
  for (const char* name : {"Ann", "Bob", "Cy"}) {
    ASSERT_EQ(Post(Answers(name)).status, 200);
  }
  const std::vector<std::string> ids = Ids();
  ASSERT_EQ(ids.size(), 3u);
  // The list is newest first, so ids[1] is Bob, the middle response.
  const std::string bob = std::string(kList) + "/" + ids[1];
  // In order: a cookie alone cannot DELETE (403), a missing or wrong bearer gets 401, and the
  // form's /delete address and PUT are the wrong method (405). An unknown id gets 404. Only the
  // first real delete succeeds; the repeat finds nothing.
  const struct {
    Request request;
    int status;
  } tests[] = {
      {{.method = "DELETE", .target = bob, .cookie = Cookie()}, 403},
      {{.method = "DELETE", .target = bob}, 401},
      {{.method = "DELETE", .target = bob, .authorization = "Bearer wrong"},
       401},
      {{.method = "DELETE",
        .target = bob + "/delete",
        .authorization = Bearer()},
       405},
      {{.method = "DELETE",
        .target = std::string(kList) + "/0123abc",
        .authorization = Bearer()},
       404},
      {{.method = "PUT", .target = bob, .authorization = Bearer()}, 405},
      {{.method = "DELETE", .target = bob, .authorization = Bearer()}, 204},
      {{.method = "DELETE", .target = bob, .authorization = Bearer()}, 404},
  };
  for (const auto& test : tests) {
    const Outcome outcome = Ask(test.request);
    EXPECT_EQ(outcome.status, test.status)
        << test.request.method << " " << test.request.target << " "
        << outcome.body;
  }
  // Ann and Cy are left, in their order, and Bob is gone from the CSV as well as from the list.
  EXPECT_THAT(Ids(), ElementsAre(ids[0], ids[2]));
  EXPECT_EQ(Responses(), 2);
  EXPECT_EQ(Results(bob).status, 404);
  const std::string csv = Results("/results/My%20Product%20Survey.csv").body;
  EXPECT_THAT(csv, Not(HasSubstr("Bob")));
  EXPECT_THAT(csv, HasSubstr("Cy"));
  // One line, and nothing of what the response held.
  EXPECT_EQ(
      log_text_.str(),
      "2026-01-01T00:00:00Z deleted 1 response of My Product Survey.htm\n");

  const nlohmann::json first =
      nlohmann::json::parse(Results(std::string(kList) + ".json").body)[0];
  // A listed response carries only these four fields. All share one received time because the
  // fixture's clock did not move.
  EXPECT_EQ(first, (nlohmann::json{{"id", ids[0]},
                                   {"received", "2026-01-01T00:00:00Z"},
                                   {"name", "Cy"},
                                   {"email", "Cy@example.org"}}));
}

TEST_F(ResponsesTest, OneResponseShowsEveryQuestionWithItsLabels) {
  // %EB on its own is not UTF-8. The page shows it as \xC3\xAB, the UTF-8 for ë. The extra field
  // belongs to no question, and the HTML in question 4 must come out escaped.
  ASSERT_EQ(Post("UserName=Zo%EB&UserEmail=zoe%40example.org&1=The+kettle&"
                 "2=+b%29&3%29+a%29=on&3%29+c%29=on&4=%3Cb%3E&extra=1&"
                 "00%3A00%3A00%7C01-01-2026=FINISHED")
                .status,
            200);
  ASSERT_EQ(Post(Answers("Bob")).status, 200);
  const std::vector<std::string> ids = Ids();
  // Zoë posted first, so in the newest-first list she is ids[1].
  const Outcome page = Results(std::string(kList) + "/" + ids[1]);
  ASSERT_EQ(page.status, 200);
  // Each question in page order with the labels chosen; address, browser.
  for (const char* part :
       {"<td class=\"name\">Zo\xC3\xAB</td>",
        "<td class=\"email\">zoe@example.org</td>",
        "<td class=\"remote\">127.0.0.9</td>",
        "<td class=\"browser\">test agent</td>",
        "<td class=\"received\">1 Jan 2026, 00:00 +00:00</td>",
        "<li class=\"pre\">The kettle</li></ul>\n</section>\n<section "
        "class=\"question\"><h2>2) Would you use this product again?</h2>\n"
        "<ul class=\"answer\"><li class=\"pre\">b) No</li></ul>",
        "<li class=\"pre\">a) Good</li><li class=\"pre\">c) Poor</li>",
        "<li class=\"pre\">&lt;b&gt;</li>", "<th>extra</th>",
        "Delete this response"}) {
    EXPECT_THAT(page.body, HasSubstr(part));
  }
  // Bob skipped the product's name.
  EXPECT_THAT(Results(std::string(kList) + "/" + ids[0]).body,
              HasSubstr("<p class=\"skipped muted\">No answer</p>"));
  // An id that is not stored gives 404 rather than an empty page.
  EXPECT_EQ(Results(std::string(kList) + "/" + "0000").status, 404);
  // The page's file gone, its kept copy still reads the responses.
  std::filesystem::remove(site_ / kSamplePageName);
  EXPECT_THAT(Results(std::string(kList) + "/" + ids[1]).body,
              HasSubstr("<li class=\"pre\">a) Good</li>"));
  EXPECT_THAT(Results(kList).body, HasSubstr(">Bob</td>"));
  EXPECT_EQ(Results("/results/Nothing/responses/" + ids[0]).status, 404);
}

// A response the respondent changed shows its latest answers, and the
// earlier ones newest first, each with its time.
TEST_F(ResponsesTest, OneResponseShowsTheAnswersItHeldBefore) {
  RequestHead head;
  head.path = kSamplePath;
  head.content_type = kFormType;
  for (const char* radio : {"a", "b", "c"}) {
    auto response =
        std::get<NewResponse>(collector().Receive(head, Answers("Ann", radio)));
    // The same load id on all three posts makes them one response that was revised twice, not
    // three responses.
    response.load_id = "0123456789abcdef0123456789abcdef";
    ASSERT_NE(store_.Add({&response, 1}).front(), AddOutcome::kClosed);
    // Moving the clock five minutes gives each revision its own received time: 00:00, 00:05 and
    // 00:10.
    clock_.now += std::chrono::minutes(5);
  }
  const std::vector<std::string> ids = Ids();
  ASSERT_EQ(ids.size(), 1u);
  const std::string page = Results(std::string(kList) + "/" + ids[0]).body;
  // Three submissions count as two revisions by the respondent. The latest answers are shown
  // first.
  EXPECT_THAT(page, HasSubstr("<td class=\"revision\">by the respondent, 2 "
                              "times; these are the latest answers</td>"));
  const std::size_t latest = page.find("c) Maybe");
  const std::size_t second = page.find(
      "Received 1 Jan 2026, 00:05 +00:00 "
      "(revision 2)");
  const std::size_t first = page.find(
      "Received 1 Jan 2026, 00:00 +00:00 "
      "(revision 1)");
  ASSERT_NE(latest, std::string::npos);
  ASSERT_NE(second, std::string::npos);
  ASSERT_NE(first, std::string::npos);
  EXPECT_LT(latest, second);
  EXPECT_LT(second, first);
  // Searching from each heading ties each earlier answer to its own revision, not just to the page
  // as a whole.
  EXPECT_NE(page.find("b) No", second), std::string::npos);
  EXPECT_NE(page.find("a) Yes", first), std::string::npos);
}

TEST_F(ResponsesTest, ListPagesBothWaysAndFiltersChooseWhatIsDeleted) {
  // 120 responses; every third chose "b) No".
  for (int i = 0; i < 120; ++i) {
    // i % 3 is 0 for i = 0, 3, ..., 117, so 40 responses answer b) and 80 answer a).
    ASSERT_EQ(Post(Answers("n" + std::to_string(i), i % 3 ? "a" : "b",
                           "text" + std::to_string(i)))
                  .status,
              200);
  }
  const std::regex row(
      "<tr data-id=\"[0-9a-f]+\"><td>.*?<td class=\"name\"[^>]*>"
      "n([0-9]+)</td>");
  const std::regex older("href=\"([^\"]+)\" class=\"older\"");
  const std::regex newer("href=\"([^\"]+)\" class=\"newer\"");
  auto names = [&](const std::string& body) {
    std::vector<int> found;
    for (auto it = std::sregex_iterator(body.begin(), body.end(), row);
         it != std::sregex_iterator(); ++it) {
      found.push_back(std::stoi((*it)[1]));
    }
    return found;
  };
  // The page writes '&' in links as &amp;, so it is turned back before the link is followed.
  auto link = [](const std::string& body, const std::regex& which) {
    std::smatch found;
    return std::regex_search(body, found, which)
               ? std::regex_replace(found[1].str(), std::regex("&amp;"), "&")
               : std::string();
  };
  std::string body = Results(kList).body;
  std::vector<std::string> pages_seen;
  std::vector<int> all;
  // The older links are followed until a page has none. At up to 50 a page, that is 50, 50 and 20
  // rows.
  for (std::string next = kList; !next.empty(); next = link(body, older)) {
    body = Results(next).body;
    const std::vector<int> shown = names(body);
    EXPECT_LE(shown.size(), 50u);
    all.insert(all.end(), shown.begin(), shown.end());
    pages_seen.push_back(next);
  }
  ASSERT_EQ(all.size(), 120u);
  // Newest first across all pages: n119 first, down to n0.
  for (int i = 0; i < 120; ++i) EXPECT_EQ(all[i], 119 - i);
  EXPECT_EQ(pages_seen.size(), 3u);
  // Back from the last page.
  body = Results(link(body, newer)).body;
  // The newer link on the last page goes back to the middle page, which shows n69 down to n20.
  EXPECT_EQ(names(body).front(), 69);
  EXPECT_EQ(names(body).back(), 20);

  // Filtered: the search and an answer.
  EXPECT_THAT(
      names(Results(std::string(kList) + "?q=TEXT11").body),
      ElementsAre(119, 118, 117, 116, 115, 114, 113, 112, 111, 110, 11));
  // Counted from the list when it fits on one page, else in full.
  EXPECT_THAT(Results(std::string(kList) + "?q=TEXT11").body,
              HasSubstr(">Delete these 11 responses</a>"));
  // q=TEXT11 matches text11 and text110 to text119 regardless of case, and fits on one page. q=n
  // matches all 120, more than a page, so the number comes from a full count, even with before
  // set.
  EXPECT_THAT(Results(std::string(kList) + "?q=n").body,
              HasSubstr(">Delete these 120 responses</a>"));
  EXPECT_THAT(Results(std::string(kList) + "?q=n&before=1000").body,
              HasSubstr(">Delete these 120 responses</a>"));
  // The list filtered to b) offers to delete exactly its 40 responses. The remove link leads back
  // to the unfiltered list.
  const std::string filtered = Results(std::string(kList) + "?where=2:b)").body;
  EXPECT_THAT(filtered, HasSubstr(">Delete these 40 responses</a>"));
  EXPECT_THAT(filtered,
              HasSubstr("<li>2) Would you use this product again?: b) No <a "
                        "href=\"/results/My%20Product%20Survey/responses\" "
                        "class=\"remove\">remove</a></li>"));
  // With no filter, no bulk delete is offered.
  EXPECT_THAT(Results(kList).body, Not(HasSubstr("Delete these")));
  EXPECT_EQ(Ids("?where=2:b)").size(), 40u);
  EXPECT_EQ(Ids("?q=n11").size(), 11u);

  // Confirmed on a second page; what was confirmed goes, and nothing else.
  const std::string cookie = Cookie();
  // The confirmation is a separate page that can be reached from the filtered list.
  const std::string confirm =
      link(filtered, std::regex("href=\"([^\"]+)\" class=\"delete-many\""));
  const Outcome asked = Ask({.target = confirm, .cookie = cookie});
  EXPECT_THAT(asked.body, HasSubstr("<span class=\"count\">40 responses"));
  // The confirmation page refuses to be framed.
  EXPECT_EQ(asked.Header("X-Frame-Options"), "DENY");
  std::smatch fields;
  ASSERT_TRUE(std::regex_search(
      asked.body, fields,
      std::regex(
          "action=\"([^\"]+)\">.*name=\"form_token\" value=\"([0-9a-f]+)\""
          ".*name=\"count\" value=\"([0-9]+)\".*name=\"through\" "
          "value=\"([0-9]+)\"")));
  const std::string action =
      std::regex_replace(fields[1].str(), std::regex("&amp;"), "&");
  // The form sends back the count it showed and a through value. The delete is bound to those two
  // fields.
  const std::string form = "form_token=" + fields[2].str() +
                           "&count=" + fields[3].str() +
                           "&through=" + fields[4].str();
  // One of them went in between: the count no longer holds.
  const std::vector<std::string> chosen = Ids("?where=2:b)");
  // Deleting one chosen response between confirming and posting leaves 39 where the form says 40.
  ASSERT_EQ(Ask({.method = "DELETE",
                 .target = std::string(kList) + "/" + chosen[5],
                 .authorization = Bearer()})
                .status,
            204);
  // The count does not match, so the server answers 409 and deletes nothing. The 119 that are left
  // stay.
  EXPECT_EQ(PostDelete(action, {.body = form, .cookie = cookie}).status, 409);
  EXPECT_EQ(Responses(), 119);
  // Confirmed again; one that comes after the confirmation stays.
  const std::string again = FormTokenOn(confirm, cookie);
  const Outcome second = Ask({.target = confirm, .cookie = cookie});
  ASSERT_TRUE(std::regex_search(
      second.body, fields,
      std::regex("name=\"count\" value=\"([0-9]+)\".*name=\"through\" "
                 "value=\"([0-9]+)\"")));
  // A new confirmation counts the 39 that remain.
  EXPECT_EQ(fields[1].str(), "39");
  // This post comes after the confirmation's through value, so the delete leaves it.
  ASSERT_EQ(Post(Answers("late", "b")).status, 200);
  const Outcome done = PostDelete(
      action,
      {.body = "form_token=" + again + "&count=39&through=" + fields[2].str(),
       .cookie = cookie});
  EXPECT_EQ(done.status, 303) << done.body;
  // 120 - 1 - 39 + 1 = 81: the earlier single delete, the 39 confirmed ones and the late post that
  // stays.
  EXPECT_EQ(Responses(), 81);
  EXPECT_EQ(Ids("?where=2:b)").size(), 1u);
  EXPECT_EQ(Ids("?where=2:a)").size(), 80u);
  // Nothing left to delete is offered nor told.
  EXPECT_THAT(Results(std::string(kList) + "?where=2:c)").body,
              HasSubstr("<p>No response matches.</p>"));
  // With nothing matching and a count of 0, the server still redirects but writes no log line.
  EXPECT_EQ(PostDelete(std::string(kList) + "/delete?where=2:c)",
                       {.body = "form_token=" + again +
                                "&count=0&through=" + fields[2].str(),
                        .cookie = cookie})
                .status,
            303);
  EXPECT_THAT(log_text_.str(),
              HasSubstr("Z deleted 39 responses of My Product Survey.htm\n"));
  EXPECT_THAT(log_text_.str(), Not(HasSubstr("deleted 0")));
  // Never all at once without a filter.
  EXPECT_EQ(PostDelete(std::string(kList) + "/delete",
                       {.body = "form_token=" + again +
                                "&count=81&through=" + fields[2].str(),
                        .cookie = cookie})
                .status,
            400);
  // The unfiltered bulk delete got 400 and left all 81.
  EXPECT_EQ(Responses(), 81);
}

TEST_F(ResponsesTest, ScriptsGetEveryResponseHoweverMany) {
  StoreMany(600);  // more than one read of the store's
  const nlohmann::json all =
      nlohmann::json::parse(Results(std::string(kList) + ".json").body);
  ASSERT_EQ(all.size(), 600u);
  // All 600 come back newest first, so n599 comes first.
  for (int i = 0; i < 600; ++i) {
    EXPECT_EQ(all[i].at("name"), "n" + std::to_string(599 - i));
  }
}

TEST_F(ResponsesTest, DeletesAtMostTenThousandAtOnce) {
  // Every response answers a) and every name starts with n, so both filters match 10001.
  StoreMany(10001);
  const std::string too_many = "More than 10,000 responses match";
  const std::string where = std::string(kList) + "?where=2:a)";
  EXPECT_THAT(Results(where).body, HasSubstr(too_many));
  // The search ignores case, so N matches every name.
  EXPECT_THAT(Results(std::string(kList) + "?q=N").body, HasSubstr(too_many));
  const std::string cookie = Cookie();
  const Outcome asked =
      Ask({.target = std::string(kList) + "/delete?q=N", .cookie = cookie});
  EXPECT_THAT(asked.body, HasSubstr(too_many));
  EXPECT_THAT(asked.body, Not(HasSubstr("form_token")));
  // "pollwick_token=" is 15 characters, so substr(15) is the cookie's value. This builds a token
  // the page would have given, even though the page offered no form.
  const std::string form =
      "form_token=" + FormToken(kToken, cookie.substr(15)) +
      "&count=10001&through=99999";
  // Over 10,000 matching, the post gets 413 and nothing is deleted, whatever count the form
  // claims.
  EXPECT_EQ(PostDelete(std::string(kList) + "/delete?where=2:a)",
                       {.body = form, .cookie = cookie})
                .status,
            413);
  EXPECT_EQ(Responses(), 10001);
  // One fewer, and they go together.
  ASSERT_EQ(Ask({.method = "DELETE",
                 .target = std::string(kList) + "/" + Ids("?q=n10000")[0],
                 .authorization = Bearer()})
                .status,
            204);
  // At exactly 10,000 the delete is offered again, with the count grouped by commas.
  EXPECT_THAT(Results(where).body, HasSubstr(">Delete these 10,000 responses"));
  EXPECT_THAT(FormTokenOn(std::string(kList) + "/delete?where=2:a)", cookie),
              Not(""));
}

}  // namespace
}  // namespace pollwick
