// The JSON of one response as a receiver gets it: the answers given, in
// page order, with their labels; the rest under "other".
#include "collector/store/notify_message.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/support/sample_page.h"

namespace pollwick {
namespace {

TEST(NotifyMessageTest, ListsTheAnswersGivenWithTheirLabels) {
  const PageStructure page =
      ReadPageStructure(testing::SamplePage("00:00:00|01-01-2026"));
  const StoredResponse response{
      7,
      "id-7",
      "2026-01-01T00:00:00Z",
      // A choice the page does not offer, a blank text, two boxes ticked,
      // a field the page lacks, and the submit button.
      {{"UserEmail", "a@x.example"},
       {"1", "  "},
       {"2", " z)"},
       {"3) c)", "on"},
       {"3) a)", "on"},
       {"4", "Loud"},
       {"extra", "1"},
       {"00:00:00|01-01-2026", "FINISHED"}},
      "127.0.0.1",
      "agent",
      3,  // changed twice: the latest answers, sent again
      {{1, "2025-12-31T23:00:00Z", {{"2", " a)"}}}}};
  using Json = nlohmann::ordered_json;
  const Json json = Json::parse(NotifyMessage("s.htm", page, response));
  EXPECT_EQ(json.begin().key(), "id");
  EXPECT_EQ(json["id"], "id-7");
  EXPECT_EQ(json["revision"], 3);
  EXPECT_EQ(json["name"], "");
  EXPECT_EQ(json["email"], "a@x.example");
  // A choice the page does not offer has a null label; a text has none.
  const Json expected[][3] = {{"2", "z)", nullptr},
                              {"3) a)", "on", "a) Good"},
                              {"3) c)", "on", "c) Poor"},
                              {"4", "Loud", "none"}};
  ASSERT_EQ(json["answers"].size(), std::size(expected)) << json.dump(1);
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    const Json& answer = json["answers"][i];
    EXPECT_EQ(answer["field"], expected[i][0]);
    EXPECT_EQ(answer["value"], expected[i][1]);
    EXPECT_EQ(answer.value("label", Json("none")), expected[i][2]);
  }
  EXPECT_EQ(json["other"],
            Json::parse(R"([{"field": "extra", "value": "1"}])"));
}

}  // namespace
}  // namespace pollwick
