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
        wake_.notify_one();
    }
    woken_ = threadRuns_ && !printsRows_;
}

void Frames::Forget(bool newlineAddsReturn)
{
    renderer_->Forget();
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
    lastFrame_ = Clock::now();
}

void Frames::Finish(ScreenModel& model)
{
    Draw(model);
    renderer_->Finish(out_);
}

bool Frames::Send(Terminal& terminal, ConsoleMutex& lock, ConsoleLock& held)
{
    bool stopped = false;
    // The other writer needs the lock to finish; a thread that holds it twice
    // (a fault inside a console call, on its way out) writes at once instead.
    while (writing_ && !lock.HeldAgain())
        written_.wait(held);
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
            stopped = terminal.StopForOutput();
            break;
        }
        std::string bytes;
        bytes.swap(out_);
        writing_ = true;
        lock.unlock();
        const bool ok = terminal.Write(bytes);
        lock.lock();
        writing_ = false;
        terminalGone_ = !ok;
        written_.notify_all();
    }
    if (terminalGone_)
        out_.clear();
    return stopped && !terminalGone_;
}

void Frames::AwaitDue(ConsoleLock& held, const bool& shutDown)
{
    for (;;) {
        wake_.wait(held, [&] { return dirty_ && !shutDown; });
        const Clock::time_point due = lastFrame_ + kFrameInterval;
        if (Clock::now() >= due)
            return;
        wake_.wait_until(held, due);
    }
}

} // namespace posix
