// The POSIX console, an object that owns its state: the terminal, the
// screen-buffer model and its frames, the input events, the modes and code
// pages.  The opening of each call is in console-calls-posix.h.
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
#include <string>

namespace posix {

enum class PumpFor {
    Key,    // until there is an event
    Report, // until the awaited cursor position report has come
};

// The console: it owns its state, all of it under its lock but for what the
// comments name; the Windows functions (console-posix.cc,
// console-output-posix.cc) call it through the openings of
// console-calls-posix.h, which take the lock.  A member function that
// REQUIRES the lock and takes the ConsoleLock that holds it may release it
// meanwhile, as it says.
class Console {
public:
    Console() = default;
    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;

    ConsoleMutex& Lock() RETURN_CAPABILITY(lock_) { return lock_; }

    // ---- Lifetime (console-calls-posix.cc) ----------------------------------
    // Read without the lock: set under it once Start is done.
    bool Started() const { return started_.load(); }
    // First use: opens the terminal and catches the signals (once).
    void Start() REQUIRES(lock_);
    // The lock is released while the modes are taken.
    // Starts the console and gives the terminal our modes, for the screen or
    // for key input.
    void TakeTerminal() REQUIRES(lock_);
    // The lock is released meanwhile on first use, while the cursor position
    // report is awaited.
    // Sets up the screen on first use; false when there is no terminal to
    // draw on.
    bool EnsureScreen(ConsoleLock& held) REQUIRES(lock_);
    // Puts the terminal back as it was found and sends what is still
    // drawn; once the process is about to end, whichever way it ends.
    void Shutdown() EXCLUDES(lock_);
    // The signal side's notices (control-posix.h): after a continue, the
    // modes are taken again and the screen drawn anew; after a resize, the
    // screen is drawn for the new size.
    void Resumed() EXCLUDES(lock_);
    void Resized() EXCLUDES(lock_);

    // ---- Modes and code pages (console-calls-posix.cc) ----------------------
    // Read without the lock, on every write.
    DWORD InputMode() const { return inputMode_.load(); }
    DWORD OutputMode() const { return outputMode_.load(); }
    UINT OutputCodePage() const { return outputCP_.load(std::memory_order_acquire); }
    void SetInputMode(DWORD mode) EXCLUDES(lock_);
    void SetOutputMode(DWORD mode) { outputMode_.store(mode); }
    // A plain store, which the calls that read it under the lock or later
    // on this thread see: set twice by every console write of the program.
    void SetOutputCodePage(UINT codePage) { outputCP_.store(codePage, std::memory_order_release); }
    UINT InputCodePage() EXCLUDES(lock_);

    // ---- Input (console-calls-posix.cc) -------------------------------------
    // The lock is released while reading.
    // Reads what the terminal has sent, without waiting, until what is read
    // for has come, and decodes it into events.
    void Pump(ConsoleLock& held, PumpFor what) REQUIRES(lock_);
    // The lock is released while waiting.
    // Has what is still to be drawn drawn (ShowFrame) and waits until there
    // are input events (true) or the input has ended (false).  Keys held as
    // the start of an escape sequence become keys once the decoder gives
    // them up.
    bool WaitForEvents(ConsoleLock& held) REQUIRES(lock_);
    // The lock is released while waiting.
    // ReadFile's part: hands out up to count bytes of the line read (line
    // input, with echo as the modes say), waiting for it first.
    DWORD ReadLine(ConsoleLock& held, void* bytes, DWORD count) REQUIRES(lock_);
    // The lock is released while reading.
    // The events there are after reading what the terminal has sent; false
    // once the input has ended and its last event is taken.
    bool CountEvents(ConsoleLock& held, DWORD& count) REQUIRES(lock_);
    // The lock is released while waiting.
    // Waits for at least one event and takes up to length; false when the
    // input has ended.
    bool ReadEvents(ConsoleLock& held, INPUT_RECORD* events, DWORD length, DWORD& read)
        REQUIRES(lock_);
    // Waits up to timeoutMs for console input; true when there is some.
    // False at once when there is no console input to wait for (no console
    // in use, input ended).
    bool WaitInput(int timeoutMs) EXCLUDES(lock_);

    // ---- Output (console-text-posix.cc) -------------------------------------
    // Text written to the console (WriteFile, echo) at the cursor, as
    // processed output in the output code page.
    void PutText(const void* bytes, size_t count) REQUIRES(lock_);
    // The screen buffer, which the calls on it change under the lock; the
    // frames bring the terminal to it.
    ScreenModel& Model() REQUIRES(lock_) { return model_; }

