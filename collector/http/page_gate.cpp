#include "collector/http/page_gate.h"

#include <chrono>

#include "collector/results/count_text.h"
#include "collector/results/reply_page.h"
#include "collector/survey/signature.h"

namespace pollwick {
namespace {

constexpr std::string_view kAnsweredCookie = "pollwick_answered_";
constexpr int kAnsweredSeconds = 365 * 24 * 60 * 60;

HttpReply ReplyPage(int status, std::string_view title, std::string_view text) {
  HttpReply reply;
  reply.status = status;
  reply.content_type = "text/html; charset=utf-8";
  reply.body = ReplyPageHtml(title, text);
  reply.headers.emplace_back("Cache-Control", "no-store");
  return reply;
}

}  // namespace

std::string PageGate::AnsweredCookie(std::string_view page) {
  return std::string(kAnsweredCookie) +
         Signature("answered page", page).substr(0, 16);
}

std::string PageGate::Fingerprint(std::string_view page,
                                  std::string_view client,
                                  std::string_view body) {
  std::string message(page);
  message += '\0';
  message += client;
  message += '\0';
  message += body;
  return Signature("repeated post", message);
}

bool PageGate::IsClosed(const SettingsCache::Entry& entry) const {
  return !entry.settings.open || !ClosingRule(entry).empty();
}

std::string PageGate::ClosingRule(const SettingsCache::Entry& entry) const {
  const PageSettings& settings = entry.settings;
  if (settings.closes_after && entry.responses >= *settings.closes_after) {
    return "it holds " + CountText(*settings.closes_after) +
           " responses, as many as it takes";
  }
  if (!settings.closes_at) return {};
  const std::optional<LocalMinute> minute =
      ReadLocalMinute(*settings.closes_at);
  if (minute && std::chrono::system_clock::to_time_t(clock_.Now()) >=
                    zone_.MinuteStart(*minute)) {
    return "its closing time has passed";
  }
  return {};
}

std::string PageGate::ClosingRule(std::string_view page) const {
  return ClosingRule(cache_.Get(page));
}

std::optional<HttpReply> PageGate::RefuseClosed(std::string_view page,
                                                std::string_view title) const {
  if (!IsClosed(cache_.Get(page))) return std::nullopt;
  return ReplyPage(410, title, kClosedText);
}

std::optional<HttpReply> PageGate::RefusePost(std::string_view page,
                                              std::string_view title,
                                              bool answered_before) const {
  const SettingsCache::Entry entry = cache_.Get(page);
  if (IsClosed(entry)) return ReplyPage(410, title, kClosedText);
  if (entry.settings.one_per_browser && answered_before) {
    return ReplyPage(409, title, kAnsweredText);
  }
  return std::nullopt;
}

HttpReply PageGate::Reply(std::string_view page, std::string_view title,
                          AddOutcome outcome, bool secure) const {
  if (outcome == AddOutcome::kClosed) {
    cache_.Forget(page);
    return ReplyPage(410, title, kClosedText);
  }
  const PageSettings settings = cache_.Get(page).settings;
  // The page holds one more: its count is read again.
  if (settings.closes_after) cache_.Forget(page);
  HttpReply reply =
      ReplyPage(200, title,
                settings.thank_you.empty() ? kThanksText : settings.thank_you);
  if (settings.one_per_browser) {
    reply.headers.emplace_back(
        "Set-Cookie",
        AnsweredCookie(page) +
            "=1; Path=/; Max-Age=" + std::to_string(kAnsweredSeconds) +
            "; HttpOnly; SameSite=Lax" + (secure ? "; Secure" : ""));
  }
  return reply;
}

}  // namespace pollwick
