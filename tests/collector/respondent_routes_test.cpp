// One person, one response, through the collector: page loads and their
// keys, repeats, revisions and keyless posts; the browser's cookie that
// names its response; and what each reply sends. (The browser tests walk
// the same ways in Chromium; these hold the cases a browser cannot make.)
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <string>
#include <vector>

#include "tests/collector/collector_fixture.h"

namespace pollwick::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

std::string Answers(const std::string& product) {
  return "UserName=&UserEmail=&1=" + product +
         "&2=+a%29&00%3A00%3A00%7C01-01-2026=FINISHED";
}

class RespondentTest : public CollectorTest {
 protected:
  // A browser: the cookies its replies set, sent with its requests.
  using Browser = std::map<std::string, std::string>;

  Outcome Visit(Browser& browser, Request request) {
    for (const auto& [name, value] : browser) {
      request.cookie +=
          (request.cookie.empty() ? "" : "; ") + name + "=" + value;
    }
    Outcome outcome = Ask(request);
    const std::string set = outcome.Header("Set-Cookie");
    const std::string pair = set.substr(0, set.find(';'));
    if (!pair.empty()) {
      browser[pair.substr(0, pair.find('='))] = pair.substr(pair.find('=') + 1);
    }
    return outcome;
  }

  // A new load of the page, as its rendered form holds its key.
  std::string Load(Browser& browser, const std::string& query = "") {
    const Outcome page = Visit(browser, {.target = kSamplePath + query});
    std::smatch key;
    std::regex_search(page.body, key,
                      std::regex(R"re(name="pollwick_key" value="([^"]*)")re"));
    return key.empty() ? "" : key[1].str();
  }

  Outcome Send(Browser& browser, const std::string& body,
               const std::string& key) {
    return Visit(browser,
                 {.method = "POST",
                  .target = kSamplePath,
                  .body = body + (key.empty() ? "" : "&pollwick_key=" + key),
                  .content_type = kFormType});
  }

  std::vector<std::string> Products() {
    std::vector<std::string> products;
    store_.ForEachResponse(
        kSamplePageName, {}, [&](const StoredResponse& response) {
          products.push_back(PostedField(response.fields, "1").value_or(""));
          return true;
        });
    return products;
  }

  void Configure(const PageSettings& settings) {
    store_.SaveSettings(kSamplePageName, settings);
    clock_.now += std::chrono::hours(1);  // past the settings' cache
  }
};

// Each row is a story: the load each post comes from ('A' and 'B' two
// loads of the page, '-' none, 'X' a key that fails its check), the
// product it answers, the seconds before it and its status; then what is
// stored.
TEST_F(RespondentTest, PostsOfOneLoadAreOneResponseAndTwoLoadsAreNeverMerged) {
  struct Post {
    char load;
    std::string product;
    int seconds = 0;
    int status = 200;
  };
  struct Case {
    bool allow_changes;
    std::vector<Post> posts;
    std::vector<std::string> stored;
  };
  // clang-format off
  const std::vector<Case> cases = {
      {true, {{'A', "Kettle"}, {'A', "Kettle"}}, {"Kettle"}},   // double click
      {true, {{'A', "Kettle"}, {'A', "Toaster"}}, {"Toaster"}},  // Back, change
      {true, {{'A', "K"}, {'A', "T"}, {'A', "K"}}, {"K"}},
      {true, {{'A', "Kettle"}, {'B', "Kettle"}}, {"Kettle", "Kettle"}},
      {true, {{'-', "Kettle"}, {'-', "Kettle", 30}}, {"Kettle"}},
      {true, {{'-', "Kettle"}, {'-', "Kettle", 31}}, {"Kettle", "Kettle"}},
      {true, {{'X', "Kettle"}, {'X', "Toaster"}}, {"Kettle", "Toaster"}},
      {true, {{'A', "Kettle"}, {'-', "Kettle"}}, {"Kettle", "Kettle"}},
      {false, {{'A', "Yes"}, {'A', "Yes"}}, {"Yes"}},
      {false, {{'A', "Yes"}, {'A', "No", 0, 409}}, {"Yes"}},
  };
  // clang-format on
  for (std::size_t row = 0; row < cases.size(); ++row) {
    SCOPED_TRACE(row);
    std::vector<std::string> ids;
    store_.ForEachResponse(kSamplePageName, {}, [&](const auto& response) {
      ids.push_back(response.id);
      return true;
    });
    store_.Delete(kSamplePageName, ids);
    PageSettings settings;
    settings.allow_changes = cases[row].allow_changes;
    Configure(settings);
    Browser browser;
    std::map<char, std::string> keys = {{'A', Load(browser)},
                                        {'B', Load(browser)}};
    keys['X'] = keys['A'];
    keys['X'].back() = keys['X'].back() == '0' ? '1' : '0';
    for (const Post& post : cases[row].posts) {
      clock_.now += std::chrono::seconds(post.seconds);
      Browser fresh;  // no cookie: the load alone decides
      EXPECT_EQ(Send(fresh, Answers(post.product), keys[post.load]).status,
                post.status);
    }
    EXPECT_EQ(Products(), cases[row].stored);
  }
}

// Nothing answered, and required questions missed: not stored, and the
// form comes back filled in, under the same load.
TEST_F(RespondentTest, EmptyAndIncompletePostsComeBackFilledIn) {
  Browser browser;
  Load(browser);  // rendered before any question is required
  PageSettings settings;
  settings.required = {"2", "4", "9"};  // no question 9: it asks nothing
  Configure(settings);
  EXPECT_THAT(Visit(browser, {.target = kSamplePath}).body,
              HasSubstr("(required)"));
  const std::string key = Load(browser);
  const std::string submit = "&00%3A00%3A00%7C01-01-2026=FINISHED";
  const struct {
    std::string body;
    std::vector<std::string> shown;
  } refused[] = {
      {"UserName=++&UserEmail=" + submit,
       {"You have not answered any question."}},
      {"UserName=&UserEmail=&1=Kettle&4=+" + submit,
       {R"(value="Kettle")", "#pw-q2", "#pw-q4"}},
      {"UserName=Ann&UserEmail=&2=+a%29" + submit,
       {R"(value="Ann")", "#pw-q4"}},
  };
  for (const auto& post : refused) {
    const Outcome reply = Send(browser, post.body, key);
    EXPECT_EQ(reply.status, 422) << post.body;
    for (const std::string& shown : post.shown) {
      EXPECT_THAT(reply.body, HasSubstr(shown)) << post.body;
    }
    EXPECT_THAT(reply.body, HasSubstr(key)) << "the same load";
  }
  EXPECT_EQ(Responses(), 0);
  EXPECT_EQ(
      Send(browser, "UserName=&UserEmail=&2=+a%29&4=Fine" + submit, key).status,
      200);
}

TEST_F(RespondentTest,
       TheBrowserThatAnsweredMayChangeForAWhileButNotAnswerAgain) {
  PageSettings settings;
  settings.one_per_browser = true;
  settings.change_minutes = 10;
  Configure(settings);
  Browser browser;
  const std::string key = Load(browser);
  ASSERT_EQ(Send(browser, Answers("Kettle"), key).status, 200);
  EXPECT_THAT(Visit(browser, {.target = kSamplePath}).body,
              AllOf(HasSubstr("You have already answered this survey."),
                    HasSubstr("?change"), Not(HasSubstr("pollwick_key"))));
  // Its own load is a change, under the same load in the change form;
  // another load of the same browser is refused.
  EXPECT_EQ(Send(browser, Answers("Toaster"), key).status, 200);
  Browser other_tab;
  EXPECT_EQ(Send(browser, Answers("Grill"), Load(other_tab)).status, 409);
  EXPECT_EQ(Load(browser, "?change").substr(0, 32), key.substr(0, 32));
  EXPECT_EQ(Products(), std::vector<std::string>{"Toaster"});
  // Until the minutes to change have passed.
  clock_.now += std::chrono::minutes(10);
  EXPECT_THAT(
      Visit(browser, {.target = kSamplePath + std::string("?change")}).body,
      HasSubstr("The time to change your answers has passed."));
  EXPECT_THAT(Visit(browser, {.target = kSamplePath}).body,
              Not(HasSubstr("?change")));
  // A made-up cookie names nothing, but says the browser answered.
  Browser forged = browser;
  for (auto& [name, value] : forged) value = key.substr(0, 32) + ".1.x";
  EXPECT_THAT(Visit(forged, {.target = kSamplePath}).body,
              HasSubstr("You have already answered this survey."));
  EXPECT_EQ(Send(forged, Answers("Grill"), key).status, 409);
}

// What the page and the thank-you send, with each setting that changes it.
TEST_F(RespondentTest, RepliesCarryTheirCachingCookiesAndNextSteps) {
  const std::string form = R"(href="/My%20Product%20Survey.htm")";
  const std::string change = R"(href="/My%20Product%20Survey.htm?change")";
  struct Case {
    bool one_per_browser, allow_changes, kiosk;
    std::string page_cache;
    bool cookie;
    std::vector<std::string> links, absent;
  };
  // clang-format off
  const std::vector<Case> cases = {
      {false, true, false, "no-cache, private", true, {change, form}, {}},
      {true, true, false, "no-cache, private", true, {change}, {form}},
      {false, false, false, "no-cache, private", false, {form}, {change}},
      {true, true, true, "no-store", false, {form}, {change}},
  };
  // clang-format on
  for (const Case& test : cases) {
    SCOPED_TRACE(test.page_cache + (test.kiosk ? " kiosk" : ""));
    PageSettings settings;
    settings.one_per_browser = test.one_per_browser;
    settings.allow_changes = test.allow_changes;
    settings.kiosk = test.kiosk;
    Configure(settings);
    Browser browser;
    const Outcome page = Visit(browser, {.target = kSamplePath});
    EXPECT_EQ(page.Header("Cache-Control"), test.page_cache);
    EXPECT_EQ(page.Header("ETag") + page.Header("Last-Modified"), "");
    EXPECT_EQ(page.content_type, "text/html; charset=iso-8859-1");
    const std::string key = Load(browser);
    const Outcome thanks = Send(browser, Answers("Kettle"), key);
    EXPECT_EQ(thanks.Header("Cache-Control"), "no-store");
    EXPECT_EQ(!thanks.Header("Set-Cookie").empty(), test.cookie);
    EXPECT_EQ(thanks.Header("Refresh"),
              test.kiosk ? "8; url=/My%20Product%20Survey.htm" : "");
    for (const std::string& link : test.links) {
      EXPECT_THAT(thanks.body, HasSubstr(link));
    }
    for (const std::string& link : test.absent) {
      EXPECT_THAT(thanks.body, Not(HasSubstr(link)));
    }
  }
  // A page changed on disk is rendered anew.
  WriteFile(site_ / kSamplePageName,
            std::regex_replace(SamplePage(kStamp), std::regex("My Product"),
                               "Changed"));
  EXPECT_THAT(Ask({.target = kSamplePath}).body,
              HasSubstr("<h1>Changed Survey</h1>"));
  const Outcome icon = Ask({.target = "/favicon.ico"});
  EXPECT_EQ(icon.content_type, "image/x-icon");
  EXPECT_EQ(icon.body.substr(0, 4), std::string("\0\0\1\0", 4));
}

}  // namespace
}  // namespace pollwick::testing
