// UTF-8 in the POSIX layer: the one decoder, which file names, console text
// and terminal keys all go through, and the encoder of what goes to the
// file system and the terminal.  Beside them UTF-16, the encoding of the
// Windows functions' wide strings.
//
// Ill-formed input becomes U+FFFD, one for each maximal subpart: a lead
// byte with the continuation bytes that still fit it, or a single byte that
// starts nothing.  Surrogates (ED A0 80), characters above U+10FFFF
// (F4 90 80 80), overlong forms (C0 AF, E0 80 AF), stray continuation bytes
// and sequences cut short are all ill-formed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace posix {

constexpr char32_t kReplacementCharacter = 0xFFFD;

struct Utf8Step {
    char32_t ch;     // the character, or U+FFFD
    size_t length;   // bytes it takes; 0 when the bytes end inside a sequence
                     // that may still be well formed: more are needed to tell
    bool wellFormed; // false for the U+FFFD of ill-formed bytes
};

// Appends the UTF-8 bytes of a Unicode character to out.
void AppendUtf8(std::string& out, char32_t c);

// Decodes the character at text[0]; n > 0.
Utf8Step DecodeUtf8Step(const uint8_t* text, size_t n);

// Decodes the character at text[i] of a whole text of length bytes and
// advances i past it; valid is false for U+FFFD from ill-formed bytes,
// including a sequence cut short by the end of the text.
char32_t DecodeUtf8(const uint8_t* text, int length, int& i, bool& valid);

// Appends the UTF-16 units of a Unicode character to out: one, or a
// surrogate pair from U+10000 up.
void AppendUtf16(std::u16string& out, char32_t c);

// Decodes the character at text[i] and advances i past it: a surrogate pair
// is one character, an unpaired surrogate stands for itself.  Reads
// text[i + 1] only after a high surrogate, so that a text ended by a 0 unit
// is never read past its end.
char32_t DecodeUtf16(const char16_t* text, size_t& i);

// Decodes input that arrives in pieces: a sequence cut by the end of one
// piece is completed by the next.
class Utf8Decoder {
public:
    // Appends the characters of bytes to out; a sequence still open at the
    // end is held for the next call.
    void Decode(const uint8_t* bytes, size_t n, std::u32string& out);
    // A sequence still held becomes U+FFFD.
    void Finish(std::u32string& out);

private:
    uint8_t held_[4] = {};
    size_t heldLength_ = 0;
};

} // namespace posix
