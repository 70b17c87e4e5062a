// The UTF-8 decoder: well-formed characters, and one U+FFFD for each
// maximal subpart of ill-formed bytes, whether the text comes whole or in
// pieces; and UTF-16 both ways.
#include "platform/text/utf8-posix.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Runs one table of byte strings through two decoders, DecodeUtf8 on a whole text and Utf8Decoder
// on pieces, which must agree wherever the text is cut. Whole walks an index through the text;
// InPieces relies on the decoder to carry an unfinished sequence from one call to the next, and on
// Finish to settle what is left. A second table checks UTF-16 in both directions.
constexpr char32_t kFffd = posix::kReplacementCharacter;

struct Case {
    const char* name;
    std::string bytes;
    std::u32string chars;
};

// E2 82 before a letter could have been completed, so the two bytes share one U+FFFD. A0 can never
// follow ED, so in ED A0 80 each byte gets its own, three in all.
const Case kCases[] = {
    {"ascii", "Az~", U"Az~"},
    {"two bytes", "\xC3\xA9", U"\u00E9"},
    {"three bytes", "\xE2\x82\xAC", U"\u20AC"},
    {"four bytes", "\xF0\x9F\x98\x80", U"\U0001F600"},
    {"the last character", "\xF4\x8F\xBF\xBF", U"\U0010FFFF"},
    {"the replacement character itself", "\xEF\xBF\xBD", {kFffd}},
    {"a surrogate", "\xED\xA0\x80", {kFffd, kFffd, kFffd}},
    {"above U+10FFFF", "\xF4\x90\x80\x80", {kFffd, kFffd, kFffd, kFffd}},
    {"overlong in two bytes", "\xC0\xAF", {kFffd, kFffd}},
    {"overlong in three bytes", "\xE0\x80\xAF", {kFffd, kFffd, kFffd}},
    {"overlong in four bytes", "\xF0\x80\x80\xAF", {kFffd, kFffd, kFffd, kFffd}},
    {"bytes that start nothing", "\xF5\xFF\xC1", {kFffd, kFffd, kFffd}},
    {"a stray continuation byte",
     "a\x80"
     "b",
     {U'a', kFffd, U'b'}},
    {"a sequence broken off by ASCII",
     "\xE2\x82"
     "A",
     {kFffd, U'A'}},
    {"a sequence broken off by a lead byte", "\xF0\x9F\xC3\xA9", {kFffd, U'\u00E9'}},
    {"a sequence cut by the end", "x\xF0\x9F\x98", {U'x', kFffd}},
    {"several ill-formed sequences in a row",
     "a\xF1\x80\x80\xE1\x80\xC2"
     "b\x80"
     "c\x80\xBF"
     "d",
     {U'a', kFffd, kFffd, kFffd, U'b', kFffd, U'c', kFffd, kFffd, U'd'}},
};

std::u32string Whole(const std::string& bytes, std::vector<bool>* valid = nullptr)
{
    const uint8_t* text = reinterpret_cast<const uint8_t*>(bytes.data());
    std::u32string out;
    // DecodeUtf8 itself moves i past the bytes it used, so the loop has no increment.
    for (int i = 0; i < int(bytes.size());) {
        bool ok;
        out += posix::DecodeUtf8(text, int(bytes.size()), i, ok);
        if (valid)
            valid->push_back(ok);
    }
    return out;
}

std::u32string InPieces(const std::string& bytes, size_t cut)
{
    const uint8_t* text = reinterpret_cast<const uint8_t*>(bytes.data());
    posix::Utf8Decoder decoder;
    std::u32string out;
    decoder.Decode(text, cut, out);
    decoder.Decode(text + cut, bytes.size() - cut, out);
    // Without Finish a sequence cut by the end would stay held, and x F0 9F 98 would give x with
    // no U+FFFD after it.
    decoder.Finish(out);
    return out;
}

} // namespace

