/*
 * Turns the byte stream of a terminal into Windows key event records. Feed appends bytes to a held
 * buffer and notes the time; Decode takes keys off its front through DecodeOne, which passes
 * escape sequences to DecodeEscape and ASCII to AddChar. These decoders return the number of bytes
 * used, where 0 means that the sequence is unfinished and must stay held until more bytes arrive
 * or the timeout passes. Keys end in AddKey, which surrounds them with modifier presses and
 * releases. An awaited cursor report is set aside for TakeCursorReport instead of becoming a key.
 */
#include "keys-posix.h"

#include "utf8-posix.h"

#include <cstring>
#include <vector>

namespace posix {

namespace {

constexpr uint8_t ESC = 0x1B;

// The physical key behind a character: virtual key code, scan code, and whether Shift is needed to
// type it.
struct KeyInfo {
    WORD vk;
    WORD scan;
    bool shift;
};

// Scan codes (set 1) of the letters a to z on a US keyboard.
constexpr WORD kLetterScan[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                  0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                  0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};

// The key and Shift state of a printable ASCII character, US layout.
bool PrintableKey(uint8_t c, KeyInfo& k)
{
    if (c >= 'a' && c <= 'z') {
        // Windows gives a letter key the code of its capital, so 'a' and 'A' differ only in the
        // Shift flag.
        k = {WORD('A' + (c - 'a')), kLetterScan[c - 'a'], false};
        return true;
    }
    if (c >= 'A' && c <= 'Z') {
        k = {WORD(c), kLetterScan[c - 'A'], true};
        return true;
    }
    // '5' gives scan code 0x02 + 4 = 0x06. '0' is listed below because its key follows 9 in scan
    // code order instead of preceding 1.
    if (c >= '1' && c <= '9') {
        k = {WORD(c), WORD(0x02 + (c - '1')), false};
        return true;
    }
    static const struct {
        char plain, shifted;
        WORD vk, scan;
    } keys[] = {
        {'0', ')', '0', 0x0B},          {' ', 0, VK_SPACE, 0x39},
        {'-', '_', VK_OEM_MINUS, 0x0C}, {'=', '+', VK_OEM_PLUS, 0x0D},
        {'[', '{', VK_OEM_4, 0x1A},     {']', '}', VK_OEM_6, 0x1B},
        {'\\', '|', VK_OEM_5, 0x2B},    {';', ':', VK_OEM_1, 0x27},
        {'\'', '"', VK_OEM_7, 0x28},    {'`', '~', VK_OEM_3, 0x29},
        {',', '<', VK_OEM_COMMA, 0x33}, {'.', '>', VK_OEM_PERIOD, 0x34},
        {'/', '?', VK_OEM_2, 0x35},
    };
    for (const auto& e : keys) {
        if (c == uint8_t(e.plain)) {
            k = {e.vk, e.scan, false};
            return true;
        }
        // A shifted value of 0 means that the key has no second character, as for the space bar.
        if (e.shifted && c == uint8_t(e.shifted)) {
            k = {e.vk, e.scan, true};
            return true;
        }
    }
    static const char shiftedDigits[] = ")!@#$%^&*(";
    // strchr would find the string's terminator for c = 0, so that value is excluded first.
    const char* d = c ? std::strchr(shiftedDigits, c) : nullptr;
    if (d) {
        // The position in the string is the digit: '%' is at index 5, so it is key '5' with scan
        // code 0x06 and Shift.
        int digit = int(d - shiftedDigits);
        k = {WORD('0' + digit), WORD(digit == 0 ? 0x0B : 0x01 + digit), true};
        return true;
    }
    return false;
}

// A key that yields no character. The extra bits are added to the control key state of its press
// and release.
struct Special {
    WORD vk;
    WORD scan;
    DWORD extra;
};

// The keypad digits use the same scan codes (0x48 is both Up and keypad 8); ENHANCED_KEY tells the
// separate cursor keys from them.
constexpr Special kUp{VK_UP, 0x48, ENHANCED_KEY};
constexpr Special kDown{VK_DOWN, 0x50, ENHANCED_KEY};
constexpr Special kRight{VK_RIGHT, 0x4D, ENHANCED_KEY};
constexpr Special kLeft{VK_LEFT, 0x4B, ENHANCED_KEY};
constexpr Special kHome{VK_HOME, 0x47, ENHANCED_KEY};
constexpr Special kEnd{VK_END, 0x4F, ENHANCED_KEY};
constexpr Special kInsert{VK_INSERT, 0x52, ENHANCED_KEY};
constexpr Special kDelete{VK_DELETE, 0x53, ENHANCED_KEY};
constexpr Special kPrior{VK_PRIOR, 0x49, ENHANCED_KEY};
constexpr Special kNext{VK_NEXT, 0x51, ENHANCED_KEY};
constexpr Special kClear{0x0C, 0x4C, 0}; // keypad 5 without Num Lock

Special FunctionKey(int n) // 1..12
{
    // The scan codes run from 0x3B to 0x44 for F1 to F10 and go on at 0x57 for F11 and F12.
    WORD scan = n <= 10 ? WORD(0x3B + n - 1) : WORD(0x57 + n - 11);
    return {WORD(VK_F1 + n - 1), scan, 0};
}

// xterm's modifier parameter: 1 + (Shift 1, Alt 2, Ctrl 4, Meta 8).
DWORD ModifierState(int param)
{
    // A missing parameter arrives as 0, and 1 stands for no modifier, so both give none.
    if (param < 2)
        return 0;
    // Parameter 6 leaves bits 5, which is Shift and Ctrl. Meta is reported as Alt.
    int bits = param - 1;
    DWORD mods = 0;
    if (bits & 1)
        mods |= SHIFT_PRESSED;
    if (bits & (2 | 8))
        mods |= LEFT_ALT_PRESSED;
    if (bits & 4)
        mods |= LEFT_CTRL_PRESSED;
    return mods;
}

// Final letters shared by the CSI and SS3 forms. On false k is left unset and must not be used.
bool CursorFinal(uint8_t c, Special& k)
{
    switch (c) {
    case 'A': k = kUp; return true;
    case 'B': k = kDown; return true;
    case 'C': k = kRight; return true;
    case 'D': k = kLeft; return true;
    case 'H': k = kHome; return true;
    case 'F': k = kEnd; return true;
    case 'E': k = kClear; return true;
    case 'P': k = FunctionKey(1); return true;
    case 'Q': k = FunctionKey(2); return true;
    case 'R': k = FunctionKey(3); return true;
    case 'S': k = FunctionKey(4); return true;
    default: return false;
    }
}

bool TildeKey(int code, Special& k)
{
    switch (code) {
    case 1: case 7: k = kHome; return true;
    case 2: k = kInsert; return true;
    case 3: k = kDelete; return true;
    case 4: case 8: k = kEnd; return true;
    case 5: k = kPrior; return true;
    case 6: k = kNext; return true;
    // The numbering skips 16 and 22, hence the three different offsets: 15 is F5, 17 is F6, 21 is
    // F10 and 23 is F11.
    case 11: case 12: case 13: case 14: case 15: k = FunctionKey(code - 10); return true;
    case 17: case 18: case 19: case 20: case 21: k = FunctionKey(code - 11); return true;
    case 23: case 24: k = FunctionKey(code - 12); return true;
    default: return false;
    }
}

void AddRecord(std::deque<INPUT_RECORD>& out, bool down, WORD vk, WORD scan, char ch, DWORD state)
{
    INPUT_RECORD r;
    // The character field is a union, so clearing the record keeps its upper byte 0 when only the
    // single-byte character is stored.
    std::memset(&r, 0, sizeof r);
    r.EventType = KEY_EVENT;
    r.Event.KeyEvent.bKeyDown = down ? TRUE : FALSE;
    r.Event.KeyEvent.wRepeatCount = 1;
    r.Event.KeyEvent.wVirtualKeyCode = vk;
    r.Event.KeyEvent.wVirtualScanCode = scan;
    r.Event.KeyEvent.uChar.AsciiChar = ch;
    r.Event.KeyEvent.dwControlKeyState = state;
    out.push_back(r);
}

std::vector<int> Params(const std::string& s)
{
    // Starts with one zero, so p[0] exists even for an empty string. "1;5" gives {1, 5} and ";5"
    // gives {0, 5}.
    std::vector<int> p(1, 0);
    for (char c : s) {
        // Digits are ignored once a value reaches 100000, which limits it to 999999 and keeps the
        // int from overflowing.
        if (c == ';')
            p.push_back(0);
        else if (c >= '0' && c <= '9' && p.back() < 100000)
            p.back() = p.back() * 10 + (c - '0');
    }
    return p;
}

} // namespace

// Produces what a keyboard would: modifiers down, key down, key up, modifiers up. A capital A
// becomes four records, with Shift pressed first and released last.
void KeyDecoder::AddKey(std::deque<INPUT_RECORD>& out, WORD vk, WORD scan, char ch, DWORD mods,
                        DWORD extra)
{
    static const struct {
        DWORD bit;
        WORD vk, scan;
    } modifiers[] = {
        {SHIFT_PRESSED, VK_SHIFT, 0x2A},
        {LEFT_CTRL_PRESSED, VK_CONTROL, 0x1D},
        {LEFT_ALT_PRESSED, VK_MENU, 0x38},
    };
    DWORD state = 0;
    for (const auto& m : modifiers)
        if (mods & m.bit) {
            // The state changes before the record is added, so a modifier's press already shows
            // its own bit and its release no longer does.
            state |= m.bit;
            AddRecord(out, true, m.vk, m.scan, 0, state);
        }
    AddRecord(out, true, vk, scan, ch, state | extra);
    AddRecord(out, false, vk, scan, ch, state | extra);
    // Releases run in reverse order of the presses. The start index is the last row of the table
    // and has to follow it if a row is added.
    for (int i = 2; i >= 0; --i)
        if (mods & modifiers[i].bit) {
            state &= ~modifiers[i].bit;
            AddRecord(out, false, modifiers[i].vk, modifiers[i].scan, 0, state);
        }
}

void KeyDecoder::Feed(const void* bytes, size_t n, uint64_t nowMs)
{
    held_.append(static_cast<const char*>(bytes), n);
    // New bytes restart the waiting time for whatever is still held.
    lastFeedMs_ = nowMs;
}

// Hands out a report once; the row and column are counted from 0. On false the arguments are left
// unchanged.
bool KeyDecoder::TakeCursorReport(int& row, int& column)
{
    if (!haveReport_)
        return false;
    haveReport_ = false;
    row = reportRow_;
    column = reportColumn_;
    return true;
}

void KeyDecoder::Decode(uint64_t nowMs, std::deque<INPUT_RECORD>& out, bool flush)
{
    // Once the time is up or a flush is asked for, an unfinished sequence is decoded as it stands.
    // This is how a lone Esc key gets through.
    const bool giveUp = flush || nowMs >= lastFeedMs_ + EscapeTimeoutMs;
    size_t pos = 0;
    while (pos < held_.size()) {
        size_t used = DecodeOne(pos, giveUp, out);
        if (used == 0)
            break;
        pos += used;
    }
    // Erased in one step after the loop, because the positions used while decoding count from the
    // start of the buffer.
    held_.erase(0, pos);
}

void KeyDecoder::AddChar(std::deque<INPUT_RECORD>& out, uint8_t c, DWORD alt)
{
    KeyInfo k;
    if (c >= 0x20 && c < 0x7F && PrintableKey(c, k)) {
        AddKey(out, k.vk, k.scan, char(c), alt | (k.shift ? SHIFT_PRESSED : 0));
        return;
    }
    switch (c) {
    case '\r':
        AddKey(out, VK_RETURN, 0x1C, '\r', alt);
        return;
    case '\t':
        AddKey(out, VK_TAB, 0x0F, '\t', alt);
        return;
    // Terminals differ in which of the two bytes Backspace sends, so both are accepted. Ctrl+H
    // therefore arrives as Backspace too.
    case 0x7F:
    case '\b':
        AddKey(out, VK_BACK, 0x0E, '\b', alt);
        return;
    case ESC:
        AddKey(out, VK_ESCAPE, 0x01, char(ESC), alt);
        return;
    case 0:
        AddKey(out, VK_SPACE, 0x39, 0, alt | LEFT_CTRL_PRESSED);
        return;
    // Ctrl clears the upper bits of a character: '\' is 0x5C, and its low five bits are 28. The
    // next three cases come from ']', '^' and '_' in the same way, the last two needing Shift as
    // well.
    case 28:
        AddKey(out, VK_OEM_5, 0x2B, char(c), alt | LEFT_CTRL_PRESSED);
        return;
    case 29:
        AddKey(out, VK_OEM_6, 0x1B, char(c), alt | LEFT_CTRL_PRESSED);
        return;
    case 30:
        AddKey(out, '6', 0x07, char(c), alt | LEFT_CTRL_PRESSED | SHIFT_PRESSED);
        return;
    case 31:
        AddKey(out, VK_OEM_MINUS, 0x0C, char(c), alt | LEFT_CTRL_PRESSED | SHIFT_PRESSED);
        return;
    default:
        break;
    }
    // Byte 3 gives key 'C' with scan code 0x2E and Ctrl. Tab, Return and Backspace were taken by
    // the switch above, although their bytes lie in this range too.
    if (c >= 1 && c <= 26) { // Ctrl+A .. Ctrl+Z (LF is Ctrl+J)
        AddKey(out, WORD('A' + c - 1), kLetterScan[c - 1], char(c), alt | LEFT_CTRL_PRESSED);
        return;
    }
}

// Decodes one item at pos and returns its length. It returns 0 only without flush, so a flushing
// Decode always moves on.
size_t KeyDecoder::DecodeOne(size_t pos, bool flush, std::deque<INPUT_RECORD>& out)
{
    const uint8_t c = uint8_t(held_[pos]);
    if (c == ESC)
        return DecodeEscape(pos, flush, out, 0);
    if (c < 0x80) {
        AddChar(out, c, 0);
        return 1;
    }
    // A UTF-8 character, or one ill-formed part of one: one key without a
    // key code; its character does not fit one byte of the input code page,
    // so it reads as '?'.
    const size_t rest = held_.size() - pos;
    size_t used = DecodeUtf8Step(reinterpret_cast<const uint8_t*>(held_.data()) + pos, rest).length;
    if (used == 0) { // the bytes end inside the character
        if (!flush)
            return 0;
        // The unfinished character has waited long enough; its remaining bytes become a single
        // key.
        used = rest;
    }
    AddKey(out, 0, 0, '?', 0);
    return used;
}

// A nonzero alt means that an Esc before pos was already read as the Alt prefix. The returned
// length does not include that earlier Esc; the outer call adds it.
size_t KeyDecoder::DecodeEscape(size_t pos, bool flush, std::deque<INPUT_RECORD>& out, DWORD alt)
{
    const size_t size = held_.size();
    // A single Esc may be the key or the start of a sequence still on its way, so it is held until
    // the timeout settles it.
    if (pos + 1 >= size) {
        if (!flush)
            return 0;
        AddChar(out, ESC, alt);
        return 1;
    }
    const uint8_t next = uint8_t(held_[pos + 1]);
    if (next != '[' && next != 'O') {
        // Also ends the recursion: a third Esc in a row lands here, so the nesting goes no deeper
        // than one level.
        if (alt) { // Esc Esc x: Alt+Esc, then x on its own
            AddChar(out, ESC, alt);
            return 1;
        }
        if (next == ESC) {
            size_t used = DecodeEscape(pos + 1, flush, out, LEFT_ALT_PRESSED);
            return used ? used + 1 : 0;
        }
        if (next >= 0x80) {
            // Marks where the new records begin. DecodeOne takes no modifier, so Alt is added
            // afterwards to just those records.
            size_t before = out.size();
            size_t used = DecodeOne(pos + 1, flush, out);
            if (used == 0)
                return 0;
            for (size_t i = before; i < out.size(); ++i)
                out[i].Event.KeyEvent.dwControlKeyState |= LEFT_ALT_PRESSED;
            return used + 1;
        }
        AddChar(out, next, LEFT_ALT_PRESSED);
        return 2;
    }

    // CSI or SS3.
    const bool csi = next == '[';
    size_t i = pos + 2;
    auto incomplete = [&]() -> size_t {
        if (!flush)
            return 0;
        // Nothing followed in time, so the two bytes are taken as Alt+[ or Alt+Shift+O. Bytes
        // after them stay in the buffer and are decoded on their own.
        AddChar(out, next, alt | LEFT_ALT_PRESSED);
        return 2;
    };
    if (i >= size)
        return incomplete();
    if (csi && held_[i] == '[') { // Linux console F1..F5: CSI [A .. CSI [E
        if (i + 1 >= size)
            return incomplete();
        uint8_t f = uint8_t(held_[i + 1]);
        if (f >= 'A' && f <= 'E') {
            Special k = FunctionKey(f - 'A' + 1);
            AddKey(out, k.vk, k.scan, 0, alt, k.extra);
        }
        // Counts Esc, both brackets and the letter: with pos 0 and i 2 that is 4 bytes. A letter
        // outside A to E is swallowed without a key.
        return i + 2 - pos;
    }
    const size_t paramStart = i;
    // Parameter bytes: the digits, the separators and the private marks < = > ?.
    while (i < size && uint8_t(held_[i]) >= 0x30 && uint8_t(held_[i]) <= 0x3F)
        ++i;
    const std::string params = held_.substr(paramStart, i - paramStart);
    // Intermediate bytes are skipped, except '$', which is treated as a final byte further down.
    while (i < size && uint8_t(held_[i]) >= 0x20 && uint8_t(held_[i]) <= 0x2F && held_[i] != '$')
        ++i;
    if (i >= size) {
        // Limits how long a sequence without an end can go on holding back the keys typed after
        // it.
        if (i - pos > 32) // runaway: drop it
            return i - pos;
        return incomplete();
    }
    const uint8_t final = uint8_t(held_[i]);
    // The offending byte is not consumed, so an Esc that interrupts a sequence can start the next
    // one.
    if (final < 0x20 || final > 0x7E)
        return i - pos; // broken off by a control byte: drop what came before it
    const size_t used = i + 1 - pos;
    const std::vector<int> p = Params(params);
    // The modifier is normally the second parameter: in CSI 1;5A the 5 means Ctrl, giving Ctrl+Up.
    // SS3 sequences may carry it as their only parameter, as in Esc O 5 A.
    const DWORD mods = alt | ModifierState(p.size() > 1 ? p[1] : (csi ? 0 : p[0]));
    Special k;

    if (!csi) {
        // 'E' means keypad 5 only after CSI. After SS3 it matches nothing below and is dropped.
        if (CursorFinal(final, k) && final != 'E') {
            AddKey(out, k.vk, k.scan, 0, mods, k.extra);
            return used;
        }
        // Keypad in application mode.
        static const struct {
            char final;
            WORD vk, scan;
            char ch;
            DWORD extra;
        } keypad[] = {
            {'M', VK_RETURN, 0x1C, '\r', ENHANCED_KEY},
            {'j', VK_MULTIPLY, 0x37, '*', 0},
            {'k', VK_ADD, 0x4E, '+', 0},
            {'m', VK_SUBTRACT, 0x4A, '-', 0},
            {'n', VK_DECIMAL, 0x53, '.', 0},
            {'o', VK_DIVIDE, 0x35, '/', ENHANCED_KEY},
            {'p', VK_NUMPAD0, 0x52, '0', 0},
            {'q', VK_NUMPAD0 + 1, 0x4F, '1', 0},
            {'r', VK_NUMPAD0 + 2, 0x50, '2', 0},
            {'s', VK_NUMPAD0 + 3, 0x51, '3', 0},
            {'t', VK_NUMPAD0 + 4, 0x4B, '4', 0},
            {'u', VK_NUMPAD0 + 5, 0x4C, '5', 0},
            {'v', VK_NUMPAD0 + 6, 0x4D, '6', 0},
            {'w', VK_NUMPAD0 + 7, 0x47, '7', 0},
            {'x', VK_NUMPAD0 + 8, 0x48, '8', 0},
            {'y', VK_NUMPAD0 + 9, 0x49, '9', 0},
        };
        // Enter and '/' carry ENHANCED_KEY because their scan codes equal those of the main
        // keyboard's keys.
        for (const auto& e : keypad)
            if (final == uint8_t(e.final)) {
                AddKey(out, e.vk, e.scan, e.ch, mods, e.extra);
                return used;
            }
        return used;
    }

    // 'R' is also the final byte of F3, and Ctrl+F3 (CSI 1;5R) looks just like a report. It counts
    // as a report only while one is awaited, and the flag is cleared so that the next one is a key
    // again. The test must come before CursorFinal.
    if (final == 'R' && awaitingReport_ && p.size() == 2) {
        awaitingReport_ = false;
        haveReport_ = true;
        // The terminal counts from 1: CSI 12;40R becomes row 11, column 39. A missing or zero
        // value becomes 0.
        reportRow_ = p[0] > 0 ? p[0] - 1 : 0;
        reportColumn_ = p[1] > 0 ? p[1] - 1 : 0;
        return used;
    }
    // Params ignores these marks, so without this test a private reply could be taken for a key
    // with the same numbers.
    if (params.find_first_of("<=>?") != std::string::npos)
        return used; // private replies (device attributes and the like)
    if (CursorFinal(final, k)) {
        AddKey(out, k.vk, k.scan, 0, mods, k.extra);
        return used;
    }
    if (final == 'Z') {
        AddKey(out, VK_TAB, 0x0F, '\t', alt | SHIFT_PRESSED);
        return used;
    }
    // The first parameter names the key and the final byte may name the modifiers: CSI 3~ is
    // Delete, while CSI 3;5~ and CSI 3^ are both Ctrl+Delete. With '$', '^' or '@' a modifier
    // parameter is ignored.
    if ((final == '~' || final == '$' || final == '^' || final == '@') && TildeKey(p[0], k)) {
        DWORD m = mods;
        if (final == '$')
            m = alt | SHIFT_PRESSED;
        else if (final == '^')
            m = alt | LEFT_CTRL_PRESSED;
        else if (final == '@')
            m = alt | LEFT_CTRL_PRESSED | SHIFT_PRESSED;
        AddKey(out, k.vk, k.scan, 0, m, k.extra);
        return used;
    }
    return used; // anything else is dropped
}

} // namespace posix
