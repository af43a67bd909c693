// Where the files that ship with the program are found.
#ifndef POLLWICK_GENERATOR_SHIPPED_FILES_H_
#define POLLWICK_GENERATOR_SHIPPED_FILES_H_

#include <string>
#include <string_view>

namespace pollwick {

// The path of `relative` (a file or folder such as "background.gif" or
// "Splash") beside the program when it is there, as in a build tree or a
// copied folder, else in "../share/pollwick/" as an install lays it out.
// When it is in neither, the path beside the program, so that a warning names
// the first place looked at. `program_folder` has no final separator.
std::string ShippedFilePath(std::string_view program_folder,
                            std::string_view relative);

}  // namespace pollwick

#endif  // POLLWICK_GENERATOR_SHIPPED_FILES_H_
