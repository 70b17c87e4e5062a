// When the screen model reaches the terminal (the frames themselves are in
// console-frames-posix.h).
//
// The console functions change the model under the console lock and mark it
// changed; nothing is written then.  A thread of its own draws a frame at
// most every kFrameInterval, and at once when a change follows a quiet
// stretch, so that a line written before a long pause shows without delay;
// it sleeps while nothing changes.  Reading input and the key wait have the
// frame thread draw a frame at once, and go on: a key is read whatever the
// terminal does with the frames.  The end of the process draws the last
// frame and waits until it is written, unless the terminal takes nothing
// for kLastFrameStall.
//
// Frames merge whatever happened between them, so memory stays bounded
// however slow the terminal is, and rows that scroll in and out between two
// frames never reach the terminal (nor its scrollback).  A terminal without
// cursor control gets every row (render-plain-posix.h): there the model's
// scrolls print the rows they take away, and a call that leaves more than
// kBacklogLimit bytes waits until they are written.
#pragma once

#include "platform/console/console-state-posix.h"

namespace posix {

// True when the terminal understands cursor control: TERM is set and not
// empty or "dumb".
bool TerminalHasCursorControl();

// The frames' members of the console (console-state-posix.h) are defined
// in console-screen-posix.cc.

} // namespace posix
