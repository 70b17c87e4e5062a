// File names looked up as Windows looks them up: without regard to case.
#pragma once

#include <string>

namespace posix {

// The simple case folding of a Unicode character; a character that has none
// folds to itself.
char32_t FoldCase(char32_t c);

// Whether two UTF-8 names are the same name without regard to case: equal
// once every character is folded.  Bytes that are no UTF-8 match only
// themselves.
bool SameNameIgnoringCase(const std::string& a, const std::string& b);

// The path with every component that does not exist by its exact name
// replaced by the name in its folder that matches it without regard to case;
// of several, the first in byte order.  From the first component that
// matches nothing on, the components stay as given.  Reads folders only.
std::string MatchPathIgnoringCase(const std::string& path);

} // namespace posix
