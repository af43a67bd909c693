// Line breaks from files and command lines into the CR LF of box texts.
#ifndef POLLWICK_GENERATOR_LINE_BREAKS_H_
#define POLLWICK_GENERATOR_LINE_BREAKS_H_

#include <cstring>
#include <string>
#include <string_view>

namespace pollwick {

// Appends `text` with every LF that has no CR before it turned into CR LF;
// CR LF pairs and lone CRs stay. Text may arrive in blocks: `previous` holds
// the last character appended so far (start with '\0') and is updated.
void AppendCrLf(std::string& out, std::string_view text, char& previous);

// The whole text at once.
void ToCrLf(std::string& text);

// Text that arrives in blocks, cut into the lines that SplitSurveyLines gives
// for the whole text once AppendCrLf has made its breaks CR LF: every LF ends
// a line, a CR right before it is no part of the line, and a lone CR stays
// inside. Lines that lie inside a block are handed over where they lie; only
// a line cut by a block's end is copied, so memory stays that of one line.
class LineCutter {
 public:
  // Calls `take` with each line that `block` completes.
  template <typename Take>
  void Add(std::string_view block, Take&& take) {
    const char* at = block.data();
    const char* const end = at + block.size();
    const char* feed = Find(at, end);
    if (!held_.empty()) {
      if (feed == nullptr) {
        held_.append(at, end);
        return;
      }
      held_.append(at, feed);
      take(WithoutCr(held_));
      held_.clear();
      at = feed + 1;
      feed = Find(at, end);
    }
    for (; feed != nullptr; at = feed + 1, feed = Find(at, end)) {
      take(WithoutCr(std::string_view(at, feed - at)));
    }
    held_.assign(at, end);
  }

  // Calls `take` with the last line, the one after the last LF, unless it is
  // empty: an empty last line holds nothing to read.
  template <typename Take>
  void Finish(Take&& take) {
    if (!held_.empty()) take(std::string_view(held_));
    held_.clear();
  }

 private:
  static const char* Find(const char* at, const char* end) {
    return static_cast<const char*>(std::memchr(at, '\n', end - at));
  }
  static std::string_view WithoutCr(std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
  }

  std::string held_;  // the start of a line that the next block goes on with
};

}  // namespace pollwick

#endif  // POLLWICK_GENERATOR_LINE_BREAKS_H_
