#include "collector/survey/respondent_page.h"

#include <algorithm>
#include <cstddef>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "collector/survey/browser_text.h"
#include "collector/survey/html_text.h"
#include "collector/survey/page_lines.h"
#include "collector/survey/page_structure.h"
#include "collector/survey/respondent_head.h"
#include "collector/survey/respondent_words.h"

namespace pollwick {
namespace {

using enum PageLineKind;

bool Holds(std::span<const std::string> numbers, std::string_view number) {
  return std::find(numbers.begin(), numbers.end(), number) != numbers.end();
}

// A question line of the page, with what the request says of it.
struct Question {
  std::string_view number;  // as written
  std::string_view text;    // as written, blanks trimmed
  bool required = false;
  bool missing = false;
};

// Ids are made from the question's place on the page, not its number,
// which may repeat or hold any character.
std::string QuestionId(std::size_t place) {
  return "pw-q" + std::to_string(place);
}

class Renderer {
 public:
  Renderer(std::string_view page, const RenderRequest& request)
      : split_(SplitPageLines(page)),
        request_(request),
        end_(split_.end),
        language_(RespondentLanguage(request.language)) {
    lines_.reserve(split_.lines.size());
    for (const std::string_view text : split_.lines) {
      const PageLine& line = lines_.emplace_back(ReadPageLine(text));
      if (line.kind == kTitle) {
        title_ = TrimBlanks(BrowserTextToUtf8(line.text));
      } else if (line.kind == kQuestion) {
        const std::string number = BrowserTextToUtf8(line.field);
        questions_.push_back({line.field, TrimBlanks(line.text),
                              Holds(request.required, number),
                              Holds(request.missing, number)});
      }
    }
  }

  // The page before the key's place and after it; without a place, the
  // whole page before it.
  struct Parts {
    std::string before_key;
    std::string after_key;
    bool has_place = false;
  };

  Parts Render() && {
    AppendRespondentHeadStart(out_, language_, "iso-8859-1", end_);
    for (at_ = 0; at_ < lines_.size(); ++at_) RenderLine(lines_[at_]);
    CloseBody();
    if (!html_closed_) Put("</html>");
    if (!key_placed_) return {std::move(out_), {}, false};
    return {std::move(before_key_), std::move(out_), true};
  }

 private:
  void RenderLine(const PageLine& line) {
    const std::string_view written = split_.lines[at_];
    switch (line.kind) {
      case kOther:
      case kPersonField:  // without its prompt
        Put(written);
        break;
      // Replaced by the head start and the new layout.
      case kHtmlStart:
      case kHeadStart:
      case kContentTypeStart:
      case kContentTypeEnd:
      case kGeneratorMeta:
      case kBlank:
      case kParagraphEnd:
      case kBreak:
        break;
      case kTitle:
        // An empty title gives way to the one CloseHead writes.
        if (!TrimBlanks(line.text).empty()) {
          Put(written);
          title_written_ = true;
        }
        break;
      case kHeadEnd:
        CloseHead();
        break;
      case kBody:
        CloseHead();
        Put(written);
        if (!body_open_ && !body_closed_) {
          Put("<main>");
          body_open_ = true;
        }
        break;
      case kFormStart:
        OpenForm(written);
        break;
      case kHeading:
        Heading(line.text);
        break;
      case kRule:
        // The writer's rule ends a question's block.
        CloseFieldset();
        break;
      case kPersonPrompt:
        if (NextKind() == kPersonField) {
          ++at_;
          Person(line.text, lines_[at_]);
        } else {
          Put(written);
        }
        break;
      case kQuestion:
        OpenQuestion();
        break;
      case kRadio:
      case kCheckBox:
        Choice(line);
        break;
      case kTextBox:
      case kTextArea:
        TextField(line);
        break;
      case kParagraph:
        // The message belongs to no question.
        if (NextKind() == kSubmit) CloseFieldset();
        Put(written);
        break;
      case kSubmit:
        EnsureBody();
        CloseFieldset();
        out_ += R"(<input type="submit" class="finish" name=")";
        out_ += line.field;
        Put(R"(" value="FINISHED">)");
        break;
      case kFormEnd:
        if (form_open_) CloseForm();
        break;
      case kBodyEnd:
        CloseBody();
        break;
      case kHtmlEnd:
        CloseBody();
        if (!html_closed_) Put("</html>");
        html_closed_ = true;
        break;
    }
  }

  PageLineKind NextKind() const {
    return at_ + 1 < lines_.size() ? lines_[at_ + 1].kind : kOther;
  }

  void Put(std::string_view text) {
    out_ += text;
    out_ += end_;
  }

  void PutWord(Word word) { AppendAsciiHtml(out_, Said(word)); }

  std::string_view Said(Word word) const {
    return RespondentWord(word, language_);
  }

