// Single-byte code pages as tables of their upper halves; 65001 here is only
// its ASCII half, since a lone byte from 0x80 up is no character in UTF-8.
#include "codepages-posix.h"
#include "posix-internal.h"

namespace posix {
namespace {

constexpr char16_t kCp437High[] =
    u"ÇüéâäàåçêëèïîìÄÅ"
    u"ÉæÆôöòûùÿÖÜ¢£¥₧ƒ"
    u"áíóúñÑªº¿⌐¬½¼¡«»"
    u"░▒▓│┤╡╢╖╕╣║╗╝╜╛┐"
    u"└┴┬├─┼╞╟╚╔╩╦╠═╬╧"
    u"╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀"
    u"αßΓπΣσµτΦΘΩδ∞φε∩"
    u"≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00A0";

constexpr char16_t kCp850High[] =
    u"ÇüéâäàåçêëèïîìÄÅ"
    u"ÉæÆôöòûùÿÖÜø£Ø×ƒ"
    u"áíóúñÑªº¿®¬½¼¡«»"
    u"░▒▓│┤ÁÂÀ©╣║╗╝¢¥┐"
    u"└┴┬├─┼ãÃ╚╔╩╦╠═╬¤"
    u"ðÐÊËÈıÍÎÏ┘┌█▄¦Ì▀"
    u"ÓßÔÒõÕµþÞÚÛÙýÝ¯´"
    u"\u00AD±‗¾¶§÷¸°¨·¹³²■\u00A0";

// 0x80 to 0x9F of 1252; the five unassigned bytes map to the C1 control of
// the same number, as Windows converts them.
constexpr char16_t kCp1252C1[] =
    u"€\u0081‚ƒ„…†‡ˆ‰Š‹Œ\u008DŽ\u008F"
    u"\u0090‘’“”•–—˜™š›œ\u009DžŸ";

// The glyphs that a PC console shows for the bytes 0 to 31.
constexpr char16_t kControlGlyphs[] =
    u" ☺☻♥♦♣♠•◘○◙♂♀♪♫☼"
    u"►◄↕‼¶§▬↨↑↓→←∟↔▲▼";

static_assert(sizeof kCp437High / sizeof(char16_t) == 129, "437 table: 128 characters");
static_assert(sizeof kCp850High / sizeof(char16_t) == 129, "850 table: 128 characters");
static_assert(sizeof kCp1252C1 / sizeof(char16_t) == 33, "1252 table: 32 characters");
static_assert(sizeof kControlGlyphs / sizeof(char16_t) == 33, "glyph table: 32 characters");

constexpr char32_t kReplacement = 0xFFFD;

} // namespace

bool IsKnownCodePage(UINT codePage)
{
    switch (codePage) {
    case 437:
    case 850:
    case 1252:
    case 20127:
    case 28591:
    case 65001:
        return true;
    default:
        return false;
    }
}

char32_t CodePageToUnicode(UINT codePage, uint8_t byte)
{
    if (byte < 0x80)
        return byte;
    switch (codePage) {
    case 437:
        return kCp437High[byte - 0x80];
    case 850:
        return kCp850High[byte - 0x80];
    case 1252:
        return byte < 0xA0 ? char32_t(kCp1252C1[byte - 0x80]) : char32_t(byte);
    case 28591:
        return byte;
    default: // 65001 (a lone byte from 0x80 up), 20127 and anything unknown
        return kReplacement;
    }
}

char32_t CellGlyph(UINT codePage, uint8_t byte)
{
    if (byte < 0x20)
        return kControlGlyphs[byte];
    if (byte == 0x7F)
        return 0x2302; // ⌂
    char32_t c = CodePageToUnicode(codePage, byte);
    if (c >= 0x80 && c < 0xA0)
        return kReplacement;
    return c;
}

} // namespace posix

namespace posix {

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

} // namespace posix
