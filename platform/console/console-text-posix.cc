// Text written to the console: WriteFile's bytes, and the echo of line
// input, as characters in the output code page put at the cursor.
#include "platform/console/console-state-posix.h"

#include "platform/text/codepages-posix.h"

#include <string>

namespace posix {
namespace {

// Bytes of WriteFile to characters in the output code page; with processed
// output CR, LF, BS, BEL and TAB stay control characters, every other byte
// is a glyph.  In UTF-8 a character cut by the end of one WriteFile is
// completed by the next (utf8 keeps it), and ill-formed bytes show as
// U+FFFD.
void DecodeText(bool processed, UINT codePage, Utf8Decoder& utf8, const uint8_t* bytes, size_t n,
                std::u32string& text)
{
    auto put = [&](uint8_t b) {
        if (processed && (b == '\r' || b == '\n' || b == '\b' || b == '\a' || b == '\t'))
            text += char32_t(b);
        else
            text += CellGlyph(codePage, b);
    };
    if (codePage != 65001) {
        for (size_t i = 0; i < n; ++i)
            put(bytes[i]);
        return;
    }
    std::u32string chars;
    utf8.Decode(bytes, n, chars);
    for (char32_t ch : chars) {
        if (ch < 0x80)
            put(uint8_t(ch));
        else if (ch < 0xA0)
            text += kReplacementCharacter; // C1 controls, as in every code page
        else
            text += ch;
    }
}

} // namespace

void Console::PutText(const void* bytes, size_t count)
{
    const DWORD mode = outputMode_;
    std::u32string text;
    DecodeText(mode & ENABLE_PROCESSED_OUTPUT, outputCP_, utf8_, static_cast<const uint8_t*>(bytes),
               count, text);
    frames_.Ring(model_.PutText(text.data(), text.size(), mode & ENABLE_PROCESSED_OUTPUT,
                                mode & ENABLE_WRAP_AT_EOL_OUTPUT));
}

} // namespace posix
