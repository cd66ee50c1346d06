// What a program prints about words it was given: control characters
// shown escaped.
#ifndef PSP_COMMON_ESCAPED_OUTPUT_H
#define PSP_COMMON_ESCAPED_OUTPUT_H

#include <iosfwd>

namespace common {

// From now until the program ends, what goes to the stream (the error
// stream) shows control characters as \x1b and the like; newlines pass.
// Messages echo words from the command line and scripts, and such a word
// must not move the cursor, retitle the window or ring the bell.
void showControlsEscaped(std::ostream &stream);

} // namespace common

#endif
