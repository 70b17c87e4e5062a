// Code pages on POSIX: the single-byte code pages the console and the
// conversions know, the character of a byte in one of them, and the glyph a
// console cell shows for a byte.  GetACP and MultiByteToWideChar
// (winapi-posix.h) are implemented beside them, in codepages-posix.cc.
#pragma once

#include "platform/api/winapi-posix.h"

#include <cstdint>

namespace posix {

// True for the code pages that SetConsoleOutputCP and the conversions know:
// 437, 850, 1252, 20127, 28591 and 65001.
bool IsKnownCodePage(UINT codePage);

// The Unicode character of a byte in a code page.  65001 gives only its
// ASCII half, since a lone byte from 0x80 up is no character in UTF-8; a
// byte without a character (in 20127, or in a code page not known) gives
// U+FFFD.
char32_t CodePageToUnicode(UINT codePage, uint8_t byte);

// The character a console cell shows for a byte written in codePage.  Unlike
// CodePageToUnicode it never answers a control character: bytes below 32 and
// 127 give the PC glyphs (U+263A for 1, U+2302 for 127, a blank for 0), a
// C1 control or a byte without a character gives U+FFFD.  A terminal shown
// the result therefore never receives a control byte from cell contents.
char32_t CellGlyph(UINT codePage, uint8_t byte);

} // namespace posix
