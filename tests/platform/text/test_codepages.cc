// Code page conversions, MultiByteToWideChar among them, and the glyphs that
// cells show.
#include "platform/text/codepages-posix.h"

#include "platform/api/winapi-posix.h"

#include <gtest/gtest.h>

#include <string>

using posix::CellGlyph;
using posix::CodePageToUnicode;

// Checks tables of bytes and expected characters against two byte-wise lookups and the
// Windows-style string conversion. The lookups part ways on control bytes: conversion keeps their
// values, while a cell gets something visible in their place. The string tests ask for the length
// before converting, then cover the refusals, where the last error tells one cause from another.
TEST(CodePages, AsciiIsTheSameEverywhere)
{
    for (UINT cp : {437u, 850u, 1252u, 28591u, 65001u})
        for (int b = 0; b < 0x80; ++b)
            EXPECT_EQ(CodePageToUnicode(cp, uint8_t(b)), char32_t(b)) << cp << " " << b;
}

// A byte in a code page, and the character it stands for or shows.
struct ByteCase {
    UINT codePage;
    uint8_t byte;
    char32_t expected;
};

// A lone byte from 0x80 up is no whole UTF-8 sequence, so 65001 gives U+FFFD for it. In 1252 the
// byte 0x81 converts to the control character U+0081 and not to U+FFFD.
TEST(CodePages, UpperHalves)
{
    const ByteCase cases[] = {
        {437, 0x80, U'\u00C7'},   {437, 0xB3, U'\u2502'},   {437, 0xC9, U'\u2554'},
        {437, 0xDB, U'\u2588'},   {437, 0xE1, U'\u00DF'},   {437, 0xFE, U'\u25A0'},
        {437, 0xFF, U'\u00A0'},   {850, 0x9B, U'\u00F8'},   {850, 0xD5, U'\u0131'},
        {850, 0xF2, U'\u2017'},   {1252, 0x80, U'\u20AC'},  {1252, 0x81, U'\u0081'},
        {1252, 0x99, U'\u2122'},  {1252, 0x9F, U'\u0178'},  {1252, 0xE9, U'\u00E9'},
        {28591, 0x85, U'\u0085'}, {28591, 0xFF, U'\u00FF'}, {65001, 0x80, U'\uFFFD'},
        {65001, 0xC3, U'\uFFFD'},
    };
    for (const ByteCase& c : cases)
        EXPECT_EQ(CodePageToUnicode(c.codePage, c.byte), c.expected)
            << c.codePage << " " << int(c.byte);
}

TEST(CodePages, CellGlyphsNeverAreControlCharacters)
{
    // The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would never
    // end.
    for (UINT cp : {437u, 850u, 1252u, 28591u, 65001u, 20127u})
        for (int b = 0; b < 256; ++b) {
            char32_t g = CellGlyph(cp, uint8_t(b));
            // U+00A0 passes, which 437 needs for its byte 0xFF.
            EXPECT_TRUE(g >= 0x20 && g != 0x7F && !(g >= 0x80 && g < 0xA0)) << cp << " " << b;
        }
}

// Byte 127 in 437 shows U+2302 here, though CodePageToUnicode gives 0x7F for it. Likewise 0x81 in
// 1252 shows U+FFFD where conversion gives U+0081.
TEST(CodePages, ControlBytesShowThePcGlyphs)
{
    const ByteCase cases[] = {
        {1252, 0, U' '},        {1252, 1, U'\u263A'},    {437, 3, U'\u2665'},
        {65001, 7, U'\u2022'},  {65001, 10, U'\u25D9'},  {437, 27, U'\u2190'},
        {437, 31, U'\u25BC'},   {437, 127, U'\u2302'},   {437, 'A', U'A'},
        {437, 0xB0, U'\u2591'}, {1252, 0x81, U'\uFFFD'}, {28591, 0x9B, U'\uFFFD'},
    };
    for (const ByteCase& c : cases)
        EXPECT_EQ(CellGlyph(c.codePage, c.byte), c.expected) << c.codePage << " " << int(c.byte);
}