    // ---- Frames (console-screen-posix.cc) -----------------------------------
    // The renderer for a terminal of columns x rows that shows the model as
    // it stands, and the frame thread.
    void StartFrames(bool cursorControl, int columns, int rows) REQUIRES(lock_);
    // After a call that may have changed the model: wakes the frame thread,
    // or draws at once when that is needed.
    void ScreenChanged(ConsoleLock& held) REQUIRES(lock_);
    // The lock is released while writing.
    // Draws what changed (the whole screen after a resize) and returns once
    // it is written.
    void DrawFrame(ConsoleLock& held) REQUIRES(lock_);
    // For the calls on console input: what changed is drawn at once, by the
    // frame thread where it runs, so that this thread never waits for the
    // terminal's output; without it, by DrawFrame.
    void ShowFrame(ConsoleLock& held) REQUIRES(lock_);
    // The process was suspended and the shell has used the terminal,
    // leaving its cursor on row cursorRow (-1: not known): the next frame
    // draws the screen anew, or goes on below the shell's lines
    // (VtRenderer::Continued).
    void RedrawScreen(int cursorRow = -1) REQUIRES(lock_);
    // The terminal was resized: the frame thread draws the screen for its
    // new size even when nothing else changes.
    void ScreenResized() REQUIRES(lock_);
    // The lock is released while writing.
    // The last frame, and the bytes that leave the terminal in its default
    // colours with the cursor shown; returns once they are written, or once
    // the terminal has taken nothing for kLastFrameStall.
    void FinishFrames(ConsoleLock& held) REQUIRES(lock_);
    // The frame thread: draws a frame whenever one is due, for ever.
    [[noreturn]] void RunFrames() EXCLUDES(lock_);

private:
    friend class InputCall;
    friend class ScreenCall;
    friend Console* QuickScreen(HANDLE output);
    friend void QuickScreenDone(Console& c);

    enum class Screen { None, Starting, Ready };

    bool AwaitCursorReport(ConsoleLock& held, uint64_t end, int& row, int& column) REQUIRES(lock_);
    // The lock is released while writing and waiting.
    // Asks the terminal where its cursor is and waits up to kReportWaitMs
    // for the answer; false when it got none, leaving row and column.
    bool AskCursorAt(ConsoleLock& held, int& row, int& column) REQUIRES(lock_);
    void AskCursor(ConsoleLock& held, COORD& cursor) REQUIRES(lock_);
    bool NextChar(ConsoleLock& held, char& ch) REQUIRES(lock_);
    void Echo(ConsoleLock& held, const std::string& s) REQUIRES(lock_);
    void TakeSignalsSeen() REQUIRES(lock_);

    ConsoleMutex lock_;
    std::atomic<bool> started_{false}; // set under the lock once Start is done
    bool shutDown_ GUARDED_BY(lock_) = false;
    // Its descriptors are fixed once the console has started; its modes are
    // the signal handlers' too, kept without a lock (terminal-posix.h).
    Terminal terminal_;
    // Starting: one thread awaits the cursor report.
    Screen screen_ GUARDED_BY(lock_) = Screen::None;
    // When the wait for the cursor position report asked for at set-up
    // ends (MonotonicMs); the end of the process waits no longer either.
    uint64_t cursorReportEnd_ GUARDED_BY(lock_) = 0;
    // A thread that has asked where the shell left the cursor after a
    // continue waits for the answer, which then draws the screen.  A
    // continue that comes meanwhile (the first one's thread held up until
    // it) asks no second time, whose answer would come after the first and
    // be read as keys.
    bool askingAfterContinue_ GUARDED_BY(lock_) = false;
    ConsoleCondition screenReady_;
    ScreenModel model_ GUARDED_BY(lock_);
    Frames frames_ GUARDED_BY(lock_);    // console-frames-posix.h
    InputQueue input_ GUARDED_BY(lock_); // console-input-posix.h
    std::atomic<DWORD> inputMode_{ENABLE_PROCESSED_INPUT | ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT};
    std::atomic<DWORD> outputMode_{ENABLE_PROCESSED_OUTPUT | ENABLE_WRAP_AT_EOL_OUTPUT};
    std::atomic<UINT> outputCP_{65001};
    UINT inputCP_ GUARDED_BY(lock_) = 65001;
    Utf8Decoder utf8_ GUARDED_BY(lock_); // WriteFile text in code page 65001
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
