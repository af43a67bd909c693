// The pages a respondent reads instead of the form: the thank-you, a
// closed survey, one answered already, and a change that cannot be made.
// UTF-8, with the rendered survey's look, and each offers what can be done
// next, except where nothing can.
#ifndef POLLWICK_COLLECTOR_SURVEY_REPLY_PAGES_H_
#define POLLWICK_COLLECTOR_SURVEY_REPLY_PAGES_H_

#include <string>
#include <string_view>

namespace pollwick {

enum class ReplyKind {
  kThanks,
  kClosed,
  kAnswered,
  kChangeRefused,
  kChangeTooLate
};

struct ReplyRequest {
  ReplyKind kind = ReplyKind::kThanks;
  std::string_view title = {};     // the survey's, UTF-8, plain text
  std::string_view language = {};  // of the words serve adds (kLanguages)
  std::string_view own_text =
      {};  // the owner's thank-you (kThanks); empty: ours
  // The form's address, for "Back to the survey" or "Answer the survey
  // again"; empty: no such link.
  std::string survey_address = {};
  // "Change your answers"; empty: none.
  std::string change_address = {};
  // The form starts again for the next person (the server sends the
  // Refresh header itself); "Start now" leads to survey_address at once.
  bool kiosk = false;
};

std::string RespondentReplyHtml(const ReplyRequest& request);

}  // namespace pollwick

#endif  // POLLWICK_COLLECTOR_SURVEY_REPLY_PAGES_H_
