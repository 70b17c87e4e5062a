// Code pages: the single-byte ones as tables of their upper halves, the
// glyphs of the console's cells, and MultiByteToWideChar over them and
// UTF-8.
#include "platform/text/codepages-posix.h"

#include "platform/text/utf8-posix.h"

#include <cstring>
#include <string>

namespace posix {
namespace {

constexpr char16_t kCp437High[] = u"ÇüéâäàåçêëèïîìÄÅ"
                                  u"ÉæÆôöòûùÿÖÜ¢£¥₧ƒ"
                                  u"áíóúñÑªº¿⌐¬½¼¡«»"
                                  u"░▒▓│┤╡╢╖╕╣║╗╝╜╛┐"
                                  u"└┴┬├─┼╞╟╚╔╩╦╠═╬╧"
                                  u"╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀"
                                  u"αßΓπΣσµτΦΘΩδ∞φε∩"
                                  u"≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00A0";

constexpr char16_t kCp850High[] = u"ÇüéâäàåçêëèïîìÄÅ"
                                  u"ÉæÆôöòûùÿÖÜø£Ø×ƒ"
                                  u"áíóúñÑªº¿®¬½¼¡«»"
                                  u"░▒▓│┤ÁÂÀ©╣║╗╝¢¥┐"
                                  u"└┴┬├─┼ãÃ╚╔╩╦╠═╬¤"
                                  u"ðÐÊËÈıÍÎÏ┘┌█▄¦Ì▀"
                                  u"ÓßÔÒõÕµþÞÚÛÙýÝ¯´"
                                  u"\u00AD±‗¾¶§÷¸°¨·¹³²■\u00A0";

// 0x80 to 0x9F of 1252; the five unassigned bytes map to the C1 control of
// the same number, as Windows converts them.
constexpr char16_t kCp1252C1[] = u"€\u0081‚ƒ„…†‡ˆ‰Š‹Œ\u008DŽ\u008F"
                                 u"\u0090‘’“”•–—˜™š›œ\u009DžŸ";

// The glyphs that a PC console shows for the bytes 0 to 31.
constexpr char16_t kControlGlyphs[] = u" ☺☻♥♦♣♠•◘○◙♂♀♪♫☼"
                                      u"►◄↕‼¶§▬↨↑↓→←∟↔▲▼";

static_assert(sizeof kCp437High / sizeof(char16_t) == 129, "437 table: 128 characters");
static_assert(sizeof kCp850High / sizeof(char16_t) == 129, "850 table: 128 characters");
static_assert(sizeof kCp1252C1 / sizeof(char16_t) == 33, "1252 table: 32 characters");
static_assert(sizeof kControlGlyphs / sizeof(char16_t) == 33, "glyph table: 32 characters");

// The known code pages and the characters of their bytes from 0x80 up: the
// first highLength of them from the table high, the rest Latin-1 (the byte
// is its character) or, where latin1 is false, none (U+FFFD).  A lone byte
// from 0x80 up is no character in UTF-8 (65001), nor in ASCII (20127).
struct CodePage {
    UINT number;
    const char16_t* high;
    int highLength;
    bool latin1;
};

// UTF-8 first: the console's code page and the ANSI one, which every write
// of the program sets twice.
constexpr CodePage kCodePages[] = {
    {65001, nullptr, 0, false},  {437, kCp437High, 128, false}, {850, kCp850High, 128, false},
    {1252, kCp1252C1, 32, true}, {20127, nullptr, 0, false},    {28591, nullptr, 0, true},
};

const CodePage* FindCodePage(UINT number)
{
    for (const CodePage& page : kCodePages) {
        if (page.number == number)
            return &page;
    }
    return nullptr;
}

} // namespace

bool IsKnownCodePage(UINT codePage)
{
    return FindCodePage(codePage) != nullptr;
}

char32_t CodePageToUnicode(UINT codePage, uint8_t byte)
{
    if (byte < 0x80)
        return byte;
    const CodePage* page = FindCodePage(codePage);
    if (page == nullptr)
        return kReplacementCharacter;
    if (byte - 0x80 < page->highLength)
        return page->high[byte - 0x80];
    return page->latin1 ? char32_t(byte) : kReplacementCharacter;
}

char32_t CellGlyph(UINT codePage, uint8_t byte)
{
    if (byte < 0x20)
        return kControlGlyphs[byte];
    if (byte == 0x7F)
        return 0x2302; // ⌂
    char32_t c = CodePageToUnicode(codePage, byte);
    if (c >= 0x80 && c < 0xA0)
        return kReplacementCharacter;
    return c;
}

} // namespace posix

// File names on Linux are UTF-8.
UINT GetACP()
{
    return CP_UTF8;
}

int MultiByteToWideChar(UINT CodePage, DWORD dwFlags, LPCSTR lpMultiByteStr, int cbMultiByte,
                        LPWSTR lpWideCharStr, int cchWideChar)
{
    if (CodePage == CP_ACP)
        CodePage = GetACP();
    if (lpMultiByteStr == nullptr || cbMultiByte == 0 || cchWideChar < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (CodePage == CP_UTF8 && (dwFlags & ~MB_ERR_INVALID_CHARS) != 0) {
        SetLastError(ERROR_INVALID_FLAGS);
        return 0;
    }
    const uint8_t* text = reinterpret_cast<const uint8_t*>(lpMultiByteStr);
    int length = cbMultiByte < 0 ? static_cast<int>(std::strlen(lpMultiByteStr)) + 1 : cbMultiByte;

    std::u16string wide;
    for (int i = 0; i < length;) {
        char32_t c;
        bool valid = true;
        if (CodePage == CP_UTF8)
            c = posix::DecodeUtf8(text, length, i, valid);
        else
            c = posix::CodePageToUnicode(CodePage, text[i++]);
        if (!valid && (dwFlags & MB_ERR_INVALID_CHARS)) {
            SetLastError(ERROR_NO_UNICODE_TRANSLATION);
            return 0;
        }
        posix::AppendUtf16(wide, c);
    }
    int needed = static_cast<int>(wide.size());
    if (cchWideChar == 0)
        return needed;
    if (cchWideChar < needed) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::memcpy(lpWideCharStr, wide.data(), needed * sizeof(WCHAR));
    return needed;
}
