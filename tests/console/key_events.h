// Console input records of key presses and releases, for the fakes.
#pragma once

#include "platform/winapi.h"

namespace keyevents {

// The record starts zeroed, so the fields not set here stay 0. The repeat count is 1; a test that
// needs another count changes it in the returned copy.
inline INPUT_RECORD Key(BOOL down, WORD virtualKey, WORD scanCode, char character, DWORD state)
{
    INPUT_RECORD record = {};
    record.EventType = KEY_EVENT;
    record.Event.KeyEvent.bKeyDown = down;
    record.Event.KeyEvent.wRepeatCount = 1;
    record.Event.KeyEvent.wVirtualKeyCode = virtualKey;
    record.Event.KeyEvent.wVirtualScanCode = scanCode;
    record.Event.KeyEvent.uChar.AsciiChar = character;
    record.Event.KeyEvent.dwControlKeyState = state;
    return record;
}

inline INPUT_RECORD KeyDown(WORD virtualKey, WORD scanCode, char character, DWORD state = 0)
{
    return Key(TRUE, virtualKey, scanCode, character, state);
}

// The character is passed on for a release too, so bKeyDown has to be looked at to tell the two
// apart.
inline INPUT_RECORD KeyUp(WORD virtualKey, WORD scanCode, char character, DWORD state = 0)
{
    return Key(FALSE, virtualKey, scanCode, character, state);
}

} // namespace keyevents
