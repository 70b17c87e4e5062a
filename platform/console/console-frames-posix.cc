#include "platform/console/console-frames-posix.h"

#include "platform/console/control-posix.h"
#include "platform/vt/render-plain-posix.h"

#include <cstdlib>
#include <cstring>

namespace posix {
namespace {

using Clock = std::chrono::steady_clock;

// The lock is released while writing.
// Writes what the frames have drawn, in order after any write under way;
// returns once it is written, or at once when the terminal is gone.
void Send(Console& c, ConsoleLock& held) REQUIRES(c.lock)
{
    FrameState& f = c.frames;
    // The other writer needs the lock to finish; a thread that holds it twice
    // (a fault inside a console call, on its way out) writes at once instead.
    while (f.writing && !c.lock.HeldAgain())
        f.written.wait(held);
    while (!f.out.empty() && !f.terminalGone) {
        if (!c.terminal.MayWrite()) {
            // In the background with tostop the terminal is the shell's:
            // nothing is drawn, the process stops as any program writing
            // there does, and the screen is drawn anew in the foreground.
            f.out.clear();
            f.renderer->Forget();
            c.terminal.StopForOutput();
            break;
        }
        std::string bytes;
        bytes.swap(f.out);
        f.writing = true;
        c.lock.unlock();
        const bool ok = c.terminal.Write(bytes);
        c.lock.lock();
        f.writing = false;
        f.terminalGone = !ok;
        f.written.notify_all();
    }
    if (f.terminalGone)
        f.out.clear();
}

void Draw(Console& c) REQUIRES(c.lock)
{
    FrameState& f = c.frames;
    f.renderer->Render(c.model, f.out);
    if (f.bells > 0)
        f.out += '\a';
    f.bells = 0;
    f.dirty = false;
    f.lastFrame = Clock::now();
}

// Marks the screen as to be drawn and wakes the frame thread for it.
void WakeFrames(Console& c) REQUIRES(c.lock)
{
    FrameState& f = c.frames;
    if (!f.dirty) {
        f.dirty = true;
        f.wake.notify_one();
    }
}

void* FrameThread(void*)
{
    Console& c = TheConsole();
    ConsoleLock held(c.lock);
    FrameState& f = c.frames;
    for (;;) {
        // The wait calls it with the lock held.
        f.wake.wait(held, [&]() REQUIRES(c.lock) { return f.dirty && !c.shutDown; });
        const Clock::time_point due = f.lastFrame + kFrameInterval;
        if (Clock::now() < due) {
            f.wake.wait_until(held, due);
            continue;
        }
        DrawFrame(c, held);
    }
}

} // namespace

bool TerminalHasCursorControl()
{
    const char* term = std::getenv("TERM");
    return term && *term && std::strcmp(term, "dumb") != 0;
}

void StartFrames(Console& c, bool cursorControl, int columns, int rows)
{
    FrameState& f = c.frames;
    if (cursorControl)
        f.renderer = std::make_unique<VtRenderer>();
    else
        f.renderer = std::make_unique<PlainRenderer>();
    f.printsRows = !cursorControl;
    f.renderer->Reset(c.model, columns, rows);
    f.renderer->SetNewlineAddsReturn(c.terminal.NewlineAddsReturn());
    // The frame thread takes no asynchronous signal: they stay with the
    // threads that act on them.  Faults are its own.
    f.frameThread = StartThread(FrameThread, true);
}

void ScreenChanged(Console& c, ConsoleLock& held)
{
    FrameState& f = c.frames;
    if (!c.model.Changed() && f.bells == 0)
        return;
    WakeFrames(c);
    // Without a frame thread every call draws its own frame.
    if (!f.frameThread || (f.printsRows && f.renderer->Backlog() > kBacklogLimit))
        DrawFrame(c, held);
}

void DrawFrame(Console& c, ConsoleLock& held)
{
    if (c.shutDown || c.screen != Console::Screen::Ready)
        return;
    FrameState& f = c.frames;
    if (TakeContinued())
        RedrawScreen(c); // the shell has drawn meanwhile
    if (TakeResized()) {
        int columns, rows;
        c.terminal.Size(columns, rows);
        f.renderer->Resize(columns, rows);
        f.dirty = true;
    }
    if (f.dirty || c.model.Changed())
        Draw(c);
    Send(c, held);
}

void RedrawScreen(Console& c)
{
    if (c.screen != Console::Screen::Ready)
        return;
    c.frames.renderer->Forget();
    // The modes may have changed meanwhile (stty in the shell).
    c.frames.renderer->SetNewlineAddsReturn(c.terminal.NewlineAddsReturn());
    WakeFrames(c);
}

void ScreenResized(Console& c)
{
    if (c.screen == Console::Screen::Ready)
        WakeFrames(c);
}

void FinishFrames(Console& c, ConsoleLock& held)
{
    FrameState& f = c.frames;
    Draw(c);
    f.renderer->Finish(f.out);
    Send(c, held);
}

} // namespace posix
