// Code page conversions and the glyphs that cells show.
#include "platform/text/codepages-posix.h"

#include <gtest/gtest.h>

using posix::CellGlyph;
using posix::CodePageToUnicode;

// Checks what single bytes mean in the supported code pages through two lookups: CodePageToUnicode
// gives the character a byte encodes, CellGlyph the one a screen cell shows for it. They part ways
// at control characters: 0x81 in 1252 is U+0081 for the first and U+FFFD for the second. Loops
// check the general rules and tables the chosen bytes.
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

TEST(CodePages, UpperHalves)
{
    // In 65001, which is UTF-8, a byte from 0x80 up is no character by itself, hence U+FFFD.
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
    for (UINT cp : {437u, 850u, 1252u, 28591u, 65001u, 20127u})
        for (int b = 0; b < 256; ++b) {
            char32_t g = CellGlyph(cp, uint8_t(b));
            // Rules out the control ranges 0 to 0x1F and 0x80 to 0x9F as well as 0x7F, whatever
            // the code page.
            EXPECT_TRUE(g >= 0x20 && g != 0x7F && !(g >= 0x80 && g < 0xA0)) << cp << " " << b;
        }
}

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
    // 0 and 1 are the Windows selectors CP_ACP and CP_OEMCP; they are not resolved to a real page
    // here.
    for (UINT cp : {0u, 1u, 1200u, 932u, 65000u})
        EXPECT_FALSE(posix::IsKnownCodePage(cp));
}
