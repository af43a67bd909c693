/*
 * Drives the collector through the fixture's Ask. The tests cover which files it serves and
 * refuses, how posts are screened, stored and counted, and how the results area opens: by token,
 * by cookie or by a one-time address. They also check what each download and results page holds.
 * Each test writes pages into site_, posts, and reads back through the results routes or straight
 * from store_. Moving clock_ between posts sets when each response arrived.
 */
#include "collector/http/collector.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <numeric>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "collector/results/question_counts.h"
#include "collector/results/results_csv.h"
#include "collector/results/results_files.h"
#include "collector/store/tallies.h"
#include "collector/survey/access_token.h"
#include "tests/collector/collector_fixture.h"
#include "tests/collector/read_back.h"

namespace pollwick {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::Not;
using namespace testing;

TEST_F(CollectorTest, ServesOnlyPagesAndPicturesDirectlyInTheFolder) {
  WriteFile(site_ / ".hidden.htm", "secret");
  WriteFile(site_ / "notes.txt", "notes");
  WriteFile(site_ / "UPPER.GIF", "GIF89a");
  std::filesystem::create_directory(site_ / "sub");
  WriteFile(site_ / "sub/inner.htm", "inner");
  TempFolder outside;
  WriteFile(outside / "secret.htm", "outside");
  // A symlink that leads out of the folder must be refused, while the symlink made next, to the
  // sample page, is served like the page itself.
  std::filesystem::create_symlink(outside / "secret.htm", site_ / "out.htm");
  std::filesystem::create_symlink(site_ / kSamplePageName, site_ / "in.htm");
  std::filesystem::create_symlink(outside.folder(), site_ / "away");
  // A FIFO with a page's name is not a regular file, and is answered 404 like a missing one.
  mkfifo((site_ / "fifo.htm").c_str(), 0600);
  // A file beside the folder whose name starts with the folder's own name
  // ("pages/sibling.htm -> ../pagesX.htm") is still outside it.
  const std::filesystem::path folder = std::filesystem::path(site_ / "");
  // site_ / "" ends in a separator, so parent_path() is the folder itself: for a folder
  // "/tmp/abc", the file is "/tmp/abcX.htm", beside it. The destructor removes it, because it lies
  // outside any temporary folder.
  const struct Sibling {
    std::filesystem::path path;
    ~Sibling() { std::filesystem::remove(path); }
  } sibling{folder.parent_path().string() + "X.htm"};
  WriteFile(sibling.path, "sibling");
  // The relative target "../abcX.htm" climbs out of the folder and back in under a longer name, so
  // a check by name prefix alone would take it as inside.
  std::filesystem::create_symlink("../" + sibling.path.filename().string(),
                                  site_ / "sibling.htm");
  // A name that is not UTF-8 could be neither stored nor shown.
  WriteFile(site_ / "caf\xE9.htm", "latin-1 name");
  WriteFile(site_ / "caf\xC3\xA9.htm", "utf-8 name");

  // A null type means only the status is checked. The targets include percent-encoded dots,
  // slashes and backslashes, a cut-off escape and an encoded NUL, each of which must still land on
  // 404.
  const struct {
    const char* method;
    const char* target;
    int status;
    const char* type;
  } kCases[] = {
      {"GET", kSamplePath, 200, "text/html; charset=iso-8859-1"},
      {"HEAD", kSamplePath, 200, "text/html; charset=iso-8859-1"},
      {"GET", "/My%20Product%20Survey.htm?x=1", 200,
       "text/html; charset=iso-8859-1"},
      {"GET", "/background.gif", 200, "image/gif"},
      {"GET", "/UPPER.GIF", 200, "image/gif"},
      {"GET", "/in.htm", 200, "text/html; charset=iso-8859-1"},
      {"GET", "/out.htm", 404, nullptr},
      {"GET", "/away/secret.htm", 404, nullptr},
      {"GET", "/sibling.htm", 404, nullptr},
      {"GET", "/.hidden.htm", 404, nullptr},
      {"GET", "/%2Ehidden.htm", 404, nullptr},
      {"GET", "/notes.txt", 404, nullptr},
      {"GET", "/sub/inner.htm", 404, nullptr},
      {"GET", "/sub%2Finner.htm", 404, nullptr},
      {"GET", "/sub", 404, nullptr},
      {"GET", "/../secret.htm", 404, nullptr},
      {"GET", "/%2e%2e/secret.htm", 404, nullptr},
      {"GET", "/%2e%2e%2fsecret.htm", 404, nullptr},
      {"GET", "/..%5csecret.htm", 404, nullptr},
      {"GET", "/fifo.htm", 404, nullptr},
      {"GET", "/caf%E9.htm", 404, nullptr},
      {"POST", "/caf%E9.htm", 404, nullptr},
      {"GET", "/caf%C3%A9.htm", 200, "text/html; charset=iso-8859-1"},
      {"GET", "/nothing.htm", 404, nullptr},
      {"GET", "/My%2", 404, nullptr},
      {"GET", "/My%00.htm", 404, nullptr},
      {"GET", "/", 404, nullptr},  // no listing without the token
      {"GET", "", 404, nullptr},
      {"PUT", kSamplePath, 405, nullptr},
      {"DELETE", "/background.gif", 405, nullptr},
      {"OPTIONS", "/", 405, nullptr},
  };
  for (const auto& test : kCases) {
    const Outcome outcome = Ask({.method = test.method, .target = test.target});
    EXPECT_EQ(outcome.status, test.status) << test.method << " " << test.target;
    if (test.type) {
      EXPECT_EQ(outcome.content_type, test.type) << test.target;
    }
  }
  // Asked with this query, the page comes back byte for byte as it was written.
  EXPECT_EQ(Ask({.target = kSamplePath + std::string("?as-written")}).body,
            SamplePage(kStamp));
  // A 405 names the methods that are allowed.
  EXPECT_EQ(Ask({.method = "PUT", .target = kSamplePath}).Header("Allow"),
            "GET, HEAD, POST");
  // The file whose name is not UTF-8 is left out of the listing a token holder sees, too.
  EXPECT_THAT(Results("/").body, Not(HasSubstr("caf%E9")));
}

// Ids sort by arrival (which keeps the index on them appending), to the
// millisecond, and posts within one millisecond still differ.
TEST_F(CollectorTest, ResponseIdsSortByArrival) {
  // The steps add up on clock_: two posts in the same millisecond, then steps of 1 ms, 999 ms and
  // 1 ms, then about two hundred years. So only the first pair may share a time, and every later
  // id must sort strictly after the one before.
  const std::chrono::milliseconds kLater[] = {
      std::chrono::milliseconds(0), std::chrono::milliseconds(0),
      std::chrono::milliseconds(1), std::chrono::milliseconds(999),
      std::chrono::milliseconds(1), std::chrono::hours(24 * 365 * 200)};
  int n = 0;
  for (const auto later : kLater) {
    clock_.now += later;
    ASSERT_EQ(Post("UserName=x" + std::to_string(n++)).status, 200);
  }
  const auto stored = store_.ResponsesAfter(kSamplePageName, {}, 0, 10);
  ASSERT_EQ(stored.size(), 6u);
  for (std::size_t i = 0; i < stored.size(); ++i) {
    EXPECT_THAT(stored[i].id, ::testing::MatchesRegex("[0-9a-f]{32}"));
    // The pair posted in the same millisecond can only be told apart, since their order is not
    // fixed by time.
    if (i == 1) {
      EXPECT_NE(stored[i].id, stored[i - 1].id);
    } else if (i > 1) {
      EXPECT_LT(stored[i - 1].id, stored[i].id) << i;
    }
  }
}

// The page's bytes are kept with its responses, and kept anew when the
// page changes, so that its results outlive the file.
TEST_F(CollectorTest, KeepsThePageItsResponsesCameFrom) {
  // Nothing is kept for a page before its first post.
  EXPECT_FALSE(store_.KeptPage(kSamplePageName));
  ASSERT_EQ(Post("2=+a%29").status, 200);
  EXPECT_EQ(store_.KeptPage(kSamplePageName), SamplePage(kStamp));
  const std::string changed = SamplePage("01:02:03|01-01-2026");
  WriteFile(site_ / kSamplePageName, changed);
  ASSERT_EQ(Post("2=+a%29").status, 200);
  EXPECT_EQ(store_.KeptPage(kSamplePageName), changed);
  // A post to a missing page is refused, and keeps no page under that name.
  EXPECT_EQ(Post("2=+a%29", "/nothing.htm").status, 404);
  EXPECT_FALSE(store_.KeptPage("nothing.htm"));
}

// Each post is counted by its page as the page is now, however it changed
// since the post before: rewritten in place to the same size and time (only
// its change time tells), or replaced by a symlink that leads out of the
// folder.
TEST_F(CollectorTest, APostCountsByThePageAsItIsNow) {
  const std::string page = site_ / kSamplePageName;
  // Each post carries fields 2 and 9, but the sample page names only field 2 until it is
  // rewritten.
  ASSERT_EQ(Post("2=+a%29&9=+a%29").status, 200);
  // A page is kept once it has been still for a second. (The clock moves
  // past the window in which the same post would be a repeat.)
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  clock_.now += std::chrono::minutes(11);
  ASSERT_EQ(Post("2=+a%29&9=+a%29").status, 200);
  struct stat before;
  ASSERT_EQ(stat(page.c_str(), &before), 0);
  // Every name="2" (8 characters) becomes name="9", so the file keeps its size, because both
  // digits are one character long.
  std::string renamed = SamplePage(kStamp);
  for (std::size_t at;
       (at = renamed.find("name=\"2\"")) != std::string::npos;) {
    renamed.replace(at, 8, "name=\"9\"");
  }
  WriteFile(page, renamed);
  // Putting back the access and modification times leaves the change time as the only sign that
  // the page was rewritten.
  const timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(utimensat(AT_FDCWD, page.c_str(), times, 0), 0);
  clock_.now += std::chrono::minutes(11);
  ASSERT_EQ(Post("2=+a%29&9=+a%29").status, 200);
  // Question 2 was answered in all three posts: by field 2 twice, and by field 9 once, after the
  // rewrite. Each post also had one field that the page of its time did not name.
  EXPECT_THAT(
      store_.Tallies(kSamplePageName),
      ::testing::UnorderedElementsAre(::testing::Pair(AnsweredKey("2"), 2),
                                      ::testing::Pair(ChoiceKey("2", "a)"), 2),
                                      ::testing::Pair(AnsweredKey("9"), 1),
                                      ::testing::Pair(ChoiceKey("9", "a)"), 1),
                                      ::testing::Pair(GroupKey("2"), 3),
                                      ::testing::Pair(OtherFieldsKey(), 3)));

  TempFolder outside;
  WriteFile(outside / "page.htm", renamed);
  std::filesystem::remove(page);
  std::filesystem::create_symlink(outside / "page.htm", page);
  // With the page now a symlink leading out of the folder, the post is refused and the count stays
  // at three.
  EXPECT_EQ(Post("2=+a%29").status, 404);
  EXPECT_EQ(Responses(), 3);
}

TEST_F(CollectorTest, RefusesBadPostsWithTheirStatusAndStoresNothing) {
  // The limit takes effect only because the collector is not yet made.
  max_body_ = 5000;
  // The text holds "UserName=x" and 1000 copies of "&f=1": 1001 fields, one over the limit.
  std::string fields = "UserName=x";
  for (int i = 0; i < 1000; ++i) fields += "&f=1";
  const struct {
    const char* target;
    const char* type;
    std::string body;
    int status;
    std::optional<std::uint64_t> length = {};
  } kCases[] = {
      {"/nothing.htm", kFormType, "a=1", 404},
      {"/background.gif", kFormType, "a=1", 405},
      {"/results", kFormType, "a=1", 405},
      {kSamplePath, "", "a=1", 415},
      {kSamplePath, "text/plain", "a=1", 415},
      {kSamplePath, "multipart/form-data; boundary=x", "a=1", 415},
      // Charsets we do not read, or that cannot be read.
      {kSamplePath, "application/x-www-form-urlencoded; charset=utf-16", "a=1",
       415},
      {kSamplePath, "application/x-www-form-urlencoded; charset=\"utf-8", "a=1",
       415},
      {kSamplePath,
       "application/x-www-form-urlencoded; charset=utf-8; charset=windows-1252",
       "a=1", 415},
      {kSamplePath, kFormType, "", 413, 5001},  // told by Content-Length
      {kSamplePath, kFormType, std::string(5001, 'a'), 413},
      {kSamplePath, kFormType, "a=%GG", 400},
      {kSamplePath, kFormType, fields, 400},  // 1001 fields
      // None of the page's fields: nothing a browser sends.
      {kSamplePath, kFormType, "", 400},
      {kSamplePath, kFormType, "&&", 400},
      {kSamplePath, kFormType, "f=1&other=2", 400},
      {kSamplePath, kFormType, "username=x&USEREMAIL=y", 400},
  };
  for (const auto& test : kCases) {
    const Outcome outcome = Ask({.method = "POST",
                                 .target = test.target,
                                 .body = test.body,
                                 .content_type = test.type,
                                 .content_length = test.length});
    // Every refusal, whatever its status, is a single line of UTF-8 plain text.
    EXPECT_EQ(outcome.status, test.status) << test.target << " " << test.type;
    EXPECT_EQ(outcome.content_type, "text/plain; charset=utf-8");
    EXPECT_EQ(std::count(outcome.body.begin(), outcome.body.end(), '\n'), 1)
        << outcome.body;
  }
  // None of the refused posts left a response behind.
  EXPECT_EQ(Responses(), 0);

  // Dropping the last "&f=1" leaves exactly 1000 fields, which are accepted.
  EXPECT_EQ(Post(fields.substr(0, fields.size() - 4)).status,
            200);  // exactly 1000
  // The media type and the charset parameter are matched whatever their case.
  const Outcome typed =
      Ask({.method = "POST",
           .target = kSamplePath,
           .body = kSampleBody,
           .content_type = "Application/X-WWW-Form-URLEncoded; Charset=UTF-8"});
  EXPECT_EQ(typed.status, 200);
  EXPECT_THAT(typed.body, HasSubstr("Thank you"));
  // A browser's empty form names the page's fields, and answers nothing.
  const Outcome empty =
      Post("UserName=+&UserEmail=&00%3A00%3A00%7C01-01-2026=FINISHED");
  EXPECT_EQ(empty.status, 422);
  EXPECT_THAT(empty.body, HasSubstr("You have not answered any question."));
  // Only the 1000-field post and the typed post were stored; the empty form was not.
  EXPECT_EQ(Responses(), 2);
}

TEST_F(CollectorTest, ResultsNeedTheTokenOnceThenACookie) {
  const std::string bearer = std::string("Bearer ") + kToken;
  // The cookie holds ResultsCookie's value for the token and an expiry, not the token itself.
  const std::string cookie =
      "a=b; pollwick_token=" +
      ResultsCookie(kToken, clock_.now + std::chrono::hours(1));
  const struct {
    Request request;
    int status;
  } kCases[] = {
      {{.target = "/results"}, 401},
      {{.target = "/results/My%20Product%20Survey.htm"}, 401},
      {{.target = "/results/My%20Product%20Survey.csv"}, 401},
      {{.target = "/results", .authorization = "Bearer wrong"}, 401},
      {{.target = "/results", .authorization = bearer + "x"}, 401},
      {{.target = "/results", .authorization = "Basic " + std::string(kToken)},
       401},
      {{.target = "/results", .cookie = "pollwick_token=wrong"}, 401},
      // The bare token, as cookies held it once, opens nothing now.
      {{.target = "/results",
        .cookie = std::string("pollwick_token=") + kToken},
       401},
      {{.target = "/results?token=wrong"}, 401},
      {{.target = "/results?token="}, 401},
      {{.target = "/results", .authorization = bearer}, 200},
      {{.target = "/results", .authorization = "bearer " + std::string(kToken)},
       200},
      {{.target = "/results/", .cookie = cookie}, 200},
      {{.target = "/results/My%20Product%20Survey.json", .cookie = cookie},
       200},
      {{.target = "/results/nothing.htm", .authorization = bearer}, 404},
      {{.target = "/results/nothing.csv", .authorization = bearer}, 404},
      {{.target = "/results/background.gif", .authorization = bearer}, 404},
      {{.target = "/results/..%2F..%2Fetc%2Fpasswd", .authorization = bearer},
       404},
  };
  for (const auto& test : kCases) {
    const Outcome outcome = Ask(test.request);
    EXPECT_EQ(outcome.status, test.status)
        << test.request.target << " " << test.request.authorization << " "
        << test.request.cookie;
    // Every refusal here tells the client to use the Bearer scheme.
    if (test.status == 401) {
      EXPECT_EQ(outcome.Header("WWW-Authenticate"), "Bearer");
    }
  }

  // A token in the query is answered with a 303 to the same address without the token, and other
  // parameters keep their order. The cookie set with it lasts 30 days: 30 × 86 400 = 2 592 000
  // seconds.
  const Outcome once = Ask({.target = std::string("/results/My%20Product%20"
                                                  "Survey.htm?list=1&token=") +
                                      kToken + "&before=9"});
  EXPECT_EQ(once.status, 303);
  EXPECT_EQ(once.Header("Location"),
            "/results/My%20Product%20Survey.htm?list=1&before=9");
  EXPECT_EQ(once.Header("Set-Cookie"),
            "pollwick_token=" +
                ResultsCookie(kToken, clock_.now + std::chrono::days(30)) +
                "; Path=/; Max-Age=2592000; HttpOnly; SameSite=Strict");
  // The token is taken out of the query even at the root.
  EXPECT_EQ(
      Ask({.target = std::string("/?token=") + kToken}).Header("Location"),
      "/");
}

// A one-time address opens the results once, within its lifetime, with the
// cookie the token would have set; any other code is a wrong token.
TEST_F(CollectorTest, OneTimeResultsAddressesWorkOnceAndBriefly) {
  const std::string page = "/results/My%20Product%20Survey.htm";
  // Two codes are minted at the same time: the first is used at once, and the second is left to
  // expire.
  const std::string fresh = collector().OneTimeResultsPath(page);
  const std::string stale = collector().OneTimeResultsPath(page);
  EXPECT_THAT(fresh, ::testing::MatchesRegex("/results/once/[0-9a-f]{32}"));
  const Outcome opened = Ask({.target = fresh});
  EXPECT_EQ(opened.status, 303);
  EXPECT_EQ(opened.Header("Location"), page);
  EXPECT_EQ(opened.Header("Set-Cookie"),
            "pollwick_token=" +
                ResultsCookie(kToken, clock_.now + std::chrono::days(30)) +
                "; Path=/; Max-Age=2592000; HttpOnly; SameSite=Strict");
  // Moving the clock by the full lifetime makes the second code too old.
  clock_.now += OneTimeCodes::kLifetime;
  const struct {
    const char* name;
    std::string target;
  } kRefused[] = {
      {"used", fresh},
      {"expired", stale},
      {"guessed", "/results/once/" + std::string(32, '0')},
      {"empty", "/results/once/"},
  };
  for (const auto& refused : kRefused) {
    EXPECT_EQ(Ask({.target = refused.target}).status, 401) << refused.name;
  }
  // Each refusal counted as a wrong token: ten lock the address out.
  for (int more = 0; more < 6; ++more) Ask({.target = "/results/once/x"});
  // The four refusals above and these six make ten wrong tokens from the default remote address,
  // so even a newly minted valid code is then answered 429.
  EXPECT_EQ(Ask({.target = collector().OneTimeResultsPath(page)}).status, 429);
}

TEST_F(CollectorTest, StoresWhatWasTypedAndTheCsvGivesItBackCellByCell) {
  ASSERT_EQ(Post(kSampleBody).status, 200);
  // Moving 25 hours puts the second response on the next day, at 01:00 UTC.
  clock_.now += std::chrono::hours(25);
  ASSERT_EQ(Post("UserName=%3D1%2B2&1=a%2Cb+%22c%22&2=a%29&3%29+a%29=on&"
                 "3%29+b%29=on&4=%26%2326085%3B%26%2326412%3B+%80&zz=%26x&"
                 "00%3A00%3A00%7C01-01-2026=FINISHED")
                .status,
            200);
  // With values=codes, the CSV holds field names as headers, values as posted, a column for the
  // response id, and an "other" column that keeps unknown fields as raw name=value text.
  const Outcome csv =
      Results("/results/My%20Product%20Survey.csv?values=codes");
  EXPECT_EQ(csv.status, 200);
  EXPECT_EQ(csv.content_type, "text/csv; charset=utf-8");
  const std::vector<StoredResponse> stored =
      store_.ResponsesAfter(kSamplePageName, {}, 0, 10);
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(stored[0].id.size(), 32u);
  EXPECT_NE(stored[0].id, stored[1].id);
  // The file starts with a UTF-8 byte order mark and ends its rows with CRLF. A cell starting with
  // '=' gets a leading apostrophe, a cell with a comma or quote is quoted with its quotes doubled,
  // and each checkbox option is its own column of 1 or 0.
  EXPECT_EQ(
      csv.body,
      "\xEF\xBB\xBF"
      "received_at,response,UserName,UserEmail,1,2,3) a),3) b),3) c),4,other"
      "\r\n"
      "2026-01-01T00:00:00Z," +
          stored[0].id +
          ",Zo\xC3\xAB,zoe@example.org,The kettle,b),1,0,0,"
          "\"Boils fast.\r\nLoud.\",\r\n"
          "2026-01-02T01:00:00Z," +
          stored[1].id +
          ",'=1+2,,\"a,b \"\"c\"\"\",a),1,1,0,"
          "\xE6\x97\xA5\xE6\x9C\xAC \xE2\x82\xAC,zz=%26x\r\n");
  // The same, as owners read it: names and labels.
  const Outcome labels = Results("/results/My%20Product%20Survey.csv");
  // The plain filename is given for older clients, and filename* carries the name percent-encoded
  // in UTF-8.
  EXPECT_EQ(labels.Header("Content-Disposition"),
            "attachment; filename=\"My Product Survey.csv\"; "
            "filename*=UTF-8''My%20Product%20Survey.csv");
  // The labelled form has neither the id nor the other column. It uses the question texts and
  // option labels as headers, and the text of a checkbox question heads each of its options'
  // columns.
  EXPECT_EQ(
      labels.body,
      "\xEF\xBB\xBF"
      "Received,Name,E-mail,1) What product did you test?,2) Would you use "
      "this product again?,3) How would you rate the quality of the product? "
      "\xE2\x80\x94 a) Good,3) How would you rate the quality of the product? "
      "\xE2\x80\x94 b) Average,3) How would you rate the quality of the "
      "product? \xE2\x80\x94 c) Poor,4) Are there any additional comments that "
      "you would like to make about the product?\r\n"
      "2026-01-01T00:00:00Z,Zo\xC3\xAB,zoe@example.org,The kettle,b) No,1,0,0,"
      "\"Boils fast.\r\nLoud.\"\r\n"
      "2026-01-02T01:00:00Z,'=1+2,,\"a,b \"\"c\"\"\",a) Yes,1,1,0,"
      "\xE6\x97\xA5\xE6\x9C\xAC \xE2\x82\xAC\r\n");
}

TEST_F(CollectorTest, ExcelAndSpssFilesAreNamedByTheTitleAndReadBack) {
  // The builds' temporary folder is one of this test's own.
  TempFolder temporary;
  const char* was = std::getenv("TMPDIR");
  const std::string kept = was ? was : "";
  // Pointing TMPDIR at an empty folder lets the test check afterwards that the builds removed
  // their temporary files.
  setenv("TMPDIR", temporary.folder().c_str(), 1);
  WriteFile(
      site_ / "q.htm",
      CrLfLines({"<title>Caf\xE9 \"1/2\"</title>", "<p>2)  Pick<br>",
                 R"x(<input type="radio" name="2" value=" a)"> a) Tea<br>)x"}));
  // The page has one radio question, 2, with the option "a) Tea", and a title with a Latin-1
  // letter, quotes and a slash.
  ASSERT_EQ(Post("UserName=Ann&2=a%29", "/q.htm").status, 200);
  const Outcome xlsx = Results("/results/q.xlsx");
  EXPECT_EQ(xlsx.status, 200);
  EXPECT_EQ(
      xlsx.content_type,
      "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet");
  // In the plain filename, each byte that cannot be carried as it is becomes an underscore: the
  // Latin-1 letter is two bytes in UTF-8, which gives two. The title keeps its characters in
  // filename*.
  EXPECT_EQ(xlsx.Header("Content-Disposition"),
            "attachment; filename=\"Caf__ _1_2_.xlsx\"; "
            "filename*=UTF-8''Caf%C3%A9%20%221_2%22.xlsx");
  WriteFile(data_ / "q.xlsx", xlsx.body);
  // Ann's name in row 2 is followed by the option's label, in column D, as inline strings.
  EXPECT_THAT(XlsxPart(data_ / "q.xlsx", "xl/worksheets/sheet1.xml"),
              HasSubstr("<t>Ann</t></is></c><c r=\"D2\" "
                        "t=\"inlineStr\"><is><t>a) Tea</t>"));
  const Outcome sav = Results("/results/q.sav");
  EXPECT_EQ(sav.content_type, "application/x-spss-sav");
  WriteFile(data_ / "q.sav", sav.body);
  EXPECT_THAT(
      PsppListing(data_ / "q.sav"),
      HasSubstr("Received,Name,Email,Q2\n01-JAN-2026 00:00:00,Ann,,1\n"));
  // Nothing of either build is left behind.
  EXPECT_THAT(temporary.Names(), ::testing::IsEmpty());
  // The test's TMPDIR is undone, so later tests use the one the process began with.
  if (was) {
    setenv("TMPDIR", kept.c_str(), 1);
  } else {
    unsetenv("TMPDIR");
  }
}

