#include "platform/console/console-screen-posix.h"

#include "platform/console/control-posix.h"

#include <cstdlib>
#include <cstring>

namespace posix {
namespace {

void* FrameThread(void*)
{
    TheConsole().RunFrames();
}

} // namespace

bool TerminalHasCursorControl()
{
    const char* term = std::getenv("TERM");
    return term && *term && std::strcmp(term, "dumb") != 0;
}

void Console::RunFrames()
{
    ConsoleLock held(lock_);
    for (;;) {
        frames_.AwaitDue(lock_, held, shutDown_);
        DrawFrame(held);
    }
}

void Console::StartFrames(bool cursorControl, int columns, int rows)
{
    frames_.Start(model_, cursorControl, columns, rows, terminal_.NewlineAddsReturn());
    // The frame thread takes no asynchronous signal: they stay with the
    // threads that act on them.  Faults are its own.
    if (StartThread(FrameThread, true))
        frames_.SetThreadRuns();
}

void Console::ScreenChanged(ConsoleLock& held)
{
    if (!model_.Changed() && !frames_.Ringing())
        return;
    frames_.Wake();
    // Without a frame thread every call draws its own frame.
    if (!frames_.ThreadRuns() || frames_.BehindTheModel())
        DrawFrame(held);
}

// What a continue or a resize since the last frame asks of the next one.
void Console::TakeSignalsSeen()
{
    if (TakeContinued())
        RedrawScreen(); // the shell has drawn meanwhile
    if (TakeResized()) {
        int columns, rows;
        terminal_.Size(columns, rows);
        frames_.Resize(columns, rows);
    }
}

void Console::ShowFrame(ConsoleLock& held)
{
    if (!frames_.ThreadRuns()) {
        DrawFrame(held);
        return;
    }
    if (shutDown_ || screen_ != Screen::Ready)
        return;
    TakeSignalsSeen();
    if (frames_.Dirty() || model_.Changed() || frames_.Ringing())
        frames_.WakeNow();
}

void Console::DrawFrame(ConsoleLock& held)
{
    if (shutDown_ || screen_ != Screen::Ready)
        return;
    TakeSignalsSeen();
    do {
        if (frames_.Dirty() || model_.Changed())
            frames_.Draw(model_);
    } while (frames_.Send(terminal_, lock_, held));
}

void Console::RedrawScreen(int cursorRow)
{
    if (screen_ != Screen::Ready)
        return;
    // The modes may have changed meanwhile (stty in the shell).
    frames_.Continued(terminal_.NewlineAddsReturn(), cursorRow);
}

void Console::ScreenResized()
{
    if (screen_ == Screen::Ready)
        frames_.Wake();
}

void Console::FinishFrames(ConsoleLock& held)
{
    do
        frames_.Finish(model_);
    while (frames_.SendLast(terminal_, lock_, held));
}

} // namespace posix
