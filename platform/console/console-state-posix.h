// The state of the POSIX console, what its parts share: the terminal, the
// screen-buffer model and its frames, the input events, the modes and code
// pages.  Its lifetime and the opening of each call are in
// console-calls-posix.h.
//
// One console: the terminal that the standard descriptors are on.  Its
// standard input (a ConsoleInput handle) gives key events, its standard
// output and error (ConsoleOutput handles) share one screen buffer, which is
// the terminal's window as it is at first use: as wide and high as the
// terminal (at most ScreenModel::kMaxWidth x kMaxHeight), cursor found by a
// cursor position report, attributes 0x07.  The buffer keeps that size when
// the terminal is resized; the terminal then shows the part that holds the
// cursor.
//
// One lock guards it all, the frames and the input too: their classes keep
// their fields private, and each call of a member function on them is a
// use of the field, which needs the lock.  It is never held while the
// terminal is written to, read or waited for, so a terminal that stops
// reading holds up only the thread that writes to it, and a read that stops
// the process (SIGTTIN in the background) leaves the lock to the thread
// that resumes it.
#pragma once

#include "platform/api/compiler.h"
#include "platform/api/errors-posix.h"
#include "platform/console/console-frames-posix.h"
#include "platform/console/console-input-posix.h"
#include "platform/console/console-lock-posix.h"
#include "platform/console/terminal-posix.h"
#include "platform/system/handles-posix.h"
#include "platform/text/utf8-posix.h"
#include "platform/vt/console-model-posix.h"

#include <atomic>
#include <mutex>

namespace posix {

struct Console {
    ConsoleMutex lock;
    std::atomic<bool> started{false}; // set under the lock once Start is done
    bool shutDown GUARDED_BY(lock) = false;
    // Its descriptors are fixed once the console has started; its modes are
    // the signal handlers' too, kept without a lock (terminal-posix.h).
    Terminal terminal;

    enum class Screen { None, Starting, Ready };
    // Starting: one thread awaits the cursor report.
    Screen screen GUARDED_BY(lock) = Screen::None;
    // When the wait for the cursor position report asked for at set-up
    // ends (MonotonicMs); the end of the process waits no longer either.
    uint64_t cursorReportEnd GUARDED_BY(lock) = 0;
    ConsoleCondition screenReady;
    ScreenModel model GUARDED_BY(lock);
    Frames frames GUARDED_BY(lock);    // console-frames-posix.h
    InputQueue input GUARDED_BY(lock); // console-input-posix.h

    // Read without the lock once started, on every write.
    std::atomic<DWORD> inputMode{ENABLE_PROCESSED_INPUT | ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT};
    std::atomic<DWORD> outputMode{ENABLE_PROCESSED_OUTPUT | ENABLE_WRAP_AT_EOL_OUTPUT};
    std::atomic<UINT> outputCP{65001};
    UINT inputCP GUARDED_BY(lock) = 65001;
    Utf8Decoder utf8 GUARDED_BY(lock); // WriteFile text in code page 65001
};

// The console, made before any other object of the program and never
// destroyed: the exit paths and the other threads use it to the end.  Every
// console call asks for it, which is an address fixed at link time.
union ConsoleObject {
    ConsoleObject() : console() {}
    ~ConsoleObject() {} // leaves the console as it is
    Console console;
};
extern ConsoleObject theConsole;

ALWAYS_INLINE Console& TheConsole()
{
    return theConsole.console;
}

} // namespace posix