TEST_F(CollectorTest, EveryDownloadCoversTheFilteredResponsesOnly) {
  ASSERT_EQ(Post("UserName=Ann&2=+a%29").status, 200);
  ASSERT_EQ(Post("UserName=Bob&2=+b%29&3%29+a%29=on").status, 200);
  ResponseFilter filter;
  // Only responses that chose b) for field 2 pass, so Bob's response is kept and Ann's is not.
  filter.where["2"] = {"b)"};
  filter.search = "nobody";  // the lists' search, which downloads ignore
  const auto page = folder_->ReadStructure(kSamplePageName);
  // Each built file is copied under data_, so that XlsxPart and PsppListing can open it by path.
  const auto read = [&](OpenFile file, const std::string& name) {
    std::string bytes(file.size(), '\0');
    EXPECT_EQ(pread(file.fd(), bytes.data(), bytes.size(), 0),
              static_cast<ssize_t>(bytes.size()));
    WriteFile(data_ / name, bytes);
    return data_ / name;
  };
  std::string csv;
  ResultsCsv rows(store_, kSamplePageName, *page, filter,
                  ColumnValues::kLabels);
  // Next is called until it returns false, adding each part of the CSV to csv.
  while (rows.Next(csv)) {
  }
  const std::string xlsx =
      read(BuildResultsXlsx(store_, kSamplePageName, *page, filter,
                            ColumnValues::kLabels, {}),
           "f.xlsx");
  const std::string sav = read(
      BuildResultsSav(store_, kSamplePageName, *page, filter, {}), "f.sav");
  for (const std::string& text :
       {csv, XlsxPart(xlsx, "xl/worksheets/sheet1.xml"), PsppListing(sav)}) {
    EXPECT_THAT(text, HasSubstr("Bob"));
    EXPECT_THAT(text, Not(HasSubstr("Ann")));
  }
  // The second sheet reports the one response that passed the filter.
  EXPECT_THAT(XlsxPart(xlsx, "xl/worksheets/sheet2.xml"),
              HasSubstr("<t>Responses</t></is></c><c r=\"C2\"><v>1</v>"));
  const PageCounts counts = CountPage(store_, kSamplePageName, *page, filter);
  EXPECT_EQ(counts.responses, 1);
  EXPECT_EQ(counts.questions[2].answered, 1);
}