TEST(CodePages, KnownCodePages)
{
    for (UINT cp : {437u, 850u, 1252u, 20127u, 28591u, 65001u})
        EXPECT_TRUE(posix::IsKnownCodePage(cp));
    // 0 is refused here even though MultiByteToWideChar accepts it as CP_ACP.
    for (UINT cp : {0u, 1u, 1200u, 932u, 65000u})
        EXPECT_FALSE(posix::IsKnownCodePage(cp));
}

TEST(MultiByteToWideCharTest, ConvertsInTheCodePage)
{
    struct Case {
        UINT codePage;
        DWORD flags;
        std::string bytes;
        std::u16string expected;
    };
    // Expected lengths count UTF-16 units: the four bytes of U+1F600 become two, a surrogate pair.
    // The literal with \xFF is split because a hex escape would take the following b as another
    // digit.
    const Case cases[] = {
        {CP_UTF8, 0, "agidata.ovl", u"agidata.ovl"},
        {CP_UTF8, 0, "a\xC3\xA9", u"a\u00E9"},
        {CP_UTF8, 0, "\xE2\x82\xAC", u"\u20AC"},
        {CP_UTF8, 0, "\xF0\x9F\x98\x80", u"\U0001F600"},
        {CP_UTF8, 0,
         "a\xFF"
         "b",
         u"a\uFFFDb"},
        {CP_UTF8, 0, "a\xC3", u"a\uFFFD"},
        {CP_UTF8, MB_ERR_INVALID_CHARS, "ok", u"ok"},
        {1252, MB_PRECOMPOSED, "\x80\xE9", u"\u20AC\u00E9"},
        {437, MB_PRECOMPOSED, "\x82", u"\u00E9"},
        {CP_ACP, 0, "\xC3\xA9", u"\u00E9"}, // the ANSI code page is UTF-8 here
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("code page " + std::to_string(c.codePage) + ", bytes " + c.bytes);
        int length = static_cast<int>(c.bytes.size());
        // A null buffer of size 0 asks only for the number of units needed. The explicit length
        // leaves out the terminator, so "ok" needs 2.
        int units = MultiByteToWideChar(c.codePage, c.flags, c.bytes.data(), length, nullptr, 0);
        // Must stop the case on a mismatch, since units sizes the buffer below.
        ASSERT_EQ(units, static_cast<int>(c.expected.size()));
        // Filled with question marks so that a unit left unwritten shows up in the comparison.
        std::u16string wide(units, u'?');
        EXPECT_EQ(MultiByteToWideChar(c.codePage, c.flags, c.bytes.data(), length,
                                      reinterpret_cast<LPWSTR>(wide.data()), units),
                  units);
        EXPECT_EQ(wide, c.expected);
    }
}

TEST(MultiByteToWideCharTest, Failures)
{
    struct Case {
        const char* what;
        UINT codePage;
        DWORD flags;
        std::string bytes;
        // The size the call is told, at most the 8 units of the real buffer; "abc" needs 3, so 2
        // is too small.
        int bufferUnits;
        DWORD error;
    };
    const Case cases[] = {
        {"UTF-8 takes no MB_PRECOMPOSED", CP_UTF8, MB_PRECOMPOSED, "abc", 8, ERROR_INVALID_FLAGS},
        {"invalid byte refused", CP_UTF8, MB_ERR_INVALID_CHARS, "a\xFF", 8,
         ERROR_NO_UNICODE_TRANSLATION},
        {"buffer too small", CP_UTF8, 0, "abc", 2, ERROR_INSUFFICIENT_BUFFER},
        {"no bytes", 1252, MB_PRECOMPOSED, "", 8, ERROR_INVALID_PARAMETER},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        char16_t buffer[8] = {};
        EXPECT_EQ(MultiByteToWideChar(c.codePage, c.flags, c.bytes.data(),
                                      static_cast<int>(c.bytes.size()),
                                      reinterpret_cast<LPWSTR>(buffer), c.bufferUnits),
                  0);
        // Read right after the call, before another can replace it; the result 0 alone doesn't
        // tell the failures apart.
        EXPECT_EQ(GetLastError(), c.error);
    }
}
