// Code pages of the console layer: which ones the console accepts, and the
// glyph a cell shows for a byte.  posix::CodePageToUnicode (posix-internal.h)
// is the plain conversion that MultiByteToWideChar also uses.
#pragma once

#include "winapi-posix.h"

namespace posix {

// True for the code pages that SetConsoleOutputCP and the conversions know:
// 437, 850, 1252, 20127, 28591 and 65001.
bool IsKnownCodePage(UINT codePage);

// The character a console cell shows for a byte written in codePage.  Unlike
// CodePageToUnicode it never answers a control character: bytes below 32 and
// 127 give the PC glyphs (U+263A for 1, U+2302 for 127, a blank for 0), a
// C1 control or a byte without a character gives U+FFFD.  A terminal shown
// the result therefore never receives a control byte from cell contents.
char32_t CellGlyph(UINT codePage, uint8_t byte);

} // namespace posix
