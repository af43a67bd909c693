/*
 * Builds the page a respondent reads after a post: the switch picks the main text and first links
 * for the reply kind, the kiosk rule adds to them, and the page is written with the shared head.
 * Every text goes through AppendAsciiHtml before it reaches the page.
 */
#include "collector/survey/reply_pages.h"

#include <vector>

#include "collector/survey/html_text.h"
#include "collector/survey/respondent_head.h"
#include "collector/survey/respondent_words.h"

namespace pollwick {
namespace {

struct Link {
  std::string_view address;
  Word text;
};

}  // namespace

std::string RespondentReplyHtml(const ReplyRequest& request) {
  const std::string_view language = request.language;
  const auto said = [&](Word word) { return RespondentWord(word, language); };
  // An empty title falls back to the word for survey in the chosen language.
  const std::string_view title =
      request.title.empty() ? said(Word::kSurvey) : request.title;

  // What happened, then what may come next.
  std::string_view text;
  std::vector<Word> more;
  std::vector<Link> links;
  const auto link = [&](std::string_view address, Word word) {
    // A link is added only when its address is non-empty, so an empty address drops it.
    if (!address.empty()) links.push_back({address, word});
  };
  switch (request.kind) {
    case ReplyKind::kThanks:
      // The owner's thank-you, when set, replaces the standard thanks.
      text = request.own_text.empty() ? said(Word::kThanks) : request.own_text;
      link(request.change_address, Word::kChangeAnswers);
      if (!request.kiosk) link(request.survey_address, Word::kAnswerAgain);
      break;
    case ReplyKind::kClosed:
      text = said(Word::kClosed);
      more.push_back(Word::kTakesNoMore);
      break;
    case ReplyKind::kAnswered:
      text = said(Word::kAnswered);
      link(request.change_address, Word::kChangeAnswers);
      break;
    case ReplyKind::kChangeRefused:
    case ReplyKind::kChangeTooLate:
      text = said(request.kind == ReplyKind::kChangeRefused
                      ? Word::kChangeRefused
                      : Word::kChangeTooLate);
      if (!request.kiosk) link(request.survey_address, Word::kBackToSurvey);
      break;
  }
  // A closed survey takes nothing more, even at a kiosk.
  if (request.kiosk && request.kind != ReplyKind::kClosed) {
    // The kiosk words and a "Start now" link come after anything the switch added.
    more.push_back(Word::kKiosk);
    link(request.survey_address, Word::kStartNow);
  }
  // A kClosed reply never gets a link, so it always ends with kMayClose.
  if (links.empty()) more.push_back(Word::kMayClose);

  std::string out;
  AppendRespondentHeadStart(out, language, "utf-8", "\n");
  out += "<title>";
  AppendAsciiHtml(out, title);
  out += "</title>\n";
  // The main text doubles as the page's description.
  AppendRespondentHeadEnd(out, text, "\n");
  out += "<body>\n<main>\n<h1>";
  AppendAsciiHtml(out, title);
  // The owner's text keeps its line breaks.
  out += "</h1>\n<p class=\"said\">";
  AppendAsciiHtml(out, text);
  out += "</p>\n";
  for (const Word word : more) {
    out += "<p>";
    AppendAsciiHtml(out, said(word));
    out += "</p>\n";
  }
  if (!links.empty()) {
    out += "<p class=\"next\">";
    for (const Link& next : links) {
      out += "<a class=\"action\" href=\"";
      AppendAsciiHtml(out, next.address);
      out += "\">";
      AppendAsciiHtml(out, said(next.text));
      out += "</a>";
    }
    out += "</p>\n";
  }
  out += "</main>\n</body>\n</html>\n";
  return out;
}

}  // namespace pollwick
