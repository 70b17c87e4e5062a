// The UTF-8 decoder and encoder under any bytes.  Each step of the decoder
// agrees with a plain reference that computes a sequence's value from its
// bit pattern: a well-formed step is a whole sequence of the character it
// gives, an ill-formed one a single byte or the longest start of a sequence
// that could still be completed.  Input decoded in pieces gives the same
// characters as the whole; every character encodes back to its bytes, in
// UTF-8 and UTF-16 alike; and the input read as 32-bit numbers encodes and
// decodes back to the same characters.
#include "platform/text/utf8-posix.h"
#include "tests/fuzz/fuzz_check.h"

#include <algorithm>
#include <string>

namespace {

using posix::kReplacementCharacter;

// The character of the whole sequence bytes[0..n), or -1 when it is none:
// a lead byte and its continuations, the value neither overlong nor a
// surrogate nor above U+10FFFF.
long ReferenceDecode(const uint8_t* bytes, size_t n)
{
    if (n == 0)
        return -1;
    const uint8_t lead = bytes[0];
    size_t length;
    long value;
    if (lead < 0x80) {
        length = 1, value = lead;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2, value = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, value = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, value = lead & 0x07;
    } else {
        return -1;
    }
    if (n != length)
        return -1;
    for (size_t i = 1; i < n; ++i) {
        if ((bytes[i] & 0xC0) != 0x80)
            return -1;
        value = value << 6 | (bytes[i] & 0x3F);
    }
    const long smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (value < smallest[length] || (value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF)
        return -1;
    return value;
}

// Whether bytes[0..n) is the start, short of its end, of a well-formed
// sequence: some continuation bytes complete it.
bool ReferenceStart(const uint8_t* bytes, size_t n)
{
    if (n == 0 || n >= 4)
        return false;
    const uint8_t samples[] = {0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF};
    uint8_t buffer[4];
    std::copy(bytes, bytes + n, buffer);
    for (uint8_t a : samples) {
        buffer[n] = a;
        if (ReferenceDecode(buffer, n + 1) >= 0 || ReferenceStart(buffer, n + 1))
            return true;
    }
    return false;
}

// The steps over the whole text, each checked against the reference.
std::u32string DecodeWhole(const uint8_t* data, size_t size)
{
    std::u32string chars;
    for (size_t at = 0; at < size;) {
        const posix::Utf8Step step = posix::DecodeUtf8Step(data + at, size - at);
        const size_t rest = size - at;
        FUZZ_CHECK(step.length <= 4 && step.length <= rest);
        if (step.length == 0) {
            // Cut short by the end: what is left could still be completed.
            FUZZ_CHECK(ReferenceStart(data + at, rest));
            chars += kReplacementCharacter;
            break;
        }
        const uint8_t* bytes = data + at;
        if (step.wellFormed) {
            FUZZ_CHECK(ReferenceDecode(bytes, step.length) == long(step.ch));
        } else {
            FUZZ_CHECK(step.ch == kReplacementCharacter);
            FUZZ_CHECK(ReferenceDecode(bytes, step.length) < 0);
            FUZZ_CHECK(step.length == 1 || ReferenceStart(bytes, step.length));
            // Maximal: the next byte neither completes nor continues it.
            if (step.length < rest) {
                FUZZ_CHECK(ReferenceDecode(bytes, step.length + 1) < 0);
                FUZZ_CHECK(!ReferenceStart(bytes, step.length + 1));
            }
        }
        // The whole-text form agrees with the step.
        int i = int(at);
        bool valid = false;
        const char32_t c = posix::DecodeUtf8(data, int(size), i, valid);
        FUZZ_CHECK(c == step.ch && valid == step.wellFormed && size_t(i) == at + step.length);
        if (step.wellFormed) {
            std::string encoded;
            posix::AppendUtf8(encoded, step.ch);
            FUZZ_CHECK(encoded == std::string(reinterpret_cast<const char*>(bytes), step.length));
        }
        chars += step.ch;
        at += step.length;
    }
    return chars;
}

// Characters to UTF-16 and back.
void CheckUtf16(const std::u32string& chars)
{
    std::u16string wide;
    for (char32_t c : chars)
        posix::AppendUtf16(wide, c);
    FUZZ_CHECK(wide.size() <= 2 * chars.size());
    std::u32string back;
    for (size_t i = 0; i < wide.size();)
        back += posix::DecodeUtf16(wide.data(), i);
    FUZZ_CHECK(back == chars);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::u32string whole = DecodeWhole(data, size);
    FUZZ_CHECK(whole.size() <= size);
    bool wellFormed = true;
    for (size_t at = 0; at < size;) {
        const posix::Utf8Step step = posix::DecodeUtf8Step(data + at, size - at);
        wellFormed = wellFormed && step.length != 0 && step.wellFormed;
        at += step.length == 0 ? size : step.length;
    }
    if (wellFormed) {
        std::string encoded;
        for (char32_t c : whole)
            posix::AppendUtf8(encoded, c);
        FUZZ_CHECK(encoded == std::string(reinterpret_cast<const char*>(data), size));
    }
    CheckUtf16(whole);

    // In pieces of 1, 2, 3... bytes.
    posix::Utf8Decoder decoder;
    std::u32string pieces;
    for (size_t at = 0, piece = 1; at < size; at += piece, ++piece)
        decoder.Decode(data + at, std::min(piece, size - at), pieces);
    decoder.Finish(pieces);
    FUZZ_CHECK(pieces == whole);

    // The input as characters: each one that is a scalar value goes to
    // UTF-8 and back unchanged.
    for (size_t at = 0; at + 4 <= size; at += 4) {
        const char32_t c = char32_t((uint32_t(data[at]) | uint32_t(data[at + 1]) << 8 |
                                     uint32_t(data[at + 2]) << 16 | uint32_t(data[at + 3]) << 24) %
                                    0x110000);
        if (c >= 0xD800 && c <= 0xDFFF)
            continue;
        std::string encoded;
        posix::AppendUtf8(encoded, c);
        const posix::Utf8Step step =
            posix::DecodeUtf8Step(reinterpret_cast<const uint8_t*>(encoded.data()), encoded.size());
        FUZZ_CHECK(step.wellFormed && step.ch == c && step.length == encoded.size());
        CheckUtf16(std::u32string(1, c));
    }
    return 0;
}
