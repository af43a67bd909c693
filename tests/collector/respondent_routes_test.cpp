// One person, one response, through the collector: page loads and their
// keys, repeats, revisions and keyless posts; the browser's cookie that
// names its response; and what each reply sends.
#include "collector/http/respondent_routes.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <string>
#include <vector>

#include "collector/store/response_store.h"
#include "tests/collector/collector_fixture.h"

namespace pollwick::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

constexpr char kSubmit[] = "&00%3A00%3A00%7C01-01-2026=FINISHED";

std::string Answers(const std::string& product) {
  return "UserName=&UserEmail=&1=" + product + "&2=+a%29" + kSubmit;
}

class RespondentTest : public CollectorTest {
 protected:
  void Configure(const PageSettings& settings) {
    store_.SaveSettings(kSamplePageName, settings);
  }

  // A browser: the cookies its replies set, sent with its requests.
  struct Browser {
    std::map<std::string, std::string> cookies;
    std::string Header() const {
      std::string header;
      for (const auto& [name, value] : cookies) {
        header += (header.empty() ? "" : "; ") + name + "=" + value;
      }
      return header;
    }
  };

  Outcome Visit(Browser& browser, const Request& request) {
    Request sent = request;
    sent.cookie = browser.Header();
    Outcome outcome = Ask(sent);
    for (const auto& [name, value] : outcome.headers) {
      if (name != "Set-Cookie") continue;
      const std::string pair = value.substr(0, value.find(';'));
      browser.cookies[pair.substr(0, pair.find('='))] =
          pair.substr(pair.find('=') + 1);
    }
    return outcome;
  }