TEST_F(CollectorTest, JsonCountsEachAnswerFromTheCounters) {
  // The third post's " b)" answers question 2, and it brings two fields the page does not name.
  // The fourth post names only the respondent, so it skips every question.
  const char* kBodies[] = {
      "2=+a%29&3%29+a%29=on&1=x",
      "2=+b%29&3%29+a%29=on&3%29+b%29=on&1=+++&4=fine",
      "2=+b%29&other=1&more=2",
      "UserName=only",
  };
  for (const char* body : kBodies) ASSERT_EQ(Post(body).status, 200) << body;
  const Outcome json = Results("/results/My%20Product%20Survey.json");
  EXPECT_EQ(json.content_type, "application/json");
  // Question 1 counts as answered once, because "+++" decodes to three spaces, which count as
  // blank. Question 2 is answered three times, with b) twice. other_fields is 2 because it counts
  // both unknown fields of the third post.
  EXPECT_EQ(nlohmann::json::parse(json.body), nlohmann::json::parse(R"j(
{"page": "My Product Survey.htm", "title": "My Product Survey",
 "responses": 4, "questions": [
 {"number": "1", "text": "What product did you test?",
  "answered": 1, "skipped": 3, "answers": [],
  "texts": [{"field": "1", "count": 1}]},
 {"number": "2", "text": "Would you use this product again?",
  "answered": 3, "skipped": 1, "answers": [
  {"kind": "radio", "field": "2", "value": "a)", "label": "a) Yes", "count": 1},
  {"kind": "radio", "field": "2", "value": "b)", "label": "b) No", "count": 2},
  {"kind": "radio", "field": "2", "value": "c)", "label": "c) Maybe",
   "count": 0}], "texts": []},
 {"number": "3", "text": "How would you rate the quality of the product?",
  "answered": 2, "skipped": 2, "answers": [
  {"kind": "checkbox", "field": "3) a)", "value": "3) a)", "label": "a) Good",
   "count": 2},
  {"kind": "checkbox", "field": "3) b)", "value": "3) b)",
   "label": "b) Average", "count": 1},
  {"kind": "checkbox", "field": "3) c)", "value": "3) c)", "label": "c) Poor",
   "count": 0}], "texts": []},
 {"number": "4", "text":
  "Are there any additional comments that you would like to make about the product?",
  "answered": 1, "skipped": 3, "answers": [],
  "texts": [{"field": "4", "count": 1}]}],
 "other_fields": 2})j"));
}

TEST_F(CollectorTest, ResultsPageEscapesEverythingTyped) {
  // The title, the question text and an option label each carry markup. The text field lets a
  // typed answer carry markup too.
  WriteFile(
      site_ / "x.htm",
      CrLfLines({"<title><script>t()</script></title>",
                 "<p>1)  Q <img src=x onerror=a()><br>",
                 R"j(<input type="radio" name="1" value=" a)"> <b>a</b><br>)j",
                 R"j(<input type="text" size="40" name="2"><br>)j"}));
  // The name, the e-mail and the text answer each carry tags or a quote that would break out of an
  // attribute.
  ASSERT_EQ(Post("UserName=%3Cscript%3Ealert(1)%3C%2Fscript%3E&UserEmail=%22"
                 "%3E%3Cb%3E&2=%3Ci%3Ehi%3C%2Fi%3E&1=+a%29",
                 "/x.htm")
                .status,
            200);
  const Outcome page = Results("/results/x.htm");
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.content_type, "text/html; charset=utf-8");
  // What the query brings is typed too: a search, a filter the page does
  // not have, a cross-tab field.
  const Outcome asked = Results(
      "/results/x.htm?q=%3Cscript%3E&where=%3Cb%3E:%22%3E%3Cimg&by=%3Ci%3E");
  EXPECT_EQ(asked.status, 200);
  // No raw opening tag from the page or the query reaches either body.
  for (const char* raw : {"<script", "<img", "<b>", "<i>"}) {
    EXPECT_THAT(page.body + asked.body, Not(HasSubstr(raw)));
  }
  EXPECT_THAT(page.body, HasSubstr("<span class=\"text pre\">&lt;i&gt;hi&lt;/"
                                   "i&gt;</span>"));
  EXPECT_THAT(page.body, HasSubstr("&lt;b&gt;a&lt;/b&gt;"));  // in the chart
  EXPECT_THAT(asked.body, HasSubstr("value=\"&lt;script&gt;\""));
  EXPECT_THAT(asked.body, HasSubstr("<li>&lt;b&gt;: &quot;&gt;&lt;img <a"));
}

