// Line breaks from files and command lines into the CR LF of box texts.
#ifndef POLLWICK_GENERATOR_LINE_BREAKS_H_
#define POLLWICK_GENERATOR_LINE_BREAKS_H_

#include <string>
#include <string_view>

namespace pollwick {

// Appends `text` with every LF that has no CR before it turned into CR LF;
// CR LF pairs and lone CRs stay. Text may arrive in blocks: `previous` holds
// the last character appended so far (start with '\0') and is updated.
void AppendCrLf(std::string& out, std::string_view text, char& previous);

// The whole text at once.
void ToCrLf(std::string& text);

}  // namespace pollwick

#endif  // POLLWICK_GENERATOR_LINE_BREAKS_H_
