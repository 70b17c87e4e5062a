#include "platform/console/console-calls-posix.h"

#include "platform/console/console-screen-posix.h"
#include "platform/console/control-posix.h"
#include "platform/system/clock-posix.h"
#include "platform/vt/render-plain-posix.h"

#include <algorithm>
#include <cstdlib>

namespace posix {
namespace {

constexpr uint64_t kReportWaitMs = 1000; // for the cursor position report

HandleObject* StandardConsole(DWORD id, HandleKind kind)
{
    return ConsoleHandle(GetStdHandle(id), kind);
}

// The lock is released while reading and waiting.
// Waits until end for the cursor position report asked for; true when it
// came.  Keys read meanwhile are kept as events.
bool AwaitCursorReport(Console& c, ConsoleLock& held, uint64_t end, int& row, int& column)
    REQUIRES(c.lock)
{
    for (;;) {
        Pump(c, held, PumpFor::Report);
        if (c.input.TakeCursorReport(row, column))
            return true;
        const uint64_t now = MonotonicMs();
        if (now >= end || c.input.Ended() || c.input.Count() >= kMaxInputEvents)
            return false;
        ConsoleUnlock unlocked(c.lock);
        c.terminal.WaitReadable(c.lock, int(end - now));
    }
}

// The lock is released while writing and waiting.
// Asks the terminal where its cursor is and waits up to kReportWaitMs for
// the answer.  Only where the answer reaches us: input and output one
// terminal, the process in its foreground with our modes taken, and nothing
// typed ahead that the answer would come behind (it may belong to the shell).
// Answers false when it got none, and leaves row and column.
bool AskCursorAt(Console& c, ConsoleLock& held, int& row, int& column) REQUIRES(c.lock)
{
    if (!c.terminal.MayAsk())
        return false;
    c.input.ExpectCursorReport();
    bool asked;
    {
        ConsoleUnlock unlocked(c.lock);
        asked = c.terminal.Write(c.lock, "\x1b[6n");
    }
    c.cursorReportEnd = MonotonicMs() + kReportWaitMs;
    return asked && AwaitCursorReport(c, held, c.cursorReportEnd, row, column);
}

void AskCursor(Console& c, ConsoleLock& held, COORD& cursor) REQUIRES(c.lock)
{
    int row, column;
    if (AskCursorAt(c, held, row, column))
        cursor = COORD{SHORT(std::min(column, c.model.Width() - 1)),
                       SHORT(std::min(row, c.model.Height() - 1))};
}

// A thread that has asked where the shell left the cursor after a continue
// and waits for the answer, which then draws the screen; read and written
// under the console lock.  A continue that comes meanwhile (the first one's
// thread held up until it) asks no second time, whose answer would come
// after the first and be read as keys.
bool askingAfterContinue = false;

// The console's side of the signals: the control thread's notices of a
// continue and of a resize, each on a thread of its own.
class Notices final : public ConsoleNotices {
public:
    // Under the lock, so that a shutdown under way cannot put the modes back
    // before they are taken again here.
    void Resumed() override
    {
        Console& c = TheConsole();
        ConsoleLock held(c.lock);
        if (c.shutDown || !RetakeTerminalModes())
            return;
        if (askingAfterContinue)
            return;
        // Where the shell has left the cursor tells whether its lines may
        // have scrolled the program's up.
        int row = -1, column;
        if (c.screen == Console::Screen::Ready && TerminalHasCursorControl()) {
            askingAfterContinue = true;
            if (!AskCursorAt(c, held, row, column))
                row = -1;
            askingAfterContinue = false;
        }
        if (!c.shutDown)
            RedrawScreen(c, row); // the shell has drawn meanwhile
    }