  void CloseHead() {
    if (!head_open_) return;
    head_open_ = false;
    const std::string_view title =
        title_.empty() ? Said(Word::kSurvey) : std::string_view(title_);
    if (!title_written_) {
      out_ += "<title>";
      AppendAsciiHtml(out_, title);
      Put("</title>");
    }
    AppendRespondentHeadEnd(out_, title, end_);
  }

  void EnsureBody() {
    CloseHead();
    if (body_open_ || body_closed_) return;
    Put("<body>");
    Put("<main>");
    body_open_ = true;
  }

  void CloseBody() {
    if (body_closed_) return;
    EnsureBody();
    if (form_open_) CloseForm();
    CloseFieldset();
    Put("</main>");
    Put("</body>");
    body_open_ = false;
    body_closed_ = true;
  }

  void OpenForm(std::string_view written) {
    EnsureBody();
    CloseFieldset();
    if (form_open_) {
      // A form inside the form: browsers pass over its tag, as they did
      // on the written page.
      Put(written);
      return;
    }
    // The server checks the answers and says in one summary what is wrong.
    // The form posts to its page's address with a query of its own: a post
    // to the very address would make browsers drop the page they keep for
    // Back, which then fetched a new load instead of returning to this one.
    Put(R"(<form method=post action="?sent" novalidate>)");
    form_open_ = true;
    if (!summary_written_) Summary();
    summary_written_ = true;
  }

  // The key's place is the form's last control, so that the body of a post
  // is the written page's body followed by "&pollwick_key=KEY".
  void CloseForm() {
    CloseFieldset();
    if (!key_placed_) {
      out_ += R"(<input type="hidden" name=")";
      out_ += kFormKeyField;
      out_ += R"(" value=")";
      before_key_ = std::move(out_);
      out_.clear();
      Put(R"(" autocomplete="off">)");
      key_placed_ = true;
    }
    Put("</form>");
    form_open_ = false;
  }

  void Summary() {
    std::vector<std::size_t> missing;
    for (std::size_t place = 1; place <= questions_.size(); ++place) {
      if (questions_[place - 1].missing) missing.push_back(place);
    }
    if (missing.empty() && !request_.nothing_answered) return;
    Put(R"(<div class="problem" role="alert" aria-labelledby="pw-problem">)");
    out_ += R"(<h2 id="pw-problem">)";
    PutWord(Word::kProblem);
    Put("</h2>");
    Put("<ul>");
    if (request_.nothing_answered) {
      out_ += "<li>";
      if (questions_.empty()) {
        PutWord(Word::kNothingAnswered);
      } else {
        out_ += "<a href=\"#" + QuestionId(1) + "\">";
        PutWord(Word::kNothingAnswered);
        out_ += "</a>";
      }
      Put("</li>");
    }
    for (const std::size_t place : missing) {
      out_ += "<li><a href=\"#" + QuestionId(place) + "\">";
      PutQuestionName(questions_[place - 1]);
      Put("</a></li>");
    }
    Put("</ul>");
    Put("</div>");
  }

  void PutQuestionName(const Question& question) {
    out_ += question.number;
    out_ += ") ";
    out_ += question.text;
  }

  void Heading(std::string_view text) {
    EnsureBody();
    out_ += "<h1>";
    if (TrimBlanks(text).empty()) {
      PutWord(Word::kSurvey);
    } else {
      out_ += TrimBlanks(text);
    }
    Put("</h1>");
  }

