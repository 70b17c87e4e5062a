// Single key presses from the console's input events.  Keys without a
// character of their own come as two characters: 0, then a code.
#include "console/keyboard.h"

#include "frame/textstream.h"

namespace verscan {

KEYBOARDSTATETYPE KEYBOARDSTATE;

// Codes of the keypad and cursor keys held with Ctrl, by scan codes 71 to 83.
constexpr uint8_t CTRLKEYPADCODES[13] = {
    119, 141, 132, 142, 115, 143, 116, 78, 117, 145, 118, 146, 147,
};

// Keys that are no key press of their own.
constexpr WORD MODIFIERKEYS[] = {VK_SHIFT, VK_CONTROL, VK_MENU, VK_CAPITAL, VK_NUMLOCK, VK_SCROLL};

struct KEYPADDIGIT {
    WORD SCANCODE;
    uint8_t DIGIT;
};

// The digit keys of the Alt composition, by scan code alone.
constexpr KEYPADDIGIT ALTNUMDIGITS[] = {
    {82, 0}, {79, 1}, {80, 2}, {81, 3}, {75, 4}, {76, 5}, {77, 6}, {71, 7}, {72, 8}, {73, 9},
};

// ---- Translation of keys without a plain character ----------------------

enum class KEYRULE : uint8_t {
    SAME,       // the scan code itself
    ADD,        // the scan code plus VALUE
    CODE,       // VALUE
    PLAIN,      // VALUE, delivered as a plain character
    CTRLKEYPAD, // from CTRLKEYPADCODES
};

struct KEYACTION {
    KEYRULE RULE;
    uint8_t VALUE;
};

enum MODIFIERGROUP { ALTHELD, CTRLHELD, SHIFTHELD, NOMODIFIER };

struct KEYROW {
    uint16_t FIRST;
    uint16_t LAST;
    KEYACTION BYGROUP[4]; // Alt, Ctrl, Shift, none
};

constexpr KEYACTION SAME = {KEYRULE::SAME, 0};
constexpr KEYACTION ADD(uint8_t n)
{
    return {KEYRULE::ADD, n};
}
constexpr KEYACTION CODE(uint8_t n)
{
    return {KEYRULE::CODE, n};
}
constexpr KEYACTION PLAIN(uint8_t n)
{
    return {KEYRULE::PLAIN, n};
}
constexpr KEYACTION CTRLKEYPAD = {KEYRULE::CTRLKEYPAD, 0};

// Scan codes not listed here give themselves in every group.
constexpr KEYROW KEYTABLE[] = {
    {2, 13, {ADD(118), SAME, SAME, SAME}},                  // top row 1 to 0, minus, equals
    {15, 15, {SAME, CODE(148), SAME, SAME}},                // Tab
    {28, 28, {CODE(166), PLAIN(10), PLAIN(13), PLAIN(13)}}, // Enter
    {53, 53, {CODE(164), CODE(149), SAME, SAME}},           // slash
    {55, 55, {SAME, CODE(150), SAME, SAME}},                // keypad asterisk
    {59, 68, {ADD(45), ADD(35), ADD(25), SAME}},            // F1 to F10
    {71, 82, {SAME, CTRLKEYPAD, SAME, SAME}},               // keypad and cursor block
    {83, 83, {CODE(163), CTRLKEYPAD, SAME, SAME}},          // keypad point, Del
    {87, 88, {ADD(52), ADD(50), ADD(48), ADD(46)}},         // F11, F12
};

static MODIFIERGROUP MODIFIERGROUPOF(uint32_t controlKeyState)
{
    if (controlKeyState & (LEFT_ALT_PRESSED | RIGHT_ALT_PRESSED)) {
        return ALTHELD;
    }
    if (controlKeyState & (LEFT_CTRL_PRESSED | RIGHT_CTRL_PRESSED)) {
        return CTRLHELD;
    }
    if (controlKeyState & SHIFT_PRESSED) {
        return SHIFTHELD;
    }
    return NOMODIFIER;
}

uint8_t TRANSLATEKEY(uint16_t scanCode, uint32_t controlKeyState)
{
    uint8_t same = static_cast<uint8_t>(scanCode);
    for (const KEYROW& row : KEYTABLE) {
        if (scanCode < row.FIRST || scanCode > row.LAST) {
            continue;
        }
        const KEYACTION& action = row.BYGROUP[MODIFIERGROUPOF(controlKeyState)];
        switch (action.RULE) {
        case KEYRULE::SAME:
            return same;
        case KEYRULE::ADD:
            return static_cast<uint8_t>(same + action.VALUE);
        case KEYRULE::CODE:
            return action.VALUE;
        case KEYRULE::PLAIN:
            PENDINGEXTENDED = false;
            return action.VALUE;
        case KEYRULE::CTRLKEYPAD:
            return CTRLKEYPADCODES[scanCode - 71];
        }
    }
    return same;
}

// ---- Events -------------------------------------------------------------

static bool ISMODIFIERKEY(WORD virtualKey)
{
    for (WORD key : MODIFIERKEYS) {
        if (key == virtualKey) {
            return true;
        }
    }
    return false;
}

// The composition digit of a scan code, or -1.
static int ALTNUMDIGIT(WORD scanCode)
{
    for (const KEYPADDIGIT& key : ALTNUMDIGITS) {
        if (key.SCANCODE == scanCode) {
            return key.DIGIT;
        }
    }
    return -1;
}

// Makes a pressed key the pending key.
static void SETPENDINGKEY(const KEY_EVENT_RECORD& key)
{
    uint8_t character = static_cast<uint8_t>(key.uChar.AsciiChar);
    DWORD state = key.dwControlKeyState;
    if (character == 0 || (state & LEFT_ALT_PRESSED) || (state & ENHANCED_KEY)) {
        PENDINGEXTENDED = true;
        PENDINGCODE = TRANSLATEKEY(key.wVirtualScanCode, state);
    } else if (character == 9 && (state & SHIFT_PRESSED)) {
        PENDINGEXTENDED = true;
        PENDINGCODE = 15;
    } else {
        PENDINGEXTENDED = false;
        PENDINGCODE = character;
    }
}

bool TAKEKEYEVENT(const INPUT_RECORD& event)
{
    if (event.EventType != KEY_EVENT) {
        return false;
    }
    const KEY_EVENT_RECORD& key = event.Event.KeyEvent;
    bool altHeld = key.dwControlKeyState & (LEFT_ALT_PRESSED | RIGHT_ALT_PRESSED);
    if (key.bKeyDown) {
        if (ISMODIFIERKEY(key.wVirtualKeyCode)) {
            return false;
        }
        int digit = altHeld ? ALTNUMDIGIT(key.wVirtualScanCode) : -1;
        if (digit >= 0) {
            ALTNUMACTIVE = true;
            ALTNUMCODE = static_cast<uint8_t>(ALTNUMCODE * 10 + digit);
            PENDINGCODE = 0;
            PENDINGEXTENDED = false;
            return false;
        }
        SETPENDINGKEY(key);
        return true;
    }
    if (key.wVirtualKeyCode == VK_MENU && ALTNUMACTIVE && ALTNUMCODE != 0) {
        PENDINGCODE = ALTNUMCODE;
        ALTNUMACTIVE = false;
        ALTNUMCODE = 0;
        return true;
    }
    return false;
}

static constexpr bool& CONSOLEINPUTENDED = KEYBOARDSTATE.CONSOLEINPUTENDED;

bool KEYPRESSED()
{
    if (PENDINGCODE != 0) {
        return true;
    }
    DWORD count = 0;
    CONSOLEINPUTENDED = !GetNumberOfConsoleInputEvents(INPUT.HANDLE, &count);
    while (count > 0) {
        INPUT_RECORD event = {};
        DWORD read = 0;
        ReadConsoleInputA(INPUT.HANDLE, &event, 1, &read);
        if (read == 0) {
            break; // a failing read would otherwise be retried forever
        }
        if (TAKEKEYEVENT(event)) {
            return true;
        }
        count = 0;
        GetNumberOfConsoleInputEvents(INPUT.HANDLE, &count);
    }
    return false;
}

// Input that is no console gives no events to wait for: one byte read from
// it counts as the key, and its end or a failed read ends the wait as well.
static uint8_t READINPUTBYTE()
{
    uint8_t byte = 0;
    DWORD got = 0;
    if (!ReadFile(INPUT.HANDLE, &byte, 1, &got, nullptr) || got != 1) {
        return 0;
    }
    return byte;
}

static bool INPUTISCONSOLE()
{
    DWORD mode;
    return GetConsoleMode(INPUT.HANDLE, &mode);
}

uint8_t READKEY()
{
    if (!KEYPRESSED()) {
        if (!INPUTISCONSOLE()) {
            return READINPUTBYTE();
        }
        // A console whose input has ended gives no key any more: its end
        // ends the wait, as the end of other input does.
        do {
            if (CONSOLEINPUTENDED) {
                return 0;
            }
            Sleep(1);
        } while (!KEYPRESSED());
    }
    if (PENDINGEXTENDED) {
        PENDINGEXTENDED = false;
        return 0;
    }
    uint8_t code = PENDINGCODE;
    PENDINGCODE = 0;
    return code;
}

} // namespace verscan
