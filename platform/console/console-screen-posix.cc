#include "platform/console/console-screen-posix.h"

#include "platform/console/control-posix.h"

#include <cstdlib>
#include <cstring>

namespace posix {
namespace {

void* FrameThread(void*)
{
    Console& c = TheConsole();
    ConsoleLock held(c.lock);
    for (;;) {
        c.frames.AwaitDue(c.lock, held, c.shutDown);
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
    c.frames.Start(c.model, cursorControl, columns, rows, c.terminal.NewlineAddsReturn());
    // The frame thread takes no asynchronous signal: they stay with the
    // threads that act on them.  Faults are its own.
    if (StartThread(FrameThread, true))
        c.frames.SetThreadRuns();
}

void ScreenChanged(Console& c, ConsoleLock& held)
{
    if (!c.model.Changed() && !c.frames.Ringing())
        return;
    c.frames.Wake();
    // Without a frame thread every call draws its own frame.
    if (!c.frames.ThreadRuns() || c.frames.BehindTheModel())
        DrawFrame(c, held);
}

namespace {

// What a continue or a resize since the last frame asks of the next one.
void TakeSignalsSeen(Console& c) REQUIRES(c.lock)
{
    if (TakeContinued())
        RedrawScreen(c); // the shell has drawn meanwhile
    if (TakeResized()) {
        int columns, rows;
        c.terminal.Size(columns, rows);
        c.frames.Resize(columns, rows);
    }
}

} // namespace

void ShowFrame(Console& c, ConsoleLock& held)
{
    if (!c.frames.ThreadRuns()) {
        DrawFrame(c, held);
        return;
    }
    if (c.shutDown || c.screen != Console::Screen::Ready)
        return;
    TakeSignalsSeen(c);
    if (c.frames.Dirty() || c.model.Changed() || c.frames.Ringing())
        c.frames.WakeNow();
}

void DrawFrame(Console& c, ConsoleLock& held)
{
    if (c.shutDown || c.screen != Console::Screen::Ready)
        return;
    TakeSignalsSeen(c);
    do {
        if (c.frames.Dirty() || c.model.Changed())
            c.frames.Draw(c.model);
    } while (c.frames.Send(c.terminal, c.lock, held));
}

void RedrawScreen(Console& c, int cursorRow)
{
    if (c.screen != Console::Screen::Ready)
        return;
    // The modes may have changed meanwhile (stty in the shell).
    c.frames.Continued(c.terminal.NewlineAddsReturn(), cursorRow);
}

void ScreenResized(Console& c)
{
    if (c.screen == Console::Screen::Ready)
        c.frames.Wake();
}

void FinishFrames(Console& c, ConsoleLock& held)
{
    do
        c.frames.Finish(c.model);
    while (c.frames.SendLast(c.terminal, c.lock, held));
}

} // namespace posix
