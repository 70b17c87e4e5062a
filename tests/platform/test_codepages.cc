// Code page conversions and the glyphs that cells show.
#include "platform/codepages-posix.h"

#include <gtest/gtest.h>

using posix::CellGlyph;
using posix::CodePageToUnicode;

TEST(CodePages, AsciiIsTheSameEverywhere)
{
    // The loop stops at 0x7F because the pages part ways from 0x80 on: that byte is U+00C7 in 437,
    // U+20AC in 1252 and U+FFFD in 65001. Control bytes are included, so conversion has to hand
    // them through unchanged, unlike CellGlyph, which turns them into something visible.
    for (UINT cp : {437u, 850u, 1252u, 28591u, 65001u})
        for (int b = 0; b < 0x80; ++b)
            EXPECT_EQ(CodePageToUnicode(cp, uint8_t(b)), char32_t(b)) << cp << " " << b;
}

TEST(CodePages, UpperHalves)
{
    EXPECT_EQ(CodePageToUnicode(437, 0x80), U'\u00C7');
    EXPECT_EQ(CodePageToUnicode(437, 0xB3), U'\u2502');
    EXPECT_EQ(CodePageToUnicode(437, 0xC9), U'\u2554');
    EXPECT_EQ(CodePageToUnicode(437, 0xDB), U'\u2588');
    EXPECT_EQ(CodePageToUnicode(437, 0xE1), U'\u00DF');
    EXPECT_EQ(CodePageToUnicode(437, 0xFE), U'\u25A0');
    EXPECT_EQ(CodePageToUnicode(437, 0xFF), U'\u00A0');
    EXPECT_EQ(CodePageToUnicode(850, 0x9B), U'\u00F8');
    EXPECT_EQ(CodePageToUnicode(850, 0xD5), U'\u0131');
    EXPECT_EQ(CodePageToUnicode(850, 0xF2), U'\u2017');
    EXPECT_EQ(CodePageToUnicode(1252, 0x80), U'\u20AC');
    // 1252 assigns no character to 0x81, so the conversion keeps its number as a C1 control.
    // CellGlyph shows the same byte as U+FFFD.
    EXPECT_EQ(CodePageToUnicode(1252, 0x81), U'\u0081');
    EXPECT_EQ(CodePageToUnicode(1252, 0x99), U'\u2122');
    EXPECT_EQ(CodePageToUnicode(1252, 0x9F), U'\u0178');
    EXPECT_EQ(CodePageToUnicode(1252, 0xE9), U'\u00E9');
    EXPECT_EQ(CodePageToUnicode(28591, 0x85), U'\u0085');
    EXPECT_EQ(CodePageToUnicode(28591, 0xFF), U'\u00FF');
    // In UTF-8 a byte from 0x80 up is at most a part of a sequence, so one converted by itself can
    // give no character but U+FFFD.
    EXPECT_EQ(CodePageToUnicode(65001, 0x80), U'\uFFFD');
    EXPECT_EQ(CodePageToUnicode(65001, 0xC3), U'\uFFFD');
}

TEST(CodePages, CellGlyphsNeverAreControlCharacters)
{
    for (UINT cp : {437u, 850u, 1252u, 28591u, 65001u, 20127u})
        for (int b = 0; b < 256; ++b) {
            char32_t g = CellGlyph(cp, uint8_t(b));
            // The upper bound leaves U+00A0 allowed, which 437 needs for byte 0xFF.
            EXPECT_TRUE(g >= 0x20 && g != 0x7F && !(g >= 0x80 && g < 0xA0)) << cp << " " << b;
        }
}

TEST(CodePages, ControlBytesShowThePcGlyphs)
{
    EXPECT_EQ(CellGlyph(1252, 0), U' ');
    EXPECT_EQ(CellGlyph(1252, 1), U'\u263A');
    EXPECT_EQ(CellGlyph(437, 3), U'\u2665');
    // The control glyphs do not depend on the code page: 65001 gives pictures here too, although
    // its bytes from 0x80 up have none.
    EXPECT_EQ(CellGlyph(65001, 7), U'\u2022');
    EXPECT_EQ(CellGlyph(65001, 10), U'\u25D9');
    EXPECT_EQ(CellGlyph(437, 27), U'\u2190');
    EXPECT_EQ(CellGlyph(437, 31), U'\u25BC');
    EXPECT_EQ(CellGlyph(437, 127), U'\u2302');
    EXPECT_EQ(CellGlyph(437, 'A'), U'A');
    EXPECT_EQ(CellGlyph(437, 0xB0), U'\u2591');
    EXPECT_EQ(CellGlyph(1252, 0x81), U'\uFFFD');
    EXPECT_EQ(CellGlyph(28591, 0x9B), U'\uFFFD');
}

TEST(CodePages, KnownCodePages)
{
    for (UINT cp : {437u, 850u, 1252u, 20127u, 28591u, 65001u})
        EXPECT_TRUE(posix::IsKnownCodePage(cp));
    for (UINT cp : {0u, 1u, 1200u, 932u, 65000u})
        EXPECT_FALSE(posix::IsKnownCodePage(cp));
}
