#include "platform/console/console-frames-posix.h"

#include "platform/vt/render-plain-posix.h"

namespace posix {

void Frames::Start(ScreenModel& model, bool cursorControl, int columns, int rows,
                   bool newlineAddsReturn)
{
    if (cursorControl)
        renderer_ = std::make_unique<VtRenderer>();
    else
        renderer_ = std::make_unique<PlainRenderer>();
    printsRows_ = !cursorControl;
    renderer_->Reset(model, columns, rows);
    renderer_->SetNewlineAddsReturn(newlineAddsReturn);
}

void Frames::Wake()
{
    if (!dirty_) {
        dirty_ = true;
        wake_.NotifyOne();
    }
    woken_ = threadRuns_ && !printsRows_;
}

void Frames::WakeNow()
{
    Wake();
    urgent_ = true;
    wake_.NotifyOne(); // also when it waits for the interval
}

void Frames::Continued(bool newlineAddsReturn, int cursorRow)
{
    renderer_->Continued(cursorRow);
    renderer_->SetNewlineAddsReturn(newlineAddsReturn);
    Wake();
}

void Frames::Resize(int columns, int rows)
{
    renderer_->Resize(columns, rows);
    dirty_ = true;
}

void Frames::Draw(ScreenModel& model)
{
    renderer_->Render(model, out_);
    if (bells_ > 0)
        out_ += '\a';
    bells_ = 0;
    dirty_ = false;
    woken_ = false;
    urgent_ = false;
    lastFrame_ = Clock::now();
}

void Frames::Finish(ScreenModel& model)
{
    Draw(model);
    renderer_->Finish(out_);
}

bool Frames::Send(Terminal& terminal, ConsoleMutex& lock, ConsoleLock& held)
{
    // The other writer needs the lock to finish; a thread that holds it twice
    // (a fault inside a console call, on its way out) writes at once instead.
    while (writing_ && !lock.HeldAgain())
        written_.Wait(lock, held);
    return WriteOut(terminal, lock, -1);
}

bool Frames::SendLast(Terminal& terminal, ConsoleMutex& lock, ConsoleLock& held)
{
    // The write under way goes on while the terminal takes its bytes.
    uint64_t seen = terminal.Written();
    Clock::time_point lastProgress = Clock::now();
    while (writing_ && !lock.HeldAgain()) {
        written_.WaitUntil(lock, held, lastProgress + kLastFrameStall);
        if (terminal.Written() != seen) {
            seen = terminal.Written();
            lastProgress = Clock::now();
        } else if (writing_ && Clock::now() >= lastProgress + kLastFrameStall) {
            terminalGone_ = true; // it reads nothing: the last frame is dropped
            out_.clear();
            return false;
        }
    }
    return WriteOut(terminal, lock, int(kLastFrameStall.count()));
}

bool Frames::WriteOut(Terminal& terminal, ConsoleMutex& lock, int stallMs)
{
    bool stopped = false;
    while (!out_.empty() && !terminalGone_) {
        if (!terminal.MayWrite()) {
            // In the background with tostop the terminal is the shell's:
            // nothing is drawn, the process stops as any program writing
            // there does, and the screen is drawn anew once it may write:
            // by the caller, when it was stopped itself, else by the next
            // frame.
            out_.clear();
            renderer_->Forget();
            dirty_ = true;
            ConsoleUnlock unlocked(lock);
            stopped = terminal.StopForOutput(lock);
            break;
        }
        std::string bytes;
        bytes.swap(out_);
        writing_ = true;
        bool ok;
        {
            ConsoleUnlock unlocked(lock);
            ok = terminal.Write(lock, bytes, stallMs);
        }
        writing_ = false;
        terminalGone_ = !ok;
        written_.NotifyAll();
    }
    if (terminalGone_)
        out_.clear();
    return stopped && !terminalGone_;
}

void Frames::AwaitDue(ConsoleMutex& lock, ConsoleLock& held, const bool& shutDown)
{
    for (;;) {
        while (!dirty_ || shutDown)
            wake_.Wait(lock, held);
        const Clock::time_point due = lastFrame_ + kFrameInterval;
        if (urgent_ || Clock::now() >= due)
            return;
        wake_.WaitUntil(lock, held, due);
    }
}

} // namespace posix