TEST_F(CollectorTest, ListsTextAnswersNewestFirstPagedBothWays) {
  // Answer i is posted at minute i after the clock's start, so its time can be checked from its
  // number.
  for (int i = 1; i <= 120; ++i) {
    clock_.now += std::chrono::minutes(1);
    ASSERT_EQ(Post("1=answer+" + std::to_string(i)).status, 200);
  }
  const std::regex item(
      "<span class=\"when muted\">1 Jan 2026, ([0-9:]+) \\+00:00</span> "
      "<span class=\"text pre\">answer ([0-9]+)</span>");
  // The answers a page lists, with the links of its kind ("more",
  // "newer") as the browser would follow them.
  struct Listed {
    std::vector<int> answers;
    std::map<std::string, std::string> links;
  };
  auto list = [&](const std::string& target) {
    const std::string body = Results(target).body;
    Listed listed;
    for (std::sregex_iterator at(body.begin(), body.end(), item), end;
         at != end; ++at) {
      const int number = std::stoi((*at)[2]);
      // Answer i came at minute i.
      EXPECT_EQ((*at)[1].str(), "0" + std::to_string(number / 60) + ":" +
                                    (number % 60 < 10 ? "0" : "") +
                                    std::to_string(number % 60));
      listed.answers.push_back(number);
    }
    const std::regex link("<a href=\"([^\"]*)\" class=\"(more|newer)\">");
    for (std::sregex_iterator at(body.begin(), body.end(), link), end;
         at != end; ++at) {
      // The links' &amp; is turned back into &, as a browser would read it.
      listed.links[(*at)[2]] =
          std::regex_replace((*at)[1].str(), std::regex("&amp;"), "&");
    }
    return listed;
  };
  // The first page shows only the ten newest answers, and has no link to newer ones.
  const Listed first = list("/results/My%20Product%20Survey.htm");
  EXPECT_THAT(first.answers,
              ElementsAre(120, 119, 118, 117, 116, 115, 114, 113, 112, 111));
  EXPECT_FALSE(first.links.contains("newer"));

  // Earlier answers to the end, then newer ones back to the start: every
  // answer once each way, newest first on every page.
  std::vector<int> down, up;
  std::string target = first.links.at("more");
  std::string bottom;
  // Following the links is capped at five pages, so a link that never ends the chain cannot keep
  // the test running.
  for (int pages = 0; pages < 5 && !target.empty(); ++pages) {
    const Listed listed = list(target);
    EXPECT_LE(listed.answers.size(), 50u);
    down.insert(down.end(), listed.answers.begin(), listed.answers.end());
    bottom = target;
    target = listed.links.contains("more") ? listed.links.at("more") : "";
  }
  // From the last page, the newer links lead back up. Each page is put in front, so up stays
  // newest first.
  target = list(bottom).links.at("newer");
  for (int pages = 0; pages < 5 && !target.empty(); ++pages) {
    const Listed listed = list(target);
    up.insert(up.begin(), listed.answers.begin(), listed.answers.end());
    target = listed.links.contains("newer") ? listed.links.at("newer") : "";
  }
  // Filling from the reverse end gives 110, 109, …, 1: the answers after the first page.
  std::vector<int> all(110);
  std::iota(all.rbegin(), all.rend(), 1);
  EXPECT_THAT(down, ElementsAreArray(all));
  all.insert(all.begin(), {120, 119, 118, 117, 116, 115, 114, 113, 112, 111});
  // Up stops above the last page, so that page's ten answers (10 down to 1) are added to its end.
  up.insert(up.end(), down.end() - 10, down.end());
  EXPECT_THAT(up, ElementsAreArray(all));
}

TEST_F(CollectorTest, IndexListsEveryPageWithItsCount) {
  // The second page has no questions and no posts, but still has an entry in the index.
  WriteFile(site_ / "second.html", "<title>2</title>\r\n");
  ASSERT_EQ(Post("1=x").status, 200);
  ASSERT_EQ(Post("1=y").status, 200);
  const Outcome index = Results("/results");
  constexpr char kCount[] = "</a></td><td class=\"count n\" data-label=";
  EXPECT_THAT(index.body,
              HasSubstr("href=\"/results/My%20Product%20Survey.htm\">My "
                        "Product Survey.htm" +
                        std::string(kCount) + "\"Responses\">2<"));
  // A page that has no responses is listed with a count of 0.
  EXPECT_THAT(index.body, HasSubstr(">second.html" + std::string(kCount) +
                                    "\"Responses\">0<"));
  // Its JSON results are served even with no responses.
  EXPECT_EQ(Results("/results/second.json").status, 200);
  // With the token, the root lists the pages and links to them.
  const Outcome listing = Results("/");
  EXPECT_THAT(listing.body, HasSubstr("href=\"/My%20Product%20Survey.htm\""));
}

}  // namespace
}  // namespace pollwick
