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
// One lock guards it all.  It is never held while the terminal is written
// to, read or waited for, so a terminal that stops reading holds up only the
// thread that writes to it, and a read that stops the process (SIGTTIN in
// the background) leaves the lock to the thread that resumes it.
#pragma once

#include "platform/api/errors-posix.h"
#include "platform/console/console-lock-posix.h"
#include "platform/console/terminal-posix.h"
#include "platform/system/handles-posix.h"
#include "platform/text/utf8-posix.h"
#include "platform/vt/console-model-posix.h"
#include "platform/vt/keys-posix.h"
#include "platform/vt/render-posix.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

namespace posix {

// Frames: the model is drawn on the terminal at most every kFrameInterval by
// a thread of its own, and at once when input is read, the key wait begins
// or the process ends (console-frames-posix.cc).
struct FrameState {
    std::unique_ptr<ScreenRenderer> renderer;
    bool printsRows = false;   // the renderer prints rows as they scroll off
    std::string out;           // drawn, not yet written
    int bells = 0;             // BELs to send with the next frame
    bool dirty = false;        // something to draw since the last frame
    bool writing = false;      // a thread writes to the terminal, the lock released
    bool terminalGone = false; // a write failed: frames are dropped from then on
    bool frameThread = false;  // the frame thread runs
    std::chrono::steady_clock::time_point lastFrame;
    std::condition_variable_any wake;    // the frame thread waits for something to draw
    std::condition_variable_any written; // writers wait for the one before them
};

// Input: what the terminal has sent, read one byte at a time (the rest stays
// in the terminal) and decoded into key events (console-posix.cc).
struct InputState {
    KeyDecoder decoder;
    std::deque<INPUT_RECORD> events;
    bool ended = false;                   // the terminal's input has ended: no event comes any more
    bool reading = false;                 // a thread reads the terminal, the lock released
    std::condition_variable_any readDone; // readers wait for the one before them
    std::string lineRead;                 // line input not yet handed out
};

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
    std::condition_variable_any screenReady;
    ScreenModel model GUARDED_BY(lock);
    FrameState frames GUARDED_BY(lock);

    InputState input GUARDED_BY(lock);

    // Read without the lock once started, on every write.
    std::atomic<DWORD> inputMode{ENABLE_PROCESSED_INPUT | ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT};
    std::atomic<DWORD> outputMode{ENABLE_PROCESSED_OUTPUT | ENABLE_WRAP_AT_EOL_OUTPUT};
    std::atomic<UINT> outputCP{65001};
    UINT inputCP GUARDED_BY(lock) = 65001;
    Utf8Decoder utf8 GUARDED_BY(lock); // WriteFile text in code page 65001
};

inline Console& TheConsole()
{
    static Console* console = new Console; // never destroyed: exit paths use it
    return *console;
}

// At most this many input events are held; the rest waits in the terminal.
constexpr size_t kMaxInputEvents = 256;

} // namespace posix
