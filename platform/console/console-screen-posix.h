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

// The renderer for a terminal of columns x rows that shows the model as it
// stands, and the frame thread.
void StartFrames(Console& c, bool cursorControl, int columns, int rows) REQUIRES(c.lock);

// After a call that may have changed the model: wakes the frame thread, or
// draws at once when that is needed.
void ScreenChanged(Console& c, ConsoleLock& held) REQUIRES(c.lock);

// The lock is released while writing.
// Draws what changed (the whole screen after a resize) and returns once it is
// written.
void DrawFrame(Console& c, ConsoleLock& held) REQUIRES(c.lock);

// For the calls on console input: what changed is drawn at once, by the
// frame thread where it runs, so that this thread never waits for the
// terminal's output; without it, by DrawFrame.
void ShowFrame(Console& c, ConsoleLock& held) REQUIRES(c.lock);

// The process was suspended and the shell has used the terminal, leaving its
// cursor on row cursorRow (-1: not known): the next frame draws the screen
// anew, or goes on below the shell's lines (VtRenderer::Continued).
void RedrawScreen(Console& c, int cursorRow = -1) REQUIRES(c.lock);

// The terminal was resized: the frame thread draws the screen for its new
// size even when nothing else changes.
void ScreenResized(Console& c) REQUIRES(c.lock);

// The lock is released while writing.
// The last frame, and the bytes that leave the terminal in its default
// colours with the cursor shown; returns once they are written, or once
// the terminal has taken nothing for kLastFrameStall.
void FinishFrames(Console& c, ConsoleLock& held) REQUIRES(c.lock);

} // namespace posix
