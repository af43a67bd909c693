// The download writers fed with rows made here, their files read back by
// unzip and pspp.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "collector/http/reply_builds.h"
#include "collector/results/response_columns.h"
#include "collector/results/responses_ahead.h"
#include "collector/results/results_sav.h"
#include "collector/results/results_xlsx.h"
#include "collector/store/sqlite_store.h"
#include "collector/survey/form_body.h"
#include "tests/collector/read_back.h"
#include "tests/support/sample_page.h"

namespace pollwick {
namespace {

using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::Not;
using namespace testing;

// Joins a question to its choice label or field name in readable headers and variable labels, as
// in kQ3 + kDash + "a) Good".
constexpr char kDash[] = " \xE2\x80\x94 ";
const std::string kQ2 = "2) Would you use this product again?";
const std::string kQ3 = "3) How would you rate the quality of the product?";

// Parsed once and kept for the whole run, since SampleCounts stores pointers into this one
// instance.
const PageStructure& Sample() {
  static const PageStructure page =
      ReadPageStructure(SamplePage("00:00:00|01-01-2026"));
  return page;
}

// The id is "id" followed by seq, and the fields are the body decoded as a posted UTF-8 form, so
// rows are built as they would arrive.
StoredResponse Row(std::int64_t seq, std::string received,
                   std::string_view body) {
  return {seq, "id" + std::to_string(seq), std::move(received),
          DecodePostedForm(body, FormCharset::kUtf8).fields};
}

// Row 1 answers question 2 with " b)", with a leading space. Row 2 answers it with "zz", which
// matches no choice, and adds an unknown field, extra. Row 3 has only a 300-character answer to
// question 4.
const std::vector<StoredResponse>& Rows() {
  static const std::vector<StoredResponse> rows = {
      Row(1, "2026-01-01T00:00:00Z",
          "UserName=Zo%C3%AB&1=The+kettle&2=+b%29&3%29+a%29=on&4=Boils%0D%0A"
          "Loud"),
      Row(2, "2026-01-02T01:00:00Z",
          "UserEmail=x%40y&2=zz&3%29+a%29=on&3%29+c%29=on&extra=1"),
      Row(3, "2026-01-02T01:00:30Z", "4=" + std::string(300, 'w')),
  };
  return rows;
}

// Flattens filled cells to text, appending #n when a cell matched a choice; "b) No#1" means the
// second choice, counting from zero.
std::vector<std::string> Texts(const ResponseColumns& columns,
                               const StoredResponse& row) {
  std::vector<ResponseCell> cells;
  columns.Fill(row, cells);
  std::vector<std::string> texts;
  for (const ResponseCell& cell : cells) {
    texts.push_back(cell.text + (cell.choice >= 0
                                     ? "#" + std::to_string(cell.choice)
                                     : ""));
  }
  return texts;
}

// Labels mode gives nine columns. Codes mode adds the response id after received_at and a final
// "other" column that keeps unmatched fields as posted, such as extra=1. Checkbox columns read 1
// or 0, and "zz" gets no #n because it matches no choice.
TEST(ResponseColumnsTest, ReadableNamesAndLabelsOrTheCodesAsPosted) {
  struct Case {
    ColumnValues values;
    std::vector<std::string> header, first, second;
  } cases[] = {
      {ColumnValues::kLabels,
       {"Received", "Name", "E-mail", "1) What product did you test?", kQ2,
        kQ3 + kDash + "a) Good", kQ3 + kDash + "b) Average",
        kQ3 + kDash + "c) Poor",
        "4) Are there any additional comments that you would like to make "
        "about the product?"},
       {"2026-01-01T00:00:00Z", "Zo\xC3\xAB", "", "The kettle", "b) No#1", "1",
        "0", "0", "Boils\r\nLoud"},
       {"2026-01-02T01:00:00Z", "", "x@y", "", "zz", "1", "0", "1", ""}},
      {ColumnValues::kCodes,
       {"received_at", "response", "UserName", "UserEmail", "1", "2", "3) a)",
        "3) b)", "3) c)", "4", "other"},
       {"2026-01-01T00:00:00Z", "id1", "Zo\xC3\xAB", "", "The kettle", "b)",
        "1", "0", "0", "Boils\r\nLoud", ""},
       {"2026-01-02T01:00:00Z", "id2", "", "x@y", "", "zz", "1", "0", "1", "",
        "extra=1"}},
  };
  for (const Case& c : cases) {
    const ResponseColumns columns(Sample(), c.values);
    EXPECT_THAT(columns.Header(), ElementsAreArray(c.header));
    EXPECT_THAT(Texts(columns, Rows()[0]), ElementsAreArray(c.first));
    EXPECT_THAT(Texts(columns, Rows()[1]), ElementsAreArray(c.second));
  }
}

// Both fields sit under question 5, so each header adds its field name after the question text;
// the double space in the question collapses to one.
TEST(ResponseColumnsTest, TwoOneValueFieldsUnderAQuestionAreToldApart) {
  const PageStructure page = ReadPageStructure(CrLfLines({
      "<p>5)  Where?<br>",
      R"x(<input type="radio" name="5" value=" a)"> a) Here<br>)x",
      R"x(<input type="text" size="40" name="5b"><br>)x",
  }));
  EXPECT_THAT(
      ResponseColumns(page, ColumnValues::kLabels).Header(),
      ElementsAreArray(std::vector<std::string>{
          "Received", "Name", "E-mail", std::string("5) Where?") + kDash + "5",
          std::string("5) Where?") + kDash + "5b"}));
}

PageCounts SampleCounts() {
  PageCounts counts;
  counts.responses = 3;
  for (const PageQuestion& question : Sample().questions) {
    QuestionCounts q{&question};
    q.choices.assign(question.choices.size(), 0);
    counts.questions.push_back(q);
  }
  // The summary test expects 0.5 beside this question's "a) Good" count of 1, which is half of the
  // 2 given here.
  counts.questions[2] = {&Sample().questions[2], 2, 1, {1, 0, 0}};
  counts.questions[3] = {&Sample().questions[3], 2, 1, {}, {2}};
  return counts;
}

TEST(ResultsXlsxTest, SheetsReadBackWithDatesNumbersAndTheirLayout) {
  TempFolder work;
  const std::string file = work / "r.xlsx";
  // The last argument caps rows per sheet. Four rows fill "Responses" and "Responses (2)" with two
  // each, and both sheets filter A1:I3: the header plus two rows across the nine label columns.
  ResultsXlsx xlsx(file, work.folder(), Sample(), ColumnValues::kLabels, 2);
  for (const StoredResponse& row : Rows()) xlsx.Add(row);
  StoredResponse long_one = Row(4, "2026-01-03T00:00:00Z", "");
  // Tests escaping and the per-cell length limit: the second sheet holds _x0001_ followed by 32766
  // x, which makes 32767 characters in all.
  long_one.fields.push_back({"4", "\x01" + std::string(40000, 'x')});
  xlsx.Add(long_one);
  xlsx.Finish(SampleCounts());

  EXPECT_THAT(XlsxPart(file, "xl/workbook.xml"),
              HasSubstr(R"x(<sheets><sheet name="Responses" sheetId="1" )x"
                        R"x(r:id="rId1"/><sheet name="Responses (2)" )x"
                        R"x(sheetId="2" r:id="rId2"/><sheet name="Summary")x"));
  // Column E holds question 2, after Received, Name, E-mail and question 1. Sheet row 3 is the
  // second response, whose first two question-3 choices read 1 and 0.
  const std::string first = XlsxPart(file, "xl/worksheets/sheet1.xml");
  for (const std::string& part : {
           std::string(R"(<pane ySplit="1" topLeftCell="A2" )"
                       R"(activePane="bottomLeft" state="frozen"/>)"),
           std::string(R"(<col min="1" max="1" width="20.7109375" )"),
           std::string(R"(<c r="E1" s="1" t="inlineStr"><is><t>)") + kQ2,
           // 2026-01-01 00:00 UTC as a day number, in the date format.
           std::string(R"(<c r="A2" s="2"><v>46023</v></c>)"),
           std::string(R"x(<c r="E2" t="inlineStr"><is><t>b) No</t>)x"),
           std::string(R"(<c r="F3"><v>1</v></c><c r="G3"><v>0</v></c>)"),
           std::string(R"(<autoFilter ref="A1:I3"/>)"),
       }) {
    EXPECT_THAT(first, HasSubstr(part));
  }
  const std::string second = XlsxPart(file, "xl/worksheets/sheet2.xml");
  EXPECT_THAT(second,
              HasSubstr("<t>_x0001_" + std::string(32766, 'x') + "</t>"));
  EXPECT_THAT(second, HasSubstr(R"(<autoFilter ref="A1:I3"/>)"));
  // A3 on the second sheet is the fourth row, received 2026-01-03. Its value is 46025, two days
  // past the 46023 in the first sheet's A2.
  EXPECT_THAT(second, HasSubstr(R"(<c r="A3" s="2"><v>46025</v></c>)"));
  const std::string summary = XlsxPart(file, "xl/worksheets/sheet3.xml");
  for (const std::string& part : {
           std::string("<t>Responses</t></is></c><c r=\"C2\"><v>3</v>"),
           "<t>" + kQ3 +
               "</t></is></c><c r=\"B12\" t=\"inlineStr\"><is><t>a) "
               "Good</t></is></c><c r=\"C12\"><v>1</v></c><c "
               "r=\"D12\" s=\"3\"><v>0.5</v>",
           std::string("<t>Skipped</t></is></c><c r=\"C11\"><v>1</v>"),
       }) {
    EXPECT_THAT(summary, HasSubstr(part));
  }
}

TEST(ResultsXlsxTest, AWorkbookGivenUpLeavesNothing) {
  TempFolder work;
  {
    ResultsXlsx xlsx(work / "r.xlsx", work.folder(), Sample(),
                     ColumnValues::kLabels);
    xlsx.Add(Rows()[0]);
  }
  // Dropping the writer without Finish leaves neither the workbook nor anything else in the work
  // folder.
  EXPECT_THAT(work.Names(), ::testing::IsEmpty());
}

TEST(ResultsSavTest, PsppReadsVariablesLabelsAndValuesBack) {
  TempFolder work;
  const std::string file = work / "r.sav";
  {
    ResultsSav sav(Sample(), work / "rows");
    for (const StoredResponse& row : Rows()) sav.Add(row);
    const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    sav.Finish(fd, "My Product Survey");
    close(fd);
  }
  // Name is A4 because the only name is Z, o and a two-byte character, and Q4 is A300 from row 3's
  // answer. Q2 codes count choices from 1, so "b) No" lists as 2, while "zz" and a missing answer
  // list as ".".
  const std::string listing = PsppListing(file);
  for (const std::string& part : {
           std::string("Received,1,Received,Scale,Input,8,Right,DATETIME20.0"),
           std::string("Name,2,Name,Nominal,Input,8,Left,A4,"),
           "Q2,5," + kQ2 + ",Nominal,Input,8,Right,F8.0",
           "Q3_c,8," + kQ3 + kDash + "c) Poor,Nominal,Input,8,Right,F1.0",
           std::string("Q4,9,4) Are there any additional comments that you "
                       "would like to make about the product?,Nominal,Input,"
                       "8,Left,A300,"),
           kQ2 + ",1,a) Yes\n,2,b) No\n,3,c) Maybe\n",
           std::string("Received,Name,Email,Q1,Q2,Q3_a,Q3_b,Q3_c,Q4\n"
                       "01-JAN-2026 00:00:00,Zo\xC3\xAB,,The kettle,2,1,0,0,"
                       "\"Boils\r\nLoud\"\n"
                       "02-JAN-2026 01:00:00,,x@y,,.,1,0,1,\n"
                       "02-JAN-2026 01:00:30,,,,.,0,0,0,") +
               std::string(300, 'w'),
       }) {
    EXPECT_THAT(listing, HasSubstr(part));
  }
}

TEST(ResultsSavTest, NamesFromFields) {
  for (const auto& [field, name] :
       std::vector<std::pair<std::string, std::string>>{{"2", "Q2"},
                                                        {"3) a)", "Q3_a"},
                                                        {"a--b  c", "Qa_b_c"},
                                                        {"\xC3\xA9", "Q"}}) {
    // The expectations show Q put in front, each run of characters other than ASCII letters and
    // digits made one underscore, and none left at the end. So "a--b  c" gives Qa_b_c, and a lone
    // non-ASCII character gives just Q.
    EXPECT_EQ(ResultsSav::VariableName(field), name);
  }
}

TEST(ResponsesAheadTest, GivesEveryResponseInOrderAndCanBeLeftEarly) {
  TempFolder data;
  SqliteStore store(data / "r.sqlite");
  std::vector<NewResponse> batch;
  for (int n = 0; n < 1000; ++n) {
    NewResponse& response = batch.emplace_back();
    response.id = "r" + std::to_string(n);
    response.page = "p.htm";
    response.received_at = "2026-01-01T00:00:00Z";
    // Large answers: a few chunks fill the room the reader has ahead.
    response.fields = {{"4", std::string(8 * 1024, 'a' + n % 26)}};
  }
  store.Add(batch);
  // A take of 1000 drains the store and then expects Next to report the end. A take of 300 stops
  // early and leaves ResponsesAhead to be destroyed while its reader waits.
  for (const int take : {1000, 300}) {
    ResponsesAhead ahead(store, "p.htm", {});
    std::vector<StoredResponse> chunk;
    // The reader gets ahead until it must wait.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    int seen = 0;
    while (seen < take && ahead.Next(chunk)) {
      for (const StoredResponse& response : chunk) {
        EXPECT_EQ(response.id, "r" + std::to_string(seen++));
      }
    }
    // Next hands over whole chunks, so seen can pass take.
    EXPECT_GE(seen, take);
    if (take == 1000) EXPECT_FALSE(ahead.Next(chunk));
  }
}

TEST(ReplyBuildsTest, TwoAtOnceAndAStopReachesEachBuild) {
  // Two builds may run at once; a third Start is refused while both are held.
  ReplyBuilds builds(2);
  std::atomic<bool> release = false;
  std::atomic<int> stopped = 0, done = 0;
  // Spins until released or asked to stop, and counts the builds that saw a stop request.
  const auto held = [&](std::stop_token stop) {
    while (!release && !stop.stop_requested()) std::this_thread::yield();
    stopped += stop.stop_requested();
    return TextReply(200, "");
  };
  const auto count = [&](HttpReply) { ++done; };
  EXPECT_TRUE(builds.Start(held, count));
  EXPECT_TRUE(builds.Start(held, count));
  EXPECT_FALSE(builds.Start(held, count));
  release = true;
  while (done < 2) std::this_thread::yield();
  // Builds that ended make room (once their threads have counted out).
  release = false;
  bool room = false;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  // Retried for up to five seconds; with release false again, the build that gets in stays held
  // until StopAll.
  while (!room && std::chrono::steady_clock::now() < until) {
    room = builds.Start(held, count);
  }
  EXPECT_TRUE(room);
  builds.StopAll();
  // Only that held build saw the stop. done reaching 3 right after StopAll shows its reply was
  // handed over before StopAll returned.
  EXPECT_EQ(stopped, 1);
  EXPECT_EQ(done, 3);
  EXPECT_FALSE(builds.Start(held, count));
}

}  // namespace
}  // namespace pollwick