    void Resized() override
    {
        Console& c = TheConsole();
        ConsoleLock held(c.lock);
        if (!c.shutDown)
            ScreenResized(c);
    }
};

Notices notices;

} // namespace

// First of the program's objects with a constructor, so that none of theirs
// finds it unmade.
ConsoleObject theConsole __attribute__((init_priority(101)));

namespace {
char noQuickScreen; // its address is no handle
} // namespace

std::atomic<HANDLE> quickScreenHandle{&noQuickScreen};

void ForgetQuickScreen(HANDLE closing)
{
    quickScreenHandle.compare_exchange_strong(closing, &noQuickScreen, std::memory_order_relaxed);
}

void Pump(Console& c, ConsoleLock& held, PumpFor what)
{
    c.input.AwaitTurn(c.lock, held);
    auto wanted = [&]() REQUIRES(c.lock) {
        if (what == PumpFor::Report)
            return c.input.AwaitingCursorReport() && c.input.Count() < kMaxInputEvents;
        return c.input.Empty();
    };
    // One byte at a time: what is not read stays in the terminal for
    // whoever reads it next (the shell, once the program has ended), and a
    // paste of any size holds no more memory than one key.
    while (!c.input.Ended() && wanted()) {
        char byte;
        c.input.BeginRead();
        long n;
        {
            ConsoleUnlock unlocked(c.lock);
            // A process in the background of an orphaned process group can
            // never read the terminal: its input has ended.
            n = c.terminal.MayRead(c.lock) ? c.terminal.ReadAvailable(c.lock, &byte, 1) : -1;
        }
        c.input.EndRead(n);
        if (n <= 0)
            break;
        c.input.Feed(byte, MonotonicMs());
    }
    c.input.Settle(MonotonicMs());
}

BOOL Fail(DWORD error)
{
    SetLastError(error);
    return FALSE;
}

void Start(Console& c)
{
    if (c.started)
        return;
    HandleObject* in = StandardConsole(STD_INPUT_HANDLE, HandleKind::ConsoleInput);
    HandleObject* out = StandardConsole(STD_OUTPUT_HANDLE, HandleKind::ConsoleOutput);
    if (!out)
        out = StandardConsole(STD_ERROR_HANDLE, HandleKind::ConsoleOutput);
    c.terminal.Open(in ? in->fd : -1, out ? out->fd : -1);
    CatchControlSignals(notices); // before the modes are taken
    c.terminal.SetInterruptKey(c.inputMode & ENABLE_PROCESSED_INPUT);
    std::atexit(ConsoleShutdown);
    c.started = true;
}

void TakeTerminal(Console& c)
{
    Start(c);
    if (c.shutDown)
        return;
    // Waits in the background until the process is in the foreground.
    ConsoleUnlock unlocked(c.lock);
    c.terminal.TakeModes(c.lock);
}

bool EnsureScreen(Console& c, ConsoleLock& held)
{
    if (c.screen == Console::Screen::Ready)
        return true;
    TakeTerminal(c);
    if (c.terminal.OutFd() < 0)
        return false;
    while (c.screen == Console::Screen::Starting)
        c.screenReady.Wait(c.lock, held);
    if (c.screen == Console::Screen::Ready)
        return true;
    c.screen = Console::Screen::Starting;
    int columns, rows;
    c.terminal.Size(columns, rows);
    const bool cursorControl = TerminalHasCursorControl();
    c.model.Reset(columns, cursorControl ? rows : std::max(rows, PlainRenderer::kMinRows));
    COORD cursor{0, SHORT(c.model.Height() - 1)}; // when the terminal gives no report
    if (cursorControl && !c.shutDown)
        AskCursor(c, held, cursor);
    c.model.SetCursor(cursor);
    // From the cursor on the screen is the program's: what the shell draws
    // there while the program is stopped is drawn over on its resume.  What
    // stands before the cursor (the shell's earlier lines) is never drawn.
    c.model.ClaimFrom(cursor);
    c.model.ClearChanges();
    if (cursorControl)
        c.terminal.DrawsWithCursorControl();
    StartFrames(c, cursorControl, columns, rows);
    c.screen = Console::Screen::Ready;
    c.screenReady.NotifyAll();
    return true;
}

void ConsoleShutdown()
{
    Console& c = TheConsole();
    ConsoleLock held(c.lock);
    if (!c.started)
        return;
    if (!c.shutDown) {
        // A late answer to the cursor position query is read now, so that
        // it does not reach the shell: what has come, and what comes while
        // the wait begun at set-up lasts.  A terminal that never answers
        // has had its second at set-up, and gets no other.
        int row, column;
        if (c.input.AwaitingCursorReport() && !c.lock.HeldAgain() && c.terminal.MayAsk(false))
            AwaitCursorReport(c, held, c.cursorReportEnd, row, column);
        c.shutDown = true;
        if (c.screen == Console::Screen::Ready)
            FinishFrames(c, held);
    }
    // Also when another thread is still writing the last frame: this one
    // ends the process next.
    c.terminal.Restore();
}

bool WaitForEvents(Console& c, ConsoleLock& held)
{
    for (;;) {
        ShowFrame(c, held);
        Pump(c, held, PumpFor::Key);
        if (!c.input.Empty())
            return true;
        if (c.input.Ended())
            return false;
        const int wait = c.input.HeldWaitMs(MonotonicMs());
        ConsoleUnlock unlocked(c.lock);
        c.terminal.WaitReadable(c.lock, wait);
    }
}

// The call openings take the lock for their caller, which tells the analysis
// so (AssertHeld); they are not checked themselves.
InputCall::InputCall(HANDLE input, bool argumentsValid)
    : console_(TheConsole()), held_(console_.lock, std::defer_lock)
{
    if (!CheckCall(input, HandleKind::ConsoleInput, argumentsValid))
        return;
    held_.lock();
    TakeTerminal(console_);
    ready_ = true;
}

bool ScreenCall::OpenScreen()
{
    ConsoleLock held(console_.lock, std::adopt_lock);
    const bool ready = EnsureScreen(console_, held);
    held.Keep();
    if (!ready)
        Fail(ERROR_INVALID_HANDLE);
    return ready;
}

// The analysis cannot follow a scope that adopts the lock and keeps it.
void ShowCallChanges(Console& c) NO_THREAD_SAFETY_ANALYSIS
{
    ConsoleLock held(c.lock, std::adopt_lock);
    ScreenChanged(c, held);
    held.Keep();
}

} // namespace posix