TEST(Utf8, WholeTextsDecodeAsTheTableSays)
{
    for (const Case& c : kCases)
        EXPECT_EQ(Whole(c.bytes), c.chars) << c.name;
}

TEST(Utf8, TextCutAnywhereDecodesAsTheWhole)
{
    for (const Case& c : kCases)
        for (size_t cut = 0; cut <= c.bytes.size(); ++cut)
            EXPECT_EQ(InPieces(c.bytes, cut), c.chars) << c.name << ", cut at " << cut;
}

TEST(Utf8, ByteByByteDecodesAsTheWhole)
{
    for (const Case& c : kCases) {
        posix::Utf8Decoder decoder;
        std::u32string out;
        for (char b : c.bytes) {
            uint8_t byte = uint8_t(b);
            // With one byte at a time, a four-byte character must be held across three calls
            // before it comes out.
            decoder.Decode(&byte, 1, out);
        }
        decoder.Finish(out);
        EXPECT_EQ(out, c.chars) << c.name;
    }
}

TEST(Utf8, OnlyIllFormedBytesAreInvalid)
{
    // A U+FFFD written in the text as EF BF BD looks the same as one put in for bad bytes; only
    // the flag tells them apart.
    std::vector<bool> valid;
    EXPECT_EQ(Whole("\xEF\xBF\xBD"
                    "a\xED\xA0\x80",
                    &valid),
              (std::u32string{kFffd, U'a', kFffd, kFffd, kFffd}));
    EXPECT_EQ(valid, (std::vector<bool>{true, true, false, false, false}));
}

TEST(Utf8, AStepAsksForMoreOnlyWhileTheSequenceMayStillBeWellFormed)
{
    const uint8_t open[] = {0xF0, 0x9F, 0x98};
    // Length 0 means more bytes are needed: one continuation byte would complete F0 9F 98.
    EXPECT_EQ(posix::DecodeUtf8Step(open, 3).length, 0u);
    const uint8_t broken[] = {0xF0, 0x8F};
    // After F0 the next byte must be at least 0x90, so 8F settles it at once and F0 is used up
    // alone.
    EXPECT_EQ(posix::DecodeUtf8Step(broken, 2).length, 1u);
}

// UTF-16 text, ended by a 0 unit, and the characters it holds.
struct Utf16Case {
    const char* name;
    std::u16string units;
    std::u32string chars;
};

// Unpaired surrogates pass through as they are instead of becoming U+FFFD, which lets the same
// table serve for encoding.
const Utf16Case kUtf16Cases[] = {
    {"one unit each", u"A\u00E9\uFFFD", U"A\u00E9\uFFFD"},
    {"a surrogate pair", u"\U0001F600", U"\U0001F600"},
    {"the last character", u"\U0010FFFF", U"\U0010FFFF"},
    {"a high surrogate before a letter", {0xD83D, u'a'}, {0xD83D, U'a'}},
    {"a high surrogate at the end", {u'a', 0xD83D}, {U'a', 0xD83D}},
    {"a low surrogate alone", {0xDE00, u'a'}, {0xDE00, U'a'}},
};

TEST(Utf16, TextsDecodeAsTheTableSays)
{
    for (const Utf16Case& c : kUtf16Cases) {
        std::u32string out;
        // DecodeUtf16 moves i but takes no length. For a high surrogate at the end, the closing 0
        // is the next unit, and it is no low surrogate.
        for (size_t i = 0; c.units.c_str()[i] != 0;)
            out += posix::DecodeUtf16(c.units.c_str(), i);
        EXPECT_EQ(out, c.chars) << c.name;
    }
}

TEST(Utf16, CharactersEncodeAsTheTableSays)
{
    for (const Utf16Case& c : kUtf16Cases) {
        std::u16string out;
        for (char32_t ch : c.chars)
            posix::AppendUtf16(out, ch);
        EXPECT_EQ(out, c.units) << c.name;
    }
}
