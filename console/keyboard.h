// Single key presses from the console's input events, without echo.
#pragma once

#include "platform/winapi.h"

#include <cstdint>

namespace verscan {

// The key input's variables, with the values they start with.
struct KEYBOARDSTATETYPE {
    uint8_t PENDINGCODE = 0;
    bool PENDINGEXTENDED = false;
    bool ALTNUMACTIVE = false;
    uint8_t ALTNUMCODE = 0;
    // Set when the console's input has ended (its terminal is gone): the
    // console then answers no number of events.
    bool CONSOLEINPUTENDED = false;
};
extern KEYBOARDSTATETYPE KEYBOARDSTATE;
inline constexpr uint8_t& PENDINGCODE = KEYBOARDSTATE.PENDINGCODE;
inline constexpr bool& PENDINGEXTENDED = KEYBOARDSTATE.PENDINGEXTENDED;
inline constexpr bool& ALTNUMACTIVE = KEYBOARDSTATE.ALTNUMACTIVE;
inline constexpr uint8_t& ALTNUMCODE = KEYBOARDSTATE.ALTNUMCODE;

bool KEYPRESSED();
uint8_t READKEY();
uint8_t TRANSLATEKEY(uint16_t scanCode, uint32_t controlKeyState);

// One input event's effect on the pending-key state; true when a key is
// ready.  KEYPRESSED feeds it the events it takes from the console.
bool TAKEKEYEVENT(const INPUT_RECORD& event);

} // namespace verscan