  void Person(std::string_view prompt, const PageLine& field) {
    EnsureBody();
    const std::string id = "pw-person-" + std::to_string(++persons_);
    const std::string name = BrowserTextToUtf8(field.field, true);
    out_ += R"(<p class="person"><label for=")" + id + "\">";
    out_ += TrimBlanks(prompt);
    out_ += "</label>";
    out_ += name == kEmailField ? R"(<input type="email")"
                                : R"(<input type="text")";
    out_ += " id=\"" + id + R"(" name=")";
    out_ += field.field;
    out_ += R"(" value=")";
    if (const auto posted = NextPosted(name)) {
      AppendAsciiHtml(out_, *posted);
    } else {
      out_ += field.value;
    }
    out_ += '"';
    if (name == kNameField) out_ += R"( autocomplete="name")";
    if (name == kEmailField) out_ += R"( autocomplete="email")";
    Put("></p>");
  }

  void OpenQuestion() {
    EnsureBody();
    CloseFieldset();
    const Question& question = questions_[question_++];
    const std::string id = QuestionId(question_);
    out_ += "<fieldset id=\"" + id + '"';
    if (question.missing) out_ += R"( class="invalid")";
    Put(">");
    out_ += "<legend id=\"" + id + "-legend\">";
    PutQuestionName(question);
    if (question.required) {
      out_ += R"( <span class="required">)";
      PutWord(Word::kRequired);
      out_ += "</span>";
    }
    Put("</legend>");
    if (question.missing) {
      out_ += "<p class=\"error\" id=\"" + id + "-error\">";
      PutWord(Word::kAnswerThis);
      Put("</p>");
    }
    fieldset_open_ = true;
  }

  void CloseFieldset() {
    if (!fieldset_open_) return;
    Put("</fieldset>");
    fieldset_open_ = false;
  }

  // What a control says of its question: its name (text fields, which
  // have no label of their own), that it is required (where the control
  // can be: one of a group of radios, a text; not a single check box),
  // and what is wrong with it.
  void PutQuestionAttributes(bool labelled, bool can_require) {
    if (question_ == 0) return;
    const Question& question = questions_[question_ - 1];
    const std::string id = QuestionId(question_);
    if (labelled) out_ += " aria-labelledby=\"" + id + "-legend\"";
    if (question.required && can_require) out_ += " required";
    if (question.missing) {
      out_ += " aria-invalid=\"true\" aria-describedby=\"" + id + "-error\"";
    }
  }

  void Choice(const PageLine& line) {
    EnsureBody();
    const bool radio = line.kind == kRadio;
    const std::string name = BrowserTextToUtf8(line.field, true);
    out_ += radio ? R"(<label class="choice"><input type="radio" name=")"
                  : R"(<label class="choice"><input type="checkbox" name=")";
    out_ += line.field;
    out_ += '"';
    if (radio) {
      out_ += R"( value=")";
      out_ += line.value;
      out_ += '"';
    }
    if (radio ? PostedPair(name, BrowserTextToUtf8(line.value, true))
              : PostedName(name)) {
      out_ += " checked";
    }
    PutQuestionAttributes(false, radio);
    out_ += '>';
    out_ += TrimBlanks(line.text);
    Put("</label>");
  }

  void TextField(const PageLine& line) {
    EnsureBody();
    const std::string name = BrowserTextToUtf8(line.field, true);
    const std::optional<std::string_view> posted = NextPosted(name);
    if (line.kind == kTextBox) {
      out_ += R"(<input type="text" name=")";
      out_ += line.field;
      out_ += '"';
      if (posted && !posted->empty()) {
        out_ += R"( value=")";
        AppendAsciiHtml(out_, *posted);
        out_ += '"';
      }
      PutQuestionAttributes(true, true);
      Put(">");
      return;
    }
    out_ += R"(<textarea name=")";
    out_ += line.field;
    out_ += R"(" rows="4" cols="40")";
    PutQuestionAttributes(true, true);
    // A browser drops one line break just after the start tag; this one,
    // so that a text that starts with a break keeps it.
    out_ += '>';
    out_ += end_;
    if (posted) AppendAsciiHtml(out_, *posted);
    Put("</textarea>");
  }

  bool PostedName(std::string_view name) const {
    if (request_.filled == nullptr) return false;
    return std::any_of(
        request_.filled->begin(), request_.filled->end(),
        [&](const FormField& field) { return field.name == name; });
  }

  bool PostedPair(std::string_view name, std::string_view value) const {
    if (request_.filled == nullptr) return false;
    return std::any_of(request_.filled->begin(), request_.filled->end(),
                       [&](const FormField& field) {
                         return field.name == name && field.value == value;
                       });
  }

  // The next posted value of the text fields named `name`, in the order
  // the browser posted them: empty once they are used up. Nothing when
  // the page shows its own values.
  std::optional<std::string_view> NextPosted(const std::string& name) {
    if (request_.filled == nullptr) return std::nullopt;
    std::size_t skip = used_[name]++;
    for (const FormField& field : *request_.filled) {
      if (field.name == name && skip-- == 0) return field.value;
    }
    return std::string_view();
  }

  const PageLines split_;
  const RenderRequest& request_;
  const std::string_view end_;
  const std::string_view language_;
  std::vector<PageLine> lines_;
  std::vector<Question> questions_;
  std::string title_;  // UTF-8, of the last title line

  std::size_t at_ = 0;        // the line being rendered
  std::size_t question_ = 0;  // the place of the current question, from 1
  std::size_t persons_ = 0;
  std::map<std::string, std::size_t, std::less<>> used_;
  bool head_open_ = true;
  bool title_written_ = false;
  bool body_open_ = false;
  bool body_closed_ = false;
  bool form_open_ = false;
  bool summary_written_ = false;
  bool fieldset_open_ = false;
  bool key_placed_ = false;
  bool html_closed_ = false;
  std::string out_;
  std::string before_key_;
};

}  // namespace

std::string RenderedPage::With(std::string_view key) const {
  if (!has_place_) return before_key_;
  std::string page;
  page.reserve(before_key_.size() + key.size() + after_key_.size());
  page += before_key_;
  AppendAsciiHtml(page, key);
  page += after_key_;
  return page;
}

RenderedPage RenderRespondentPage(std::string_view page_bytes,
                                  const RenderRequest& request) {
  Renderer::Parts parts = Renderer(page_bytes, request).Render();
  RenderedPage page;
  page.before_key_ = std::move(parts.before_key);
  page.after_key_ = std::move(parts.after_key);
  page.has_place_ = parts.has_place;
  return page;
}

}  // namespace pollwick
