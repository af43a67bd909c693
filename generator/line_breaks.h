// Line breaks from files and command lines into the CR LF of box texts.
#ifndef POLLWICK_GENERATOR_LINE_BREAKS_H_
#define POLLWICK_GENERATOR_LINE_BREAKS_H_

#include <string>

namespace pollwick {

// Turns every LF that has no CR before it into CR LF, in place. Existing
// CR LF pairs and lone CRs stay as they are.
void ToCrLf(std::string& text);

}  // namespace pollwick

#endif  // POLLWICK_GENERATOR_LINE_BREAKS_H_
