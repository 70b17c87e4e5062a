#include "platform/text/utf8-posix.h"

#include <cstring>

namespace posix {
namespace {

// The well-formed sequences by their lead byte: how many continuation bytes
// follow, and the range the first of them must lie in (the others lie in
// 80..BF).  The narrowed ranges keep out overlong forms (E0, F0),
// surrogates (ED) and characters above U+10FFFF (F4).
struct LeadRange {
    uint8_t first, last; // lead bytes
    int continuations;
    uint8_t low, high; // range of the first continuation byte
    uint8_t valueBits; // mask of the value bits in the lead byte
};

constexpr LeadRange kLeads[] = {
    {0xC2, 0xDF, 1, 0x80, 0xBF, 0x1F}, {0xE0, 0xE0, 2, 0xA0, 0xBF, 0x0F},
    {0xE1, 0xEC, 2, 0x80, 0xBF, 0x0F}, {0xED, 0xED, 2, 0x80, 0x9F, 0x0F},
    {0xEE, 0xEF, 2, 0x80, 0xBF, 0x0F}, {0xF0, 0xF0, 3, 0x90, 0xBF, 0x07},
    {0xF1, 0xF3, 3, 0x80, 0xBF, 0x07}, {0xF4, 0xF4, 3, 0x80, 0x8F, 0x07},
};

const LeadRange* LeadOf(uint8_t byte)
{
    for (const LeadRange& lead : kLeads)
        if (byte >= lead.first && byte <= lead.last)
            return &lead;
    return nullptr;
}

} // namespace

void AppendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

void AppendUtf16(std::u16string& out, char32_t c)
{
    if (c >= 0x10000) {
        out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
        out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
        out += static_cast<char16_t>(c);
    }
}

char32_t DecodeUtf16(const char16_t* text, size_t& i)
{
    const char32_t c = text[i++];
    if (c >= 0xD800 && c < 0xDC00 && text[i] >= 0xDC00 && text[i] < 0xE000)
        return 0x10000 + ((c - 0xD800) << 10) + (text[i++] - 0xDC00);
    return c;
}

Utf8Step DecodeUtf8Step(const uint8_t* text, size_t n)
{
    const uint8_t first = text[0];
    if (first < 0x80)
        return {first, 1, true};
    const LeadRange* lead = LeadOf(first);
    if (!lead)
        return {kReplacementCharacter, 1, false};
    char32_t value = first & lead->valueBits;
    uint8_t low = lead->low, high = lead->high;
    for (int k = 1; k <= lead->continuations; ++k) {
        if (size_t(k) >= n)
            return {kReplacementCharacter, 0, false};
        const uint8_t next = text[k];
        if (next < low || next > high)
            return {kReplacementCharacter, size_t(k), false};
        value = (value << 6) | (next & 0x3F);
        low = 0x80;
        high = 0xBF;
    }
    return {value, size_t(lead->continuations) + 1, true};
}

char32_t DecodeUtf8(const uint8_t* text, int length, int& i, bool& valid)
{
    Utf8Step step = DecodeUtf8Step(text + i, size_t(length - i));
    if (step.length == 0) // cut short by the end of the text
        step.length = size_t(length - i);
    i += int(step.length);
    valid = step.wellFormed;
    return step.ch;
}

void Utf8Decoder::Decode(const uint8_t* bytes, size_t n, std::u32string& out)
{
    for (size_t i = 0; i < n; ++i) {
        if (heldLength_ == 0 && bytes[i] < 0x80) {
            out += char32_t(bytes[i]);
            continue;
        }
        held_[heldLength_++] = bytes[i];
        while (heldLength_ > 0) {
            Utf8Step step = DecodeUtf8Step(held_, heldLength_);
            if (step.length == 0)
                break; // wait for the rest of the sequence
            out += step.ch;
            heldLength_ -= step.length;
            std::memmove(held_, held_ + step.length, heldLength_);
        }
    }
}

void Utf8Decoder::Finish(std::u32string& out)
{
    if (heldLength_ > 0)
        out += kReplacementCharacter;
    heldLength_ = 0;
}

} // namespace posix
