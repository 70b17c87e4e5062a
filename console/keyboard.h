// Single key presses from the console's input events, without echo.
#pragma once

#include "platform/winapi.h"

#include <cstdint>

namespace verscan {

extern uint8_t PENDINGCODE;
extern bool PENDINGEXTENDED;
extern bool ALTNUMACTIVE;
extern uint8_t ALTNUMCODE;

bool KEYPRESSED();
uint8_t READKEY();
uint8_t TRANSLATEKEY(uint16_t scanCode, uint32_t controlKeyState);

// One input event's effect on the pending-key state; true when a key is
// ready.  KEYPRESSED feeds it the events it takes from the console.
bool TAKEKEYEVENT(const INPUT_RECORD& event);

} // namespace verscan
