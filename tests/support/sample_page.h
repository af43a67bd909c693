// The page that the sample survey gives, typed out line by line.
#ifndef POLLWICK_TESTS_SUPPORT_SAMPLE_PAGE_H_
#define POLLWICK_TESTS_SUPPORT_SAMPLE_PAGE_H_

#include <string>
#include <string_view>

#include "tests/support/temp_folder.h"

namespace pollwick::testing {

// The sample survey's page, line for line, with the given stamp.
inline std::string SamplePage(std::string_view stamp) {
  // Each entry becomes one line ended by CR LF, the last one included, so the page uses Windows
  // line ends throughout. Adjacent string literals in an entry join into a single line, and the
  // lines of one space stay as they are. The stamp goes into the submit button's name as given,
  // between its quotes: "00:00:00|01-01-2026" gives name="00:00:00|01-01-2026". That entry is a
  // temporary std::string seen through a string_view. It lives until the end of the return
  // statement, so it is still valid while CrLfLines copies it.
  return CrLfLines({
      "<html>",
      "<head>",
      "<meta http-equiv=\"Content-Type\"",
      "content=\"text/html; charset=iso-8859-1\">",
      "<meta name=\"GENERATOR\"content=\"Microsoft FrontPage Express 2.0\">",
      "<title>My Product Survey</title>",
      "</head>",
      " ",
      "<body background=\"background.gif\">",
      " ",
      "<form method=post action=\"\">",
      "    <p><font size=\"6\">My Product Survey</font></p>",
      "    <hr>",
      "    <p>Enter your name: <input type=\"text\" size=\"20\"",
      "    name=\"UserName\" value=\"\"></p>",
      "    <p>Enter your email address: <input type=\"text\" size=\"20\"",
      "    name=\"UserEmail\" value=\"\"></p>",
      "</p>",
      "<hr>",
      "<p>1)  What product did you test?<br>",
      "<br>",
      "<input type=\"text\" size=\"40\" name=\"1\"><br>",
      "</p>",
      "<hr>",
      "<p>2)  Would you use this product again?<br>",
      "<br>",
      "<input type=\"radio\" name=\"2\" value=\" a)\"> a) Yes<br>",
      "<input type=\"radio\" name=\"2\" value=\" b)\"> b) No<br>",
      "<input type=\"radio\" name=\"2\" value=\" c)\"> c) Maybe<br>",
      "</p>",
      "<hr>",
      "<p>3)  How would you rate the quality of the product?<br>",
      "<br>",
      "<input type=\"checkbox\" name=\"3) a)\"> a) Good<br>",
      "<input type=\"checkbox\" name=\"3) b)\"> b) Average<br>",
      "<input type=\"checkbox\" name=\"3) c)\"> c) Poor<br>",
      "</p>",
      "<hr>",
      "<p>4)  Are there any additional comments that you would like to make "
      "about the product?<br>",
      "<br>",
      "<textarea name=\"4\" rows=\"4\" cols=\"40\"></textarea><br>",
      "<hr>",
      "<p>Complete all questions, check your answers ...</p></p>Click "
      "FINISHED button when survey is complete..</p>",
      "<input type=\"submit\" name=\"" + std::string(stamp) +
          "\" value=\"FINISHED\"></p>",
      "<hr>",
      "</form>",
      "</body>",
      "</html>",
  });
}

}  // namespace pollwick::testing

#endif  // POLLWICK_TESTS_SUPPORT_SAMPLE_PAGE_H_
