/*
 * Builds the survey page as numbered steps run through a StepTrap, which reports a failing step to
 * the host and lets the run go on. The background picture is named and copied, a replacement page
 * file is opened, and head, items and tail are written through a PageOutput. Only a commit that
 * succeeds lets the run check the file, show "Done." and open it. A title rejected at step 116
 * leaves the file null, so the page is still composed but nothing is saved.
 */
#include "generator/generate_survey.h"

#include <memory>

#include "generator/file_system.h"
#include "generator/page_output.h"
#include "generator/survey_markup.h"
#include "generator/survey_page.h"

namespace pollwick {
namespace {

// Step 100 finds no component in an empty path.
std::optional<std::string_view> BackgroundFileOf(std::string_view path) {
  if (path.empty()) return std::nullopt;
  return LastPathComponent(path);
}

bool CanBeFileName(std::string_view title) {
#ifdef _WIN32
  // The explicit length of 10 keeps the '\0' in the set; without it the view would end at that
  // byte.
  return title.find_first_of(std::string_view("<>:\"/\\|?*\0", 10)) ==
         std::string_view::npos;
#else
  return title.find(kPathSeparator) == std::string_view::npos;
#endif
}

// The lines of a box text, seen by no one else.
class BoxLines : public MarkupSource {
 public:
  explicit BoxLines(std::string_view text) : text_(text) {}
  // Lines come from splitting the box text; text_ is only a view, so the box text must outlive
  // this object.
  void ReadLines(const std::function<void(std::string_view)>& read) override {
    for (std::string_view line : SplitSurveyLines(text_)) read(line);
  }
  void Saw(std::string_view, const LineReading&) override {}

 private:
  std::string_view text_;
};

// Steps 152 to 204: each markup line is read and its item written before the
// next line is taken.
void WriteSurveyItems(MarkupSource& questions, PageOutput& out,
                      StepTrap& trap) {
  // Lives across all lines as ReadSurveyLine's second argument, so what one line leaves in it
  // reaches the next.
  std::string CurrentNumber;
  questions.ReadLines([&](std::string_view line) {
    const LineReading reading = ReadSurveyLine(line, CurrentNumber);
    questions.Saw(line, reading);
    // A lone bracket fails the digit test step, and the line's item, if any, is still written.
    if (reading.lone_bracket) trap.Fail(kDigitTestStep, kLoneBracketFailure);
    if (reading.item) WriteSurveyItem(*reading.item, out, trap);
  });
}

}  // namespace

std::optional<std::string> GenerateSurvey(const SurveyBoxes& boxes,
                                          SurveyHost& host) {
  BoxLines questions(boxes.questions);
  return GenerateSurvey(boxes, questions, host);
}

std::optional<std::string> GenerateSurvey(const SurveyBoxes& boxes,
                                          MarkupSource& questions,
                                          SurveyHost& host) {
  StepTrap trap(kGenerateLocation, host);
  SurveyPage page{boxes.title, {}, boxes.name, boxes.email, boxes.message};

  trap.Run(102, [&] {
    const auto file = BackgroundFileOf(boxes.background);
    if (!file) throw StepFailure("The background image path is empty");
    page.BackgroundFile = *file;
  });
  bool picture_exists = true;  // a failing test goes on with the copy
  trap.Run(104, [&] { picture_exists = FileExists(boxes.background); });
  // Stays true when step 104 itself fails, so the copy is still tried.
  if (picture_exists) {
    trap.Run(106, [&] {
      CopyFileReplacing(boxes.background, std::string(boxes.output_folder) +
                                              std::string(page.BackgroundFile));
    });
  }

  // Folder and title are joined as typed: "C:\out\" and "Poll" give "C:\out\Poll.htm"; an empty
  // title gives "C:\out\noname.htm".
  std::string page_file = std::string(boxes.output_folder) + "noname.htm";
  if (!boxes.title.empty()) {
    page_file =
        std::string(boxes.output_folder) + std::string(boxes.title) + ".htm";
  }
  std::unique_ptr<ReplacementFile> file;
  trap.Run(116, [&] {
    if (!CanBeFileName(boxes.title)) {
      throw StepFailure("The page title cannot be part of a file name");
    }
    file = std::make_unique<ReplacementFile>(page_file);
  });

  // The page's steps report through its output, which keeps them in step
  // order with the lines it has not yet written.
  PageOutput out(file.get(), host, kGenerateLocation);
  StepTrap page_trap(kGenerateLocation, out);
  WriteSurveyHead(page, out, page_trap);
  WriteSurveyItems(questions, out, page_trap);
  WriteSurveyTail(page, host.Now(), out, page_trap);

  bool written = false;
  if (file) {
    // Flushed first, so a failure writing the last buffered lines shows in intact() before the
    // commit is decided.
    out.Flush();
    written = trap.Run(220, [&] {
      if (!out.intact()) {
        std::string why =
            "The page was not saved because a line could not be written";
        if (FileExists(page_file))
          why += "; " + page_file + " is left as it was";
        throw StepFailure(why);
      }
      file->Commit();
    });
  }
  // No file, or a failed step 220, ends the run here without "Done.".
  if (!written) return std::nullopt;

  bool found = true;  // a failing test goes on with "Done."
  trap.Run(222, [&] { found = FileExists(page_file); });
  if (!found) return std::nullopt;
  trap.Run(224, [&] { host.ShowDone(); });
  trap.Run(226,
           [&] { host.OpenPage(page_file, std::string(boxes.output_folder)); });
  return page_file;
}

}  // namespace pollwick
