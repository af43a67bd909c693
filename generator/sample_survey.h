// The worked example behind "Load Sample/Example Survey" and --sample.
#ifndef POLLWICK_GENERATOR_SAMPLE_SURVEY_H_
#define POLLWICK_GENERATOR_SAMPLE_SURVEY_H_

#include <string_view>

namespace pollwick {

inline constexpr std::string_view kSampleTitle = "My Product Survey";

// Fifteen lines joined by CR LF, every answer kind used, no final break.
inline constexpr std::string_view kSampleQuestions =
    "[1] What product did you test?\r\n"
    "[s]\r\n"
    "\r\n"
    "[2] Would you use this product again?\r\n"
    "[r] a) Yes\r\n"
    "[r] b) No\r\n"
    "[r] c) Maybe\r\n"
    "\r\n"
    "[3] How would you rate the quality of the product?\r\n"
    "[c] a) Good\r\n"
    "[c] b) Average\r\n"
    "[c] c) Poor\r\n"
    "\r\n"
    "[4] Are there any additional comments that you would like to make about "
    "the product?\r\n"
    "[l]";

// The picture that ships beside the program; the sample names it there.
inline constexpr std::string_view kSampleBackgroundName = "background.gif";

inline constexpr std::string_view kSampleMessage =
    "Complete all questions, check your answers ...\r\n"
    "Click FINISHED button when survey is complete..";

}  // namespace pollwick

#endif  // POLLWICK_GENERATOR_SAMPLE_SURVEY_H_
