// A written survey page as serve sends it to respondents: rendered for
// today's phones and screen readers from the page's own lines, while the
// form stays the same form. Every control keeps its name and value, and
// the page its ISO 8859-1, so that a browser posts the bytes the written
// page would, followed by the page load's key.
//
// The rendering is made once per page file and settings; a GET only puts
// its key in (RenderedPage::With).
#ifndef POLLWICK_COLLECTOR_SURVEY_RESPONDENT_PAGE_H_
#define POLLWICK_COLLECTOR_SURVEY_RESPONDENT_PAGE_H_

#include <span>
#include <string>
#include <string_view>

#include "collector/survey/form_body.h"

namespace pollwick {

// The hidden field of the rendered form that carries the page load's key.
inline constexpr std::string_view kFormKeyField = "pollwick_key";

struct RenderRequest {
  std::string_view language = "en";  // one of kLanguages (page_settings.h)
  std::span<const std::string> required =
      {};  // question numbers to mark required
  // Values to show instead of the page's: the answers being changed, or a
  // post sent back because it missed a required question. Null: the page's
  // own.
  const FormFields* filled = nullptr;
  // The required question numbers the post missed: an error summary at the
  // top of the form links to each, and each such question says what is
  // wrong.
  std::span<const std::string> missing = {};
  // The post held no answer at all: the summary says so and links to the
  // first question.
  bool nothing_answered = false;
};

// The rendered page with a place for the page load's key: a hidden input,
// the form's last control. A page without a form has no place, and With()
// then ignores the key.
class RenderedPage {
 public:
  // The page with `key` (escaped here) in its place.
  std::string With(std::string_view key) const;

 private:
  friend RenderedPage RenderRespondentPage(std::string_view page_bytes,
                                           const RenderRequest& request);
  std::string before_key_;
  std::string after_key_;
  bool has_place_ = false;
};

// Renders `page_bytes`, a page as our writer writes it or as an owner
// edited it afterwards. The writer's lines become the new structure; each
// line it does not know passes through unchanged, in its place.
RenderedPage RenderRespondentPage(std::string_view page_bytes,
                                  const RenderRequest& request);

}  // namespace pollwick

#endif  // POLLWICK_COLLECTOR_SURVEY_RESPONDENT_PAGE_H_
