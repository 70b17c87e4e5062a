// Simple case folding and the comparison of names without regard to case.
#include "platform/system/names-posix.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(FoldCaseTest, FoldsEachCharacterToItsSimpleFolding)
{
    struct Case {
        char32_t c;
        char32_t folded;
    };
    const Case cases[] = {
        {U'A', U'a'},
        {U'Z', U'z'},
        {U'a', U'a'},
        {U'@', U'@'},
        {U'[', U'['},
        {U'\u00C9', U'\u00E9'}, // É
        {U'\u00D7', U'\u00D7'}, // the multiplication sign between the capitals
        {U'\u00B5', U'\u03BC'}, // micro sign to Greek mu
        {U'\u0178', U'\u00FF'}, // Ÿ to ÿ, outside Latin-1
        {U'\u0100', U'\u0101'}, // capitals and small letters alternate here
        {U'\u0101', U'\u0101'},
        {U'\u012E', U'\u012F'},
        {U'\u01C4', U'\u01C6'}, // DŽ and its title case Dž both to dž
        {U'\u01C5', U'\u01C6'},
        {U'\u03A3', U'\u03C3'}, // Σ
        {U'\u03C2', U'\u03C3'}, // final sigma ς
        {U'\u03C3', U'\u03C3'},
        {U'\u212A', U'k'},      // Kelvin sign
        {U'\u212B', U'\u00E5'}, // Ångström sign
        {U'\u0414', U'\u0434'}, // Cyrillic Д
        {U'\u0400', U'\u0450'}, // Cyrillic Ѐ
        {U'\u1E9E', U'\u00DF'}, // capital sharp s: a folding of its own only in the simple form
        {U'\u1F88', U'\u1F80'},
        {U'\u00DF', U'\u00DF'},         // ß: its only folding is the full "ss"
        {U'\u0130', U'\u0130'},         // İ: only full and Turkic foldings
        {U'\u0131', U'\u0131'},         // dotless ı has none
        {U'\u4E2D', U'\u4E2D'},         // 中 has no case
        {U'\U00010400', U'\U00010428'}, // Deseret, beyond 16 bits
        {U'\U0010FFFF', U'\U0010FFFF'},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(static_cast<uint32_t>(posix::FoldCase(c.c)), static_cast<uint32_t>(c.folded))
            << "U+" << std::hex << static_cast<uint32_t>(c.c);
    }
}

TEST(SameNameIgnoringCaseTest, NamesMatchWhenTheirFoldedCharactersDo)
{
    struct Case {
        std::string a;
        std::string b;
        bool same;
    };
    const Case cases[] = {
        {"AGIDATA.OVL", "agidata.ovl", true},
        {"Agidata.Ovl", "aGIDATA.oVL", true},
        {"agidata.ovl", "agidata.ov", false},
        {"agidata.ovl", "agidata.ovl ", false},
        {"\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3", "\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x82",
         true},                                                         // ΟΔΟΣ, οδος
        {"\xD0\x9F\xD1\x80\xD0\xB8", "\xD0\xBF\xD0\xA0\xD0\x98", true}, // При, пРИ
        {"Stra\xC3\x9F"
         "e",
         "STRASSE", false}, // ß stays one character
        {"ag\xC4\xB1"
         "data",
         "agidata", false}, // dotless ı
        {"\xE2\x84\xAA"
         "elvin",
         "kelvin", true}, // Kelvin sign
        // Bytes that are no UTF-8 match only themselves.
        {"\xFF", "\xFF", true},
        {"\xFF", "\xC3\xBF", false}, // ÿ
        {"\xC1\x81", "a", false},    // an overlong 'A'
        {"\xC1\x81", "\xC1\xA1", false},
        {"a\xC3", "A\xC3", true}, // cut short
        {"\xC3", "", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(posix::SameNameIgnoringCase(c.a, c.b), c.same) << c.a << " / " << c.b;
    }
}

} // namespace