  // The key of a page load, as the rendered form holds it.
  static std::string KeyOf(const std::string& page) {
    std::smatch found;
    if (!std::regex_search(
            page, found,
            std::regex(R"re(name="pollwick_key" value="([^"]*)")re"))) {
      return "";
    }
    return found[1];
  }

  std::string Load(Browser& browser) {
    const Outcome page = Visit(browser, {.target = kSamplePath});
    EXPECT_EQ(page.status, 200);
    return KeyOf(page.body);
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
};

// Each row is a respondent's story: which load each post comes from
// ('A' and 'B' two loads of the page, '-' none, 'X' a key that fails its
// check), the product it answers, how long after the post before it, and
// its status; then the products stored.
TEST_F(RespondentTest, PostsOfOneLoadAreOneResponseAndTwoLoadsAreNeverMerged) {
  struct Post {
    char load;
    std::string product;
    int status = 200;
    int seconds_after = 0;
  };
  struct Case {
    std::string what;
    PageSettings settings;
    std::vector<Post> posts;
    std::vector<std::string> stored;
  };
  PageSettings votes;
  votes.allow_changes = false;
  const std::vector<Case> cases = {
      {"a double click", {}, {{'A', "Kettle"}, {'A', "Kettle"}}, {"Kettle"}},
      {"back, change, FINISHED",
       {},
       {{'A', "Kettle"}, {'A', "Toaster"}},
       {"Toaster"}},
      {"two changes", {}, {{'A', "K"}, {'A', "T"}, {'A', "K"}}, {"K"}},
      {"two people alike",
       {},
       {{'A', "Kettle"}, {'B', "Kettle"}},
       {"Kettle", "Kettle"}},
      {"keyless, resent at once",
       {},
       {{'-', "Kettle"}, {'-', "Kettle"}},
       {"Kettle"}},
      {"keyless, alike 30 s apart",
       {},
       {{'-', "Kettle"}, {'-', "Kettle", 200, 31}},
       {"Kettle", "Kettle"}},
      {"keyless, within 30 s",
       {},
       {{'-', "Kettle"}, {'-', "Kettle", 200, 30}},
       {"Kettle"}},
      {"a key that fails its check",
       {},
       {{'X', "Kettle"}, {'X', "Toaster"}},
       {"Kettle", "Toaster"}},
      {"a keyed and a keyless post",
       {},
       {{'A', "Kettle"}, {'-', "Kettle"}},
       {"Kettle", "Kettle"}},
      {"a vote resent", votes, {{'A', "Yes"}, {'A', "Yes"}}, {"Yes"}},
      {"a vote changed", votes, {{'A', "Yes"}, {'A', "No", 409}}, {"Yes"}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    store_.Delete(kSamplePageName, [&] {
      std::vector<std::string> ids;
      store_.ForEachResponse(kSamplePageName, {},
                             [&](const StoredResponse& response) {
                               ids.push_back(response.id);
                               return true;
                             });
      return ids;
    }());
    Configure(test.settings);
    clock_.now += std::chrono::hours(1);  // past the settings' cache
    Browser browser;
    std::map<char, std::string> keys = {{'-', ""}};
    keys['A'] = Load(browser);
    keys['B'] = Load(browser);
    keys['X'] = keys['A'];
    keys['X'].back() = keys['X'].back() == '0' ? '1' : '0';
    for (const Post& post : test.posts) {
      clock_.now += std::chrono::seconds(post.seconds_after);
      Browser fresh;  // no cookie: the load alone decides
      EXPECT_EQ(Send(fresh, Answers(post.product), keys[post.load]).status,
                post.status)
          << post.load << " " << post.product;
    }
    EXPECT_EQ(Products(), test.stored);
  }
}

TEST_F(RespondentTest, WhatIsStoredIsWhatTheWrittenPageWouldHavePosted) {
  Browser browser;
  const std::string key = Load(browser);
  ASSERT_EQ(Send(browser, Answers("Kettle"), key).status, 200);
  ASSERT_EQ(Send(browser, kSampleBody, "").status, 200);
  std::vector<FormFields> stored;
  store_.ForEachResponse(kSamplePageName, {},
                         [&](const StoredResponse& response) {
                           stored.push_back(response.fields);
                           return true;
                         });
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(stored[0], DecodePostedForm(Answers("Kettle")).fields);
  EXPECT_EQ(stored[1], DecodePostedForm(kSampleBody).fields);
}

// Nothing answered, and required questions missed: not stored, and the
// form comes back filled in, under the same load.
TEST_F(RespondentTest, EmptyAndIncompletePostsComeBackFilledIn) {
  PageSettings settings;
  settings.required = {"2", "4", "9"};  // no question 9: it asks nothing
  Configure(settings);
  Browser browser;
  const std::string key = Load(browser);
  struct Case {
    std::string body;
    int status;
    std::vector<std::string> shown;
  };
  const std::vector<Case> cases = {
      {std::string("UserName=++&UserEmail=") + kSubmit,
       422,
       {"You have not answered any question."}},
      {std::string("UserName=&UserEmail=&1=Kettle&4=+") + kSubmit,
       422,
       {R"(value="Kettle")", "pw-q2", "pw-q4"}},
      {std::string("UserName=Ann&UserEmail=&2=+a%29") + kSubmit,
       422,
       {R"(value="Ann")", "pw-q4"}},
      {std::string("UserName=&UserEmail=&2=+a%29&4=Fine") + kSubmit, 200, {}},
  };
  for (const Case& test : cases) {
    const Outcome reply = Send(browser, test.body, key);
    EXPECT_EQ(reply.status, test.status) << test.body;
    for (const std::string& shown : test.shown) {
      EXPECT_THAT(reply.body, HasSubstr(shown)) << test.body;
    }
    if (test.status == 422) {
      EXPECT_EQ(KeyOf(reply.body), key) << "the same load";
      EXPECT_EQ(reply.Header("Cache-Control"), "no-store");
    }
  }
  EXPECT_EQ(Responses(), 1);
}

TEST_F(RespondentTest, OneAnswerPerBrowserIsToldWhenThePageOpens) {
  PageSettings settings;
  settings.one_per_browser = true;
  settings.change_minutes = 10;
  Configure(settings);
  Browser browser;
  const std::string key = Load(browser);
  ASSERT_EQ(Send(browser, Answers("Kettle"), key).status, 200);
  const Outcome again = Visit(browser, {.target = kSamplePath});
  EXPECT_THAT(again.body, HasSubstr("You have already answered this survey."));
  EXPECT_THAT(again.body, Not(HasSubstr("pollwick_key")));
  EXPECT_THAT(again.body, HasSubstr("?change"));
  // Its own load is a change; another load of the same browser is refused.
  EXPECT_EQ(Send(browser, Answers("Toaster"), key).status, 200);
  Browser other_tab = browser;
  other_tab.cookies.clear();
  const std::string second = Load(other_tab);
  EXPECT_EQ(Send(browser, Answers("Grill"), second).status, 409);
  EXPECT_EQ(Products(), std::vector<std::string>{"Toaster"});

  // The change form holds the latest answers under the same load, until
  // the minutes to change them have passed.
  const Outcome change =
      Visit(browser, {.target = kSamplePath + std::string("?change")});
  EXPECT_THAT(change.body, HasSubstr(R"(value="Toaster")"));
  EXPECT_EQ(KeyOf(change.body).substr(0, 32), key.substr(0, 32));
  clock_.now += std::chrono::minutes(10);
  const Outcome late =
      Visit(browser, {.target = kSamplePath + std::string("?change")});
  EXPECT_THAT(late.body,
              HasSubstr("The time to change your answers has passed."));
  EXPECT_THAT(Visit(browser, {.target = kSamplePath}).body,
              Not(HasSubstr("?change")));
  // A cookie of another page, or made up, names nothing: still answered.
  Browser forged;
  forged.cookies = browser.cookies;
  for (auto& [name, value] : forged.cookies) value = key.substr(0, 32) + ".1.x";
  EXPECT_THAT(Visit(forged, {.target = kSamplePath}).body,
              HasSubstr("You have already answered this survey."));
  EXPECT_EQ(Send(forged, Answers("Grill"), key).status, 409);
}

// What the page and the thank-you send, with each setting that changes it.
TEST_F(RespondentTest, RepliesCarryTheirCachingCookiesAndNextSteps) {
  struct Case {
    std::string what;
    PageSettings settings;
    std::string page_cache;
    bool cookie;
    std::vector<std::string> links;
    std::string refresh;
    std::vector<std::string> absent = {};
  };
  PageSettings kiosk;
  kiosk.kiosk = true;
  kiosk.one_per_browser = true;  // a kiosk has no browser of one person
  PageSettings once;
  once.one_per_browser = true;
  PageSettings votes;
  votes.allow_changes = false;
  const std::vector<Case> cases = {
      {"defaults",
       {},
       "no-cache, private",
       true,
       {R"(href="/My%20Product%20Survey.htm?change")",
        R"(href="/My%20Product%20Survey.htm")"},
       ""},
      {"one per browser",
       once,
       "no-cache, private",
       true,
       {R"(href="/My%20Product%20Survey.htm?change")"},
       "",
       {R"(href="/My%20Product%20Survey.htm")"}},
      {"votes",
       votes,
       "no-cache, private",
       false,
       {R"(href="/My%20Product%20Survey.htm")"},
       "",
       {"?change"}},
      {"kiosk",
       kiosk,
       "no-store",
       false,
       {R"(href="/My%20Product%20Survey.htm")"},
       "8; url=/My%20Product%20Survey.htm",
       {"?change"}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    Configure(test.settings);
    clock_.now += std::chrono::hours(1);
    Browser browser;
    const Outcome page = Visit(browser, {.target = kSamplePath});
    EXPECT_EQ(page.Header("Cache-Control"), test.page_cache);
    EXPECT_EQ(page.Header("ETag"), "");
    EXPECT_EQ(page.Header("Last-Modified"), "");
    EXPECT_EQ(page.content_type, "text/html; charset=iso-8859-1");
    const Outcome thanks = Send(browser, Answers("Kettle"), KeyOf(page.body));
    EXPECT_EQ(thanks.status, 200);
    EXPECT_EQ(thanks.Header("Cache-Control"), "no-store");
    EXPECT_EQ(!thanks.Header("Set-Cookie").empty(), test.cookie);
    EXPECT_EQ(thanks.Header("Refresh"), test.refresh);
    for (const std::string& link : test.links) {
      EXPECT_THAT(thanks.body, HasSubstr(link));
    }
    for (const std::string& link : test.absent) {
      EXPECT_THAT(thanks.body, Not(HasSubstr(link)));
    }
  }
  // Every browser asks for an icon.
  const Outcome icon = Ask({.target = "/favicon.ico"});
  EXPECT_EQ(icon.status, 200);
  EXPECT_EQ(icon.content_type, "image/x-icon");
  EXPECT_EQ(icon.body.substr(0, 4), std::string("\0\0\1\0", 4));
}

}  // namespace
}  // namespace pollwick::testing
