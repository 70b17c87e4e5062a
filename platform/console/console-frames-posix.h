// Frames: the renderer, which knows what has reached the terminal, and the
// bytes it has drawn that are not yet written.  A frame turns what changed
// in the screen model into bytes under the console lock; the lock is then
// released and the bytes are written.  When frames are drawn, and the
// thread that draws them, are in console-screen-posix.h.
//
// The console keeps one Frames, GUARDED_BY its lock: every member function
// runs under that lock, which the thread-safety analysis checks at each
// call.  Send releases it while writing; the waits release it meanwhile.
//
// A write that fails (a hung-up or closed terminal) ends the frames: later
// ones are dropped, and nothing waits for the terminal again.
#pragma once

#include "platform/console/console-lock-posix.h"
#include "platform/console/terminal-posix.h"
#include "platform/vt/console-model-posix.h"
#include "platform/vt/render-posix.h"

#include <chrono>
#include <memory>
#include <string>

namespace posix {

constexpr std::chrono::milliseconds kFrameInterval{10};
constexpr size_t kBacklogLimit = 64 * 1024;
constexpr std::chrono::milliseconds kLastFrameStall{500};

class Frames {
public:
    Frames() = default;
    Frames(const Frames&) = delete;
    Frames& operator=(const Frames&) = delete;

    // The renderer for a terminal of columns x rows that shows the model as
    // it stands: with cursor control, or one that prints every row as it
    // scrolls off (render-plain-posix.h).
    void Start(ScreenModel& model, bool cursorControl, int columns, int rows,
               bool newlineAddsReturn);
    // A thread of its own draws the frames; without it every call draws its own.
    void SetThreadRuns() { threadRuns_ = true; }
    bool ThreadRuns() const { return threadRuns_; }

    // BELs to send with the next frame.
    void Ring(int bells) { bells_ += bells; }
    bool Ringing() const { return bells_ > 0; }
    // Rows printed as they scroll off wait to be written beyond kBacklogLimit.
    bool BehindTheModel() const { return printsRows_ && renderer_->Backlog() > kBacklogLimit; }

    // Marks the screen as to be drawn and wakes the frame thread for it.
    void Wake();
    // The same, and the frame thread draws at once, without waiting for
    // kFrameInterval to pass since the last frame.
    void WakeNow();
    bool Dirty() const { return dirty_; }
    // The frame thread has been woken and will draw whatever changes now:
    // a change needs nothing more until the next frame.
    bool Woken() const { return woken_; }
    // The process was continued after a stop, and the shell has used the
    // terminal meanwhile and left its cursor on row cursorRow (-1: not
    // known): the next frame draws the screen anew where the renderer needs
    // to (ScreenRenderer::Continued), with newlines as the terminal now
    // takes them.
    void Continued(bool newlineAddsReturn, int cursorRow);
    // The terminal's new size: the next frame draws the screen for it.
    void Resize(int columns, int rows);

    // Draws what changed in the model, and the BELs.
    void Draw(ScreenModel& model);
    // The last frame, and the bytes that leave the terminal in its default
    // colours with the cursor shown.
    void Finish(ScreenModel& model);
    // The lock is released while writing.
    // Writes what is drawn, in order after any write under way; returns once
    // it is written, or at once when the terminal is gone.  In the
    // background with tostop nothing is written and the process stops; true
    // when the calling thread was stopped and has been continued, and the
    // screen is to be drawn anew for it now.
    bool Send(Terminal& terminal, ConsoleMutex& lock, ConsoleLock& held) REQUIRES(lock);
    // The lock is released while writing and waiting.
    // Sends the last frame as Send does, but gives up on a terminal that
    // takes nothing for kLastFrameStall, also while it waits for the write
    // under way: the process ends whatever the terminal does.
    bool SendLast(Terminal& terminal, ConsoleMutex& lock, ConsoleLock& held) REQUIRES(lock);

    // The lock is released while waiting.
    // For the frame thread: waits until something is to be drawn, while
    // shutDown (read under the lock) is false, and kFrameInterval has passed
    // since the last frame.
    void AwaitDue(ConsoleMutex& lock, ConsoleLock& held, const bool& shutDown) REQUIRES(lock);

private:
    using Clock = std::chrono::steady_clock;

    // Writes out_ with the lock released; stallMs as Terminal::Write takes it.
    bool WriteOut(Terminal& terminal, ConsoleMutex& lock, int stallMs) REQUIRES(lock);

    std::unique_ptr<ScreenRenderer> renderer_;
    bool printsRows_ = false;   // the renderer prints rows as they scroll off
    std::string out_;           // drawn, not yet written
    int bells_ = 0;             // BELs to send with the next frame
    bool dirty_ = false;        // something to draw since the last frame
    bool woken_ = false;        // dirty_, and the frame thread draws it (no rows printed)
    bool urgent_ = false;       // dirty_, to be drawn without waiting for the interval
    bool writing_ = false;      // a thread writes to the terminal, the lock released
    bool terminalGone_ = false; // a write failed: frames are dropped from then on
    bool threadRuns_ = false;   // the frame thread runs
    Clock::time_point lastFrame_;
    ConsoleCondition wake_;    // the frame thread waits for something to draw
    ConsoleCondition written_; // writers wait for the one before them
};

} // namespace posix
