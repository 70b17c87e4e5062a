// A console input queue for the key input tests, in place of the platform's
// console functions.
#pragma once

#include "key_events.h"
#include "platform/winapi.h"

#include <deque>

namespace fake {

extern std::deque<INPUT_RECORD> events; // what the console has queued
extern bool isConsole;                  // false: input is a pipe or file
extern std::deque<unsigned char> bytes; // what ReadFile delivers then
extern int sleeps;                      // calls of Sleep

using keyevents::KeyDown;
using keyevents::KeyUp;
INPUT_RECORD MouseMove();

void Reset();

} // namespace fake
