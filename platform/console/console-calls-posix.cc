#include "platform/console/console-calls-posix.h"

#include "platform/console/console-screen-posix.h"
#include "platform/console/control-posix.h"
#include "platform/system/clock-posix.h"
#include "platform/vt/render-plain-posix.h"

#include <algorithm>
#include <cstdlib>
#include <string>

namespace posix {
namespace {

constexpr uint64_t kReportWaitMs = 1000; // for the cursor position report

HandleObject* StandardConsole(DWORD id, HandleKind kind)
{
    return ConsoleHandle(GetStdHandle(id), kind);
}

} // namespace

// The lock is released while reading and waiting.
// Waits until end for the cursor position report asked for; true when it
// came.  Keys read meanwhile are kept as events.
bool Console::AwaitCursorReport(ConsoleLock& held, uint64_t end, int& row, int& column)
{
    for (;;) {
        Pump(held, PumpFor::Report);
        if (input_.TakeCursorReport(row, column))
            return true;
        const uint64_t now = MonotonicMs();
        if (now >= end || input_.Ended() || input_.Count() >= kMaxInputEvents)
            return false;
        ConsoleUnlock unlocked(lock_);
        terminal_.WaitReadable(lock_, int(end - now));
    }
}

// The lock is released while writing and waiting.
// Asks the terminal where its cursor is and waits up to kReportWaitMs for
// the answer.  Only where the answer reaches us: input and output one
// terminal, the process in its foreground with our modes taken, and nothing
// typed ahead that the answer would come behind (it may belong to the shell).
// Answers false when it got none, and leaves row and column.
bool Console::AskCursorAt(ConsoleLock& held, int& row, int& column)
{
    if (!terminal_.MayAsk())
        return false;
    input_.ExpectCursorReport();
    bool asked;
    {
        ConsoleUnlock unlocked(lock_);
        asked = terminal_.Write(lock_, "\x1b[6n");
    }
    cursorReportEnd_ = MonotonicMs() + kReportWaitMs;
    return asked && AwaitCursorReport(held, cursorReportEnd_, row, column);
}

void Console::AskCursor(ConsoleLock& held, COORD& cursor)
{
    int row, column;
    if (AskCursorAt(held, row, column))
        cursor = COORD{SHORT(std::min(column, model_.Width() - 1)),
                       SHORT(std::min(row, model_.Height() - 1))};
}

// Under the lock, so that a shutdown under way cannot put the modes back
// before they are taken again here.
void Console::Resumed()
{
    ConsoleLock held(lock_);
    if (shutDown_ || !RetakeTerminalModes())
        return;
    if (askingAfterContinue_)
        return;
    // Where the shell has left the cursor tells whether its lines may have
    // scrolled the program's up.
    int row = -1, column;
    if (screen_ == Screen::Ready && TerminalHasCursorControl()) {
        askingAfterContinue_ = true;
        if (!AskCursorAt(held, row, column))
            row = -1;
        askingAfterContinue_ = false;
    }
    if (!shutDown_)
        RedrawScreen(row); // the shell has drawn meanwhile
}

void Console::Resized()
{
    ConsoleLock held(lock_);
    if (!shutDown_)
        ScreenResized();
}

namespace {

// The console's side of the signals: the control thread's notices of a
// continue and of a resize, each on a thread of its own.
class Notices final : public ConsoleNotices {
public:
    void Resumed() override { TheConsole().Resumed(); }
    void Resized() override { TheConsole().Resized(); }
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

void Console::Pump(ConsoleLock& held, PumpFor what)
{
    input_.AwaitTurn(lock_, held);
    auto wanted = [&]() REQUIRES(lock_) {
        if (what == PumpFor::Report)
            return input_.AwaitingCursorReport() && input_.Count() < kMaxInputEvents;
        return input_.Empty();
    };
    // One byte at a time: what is not read stays in the terminal for
    // whoever reads it next (the shell, once the program has ended), and a
    // paste of any size holds no more memory than one key.
    while (!input_.Ended() && wanted()) {
        char byte;
        input_.BeginRead();
        long n;
        {
            ConsoleUnlock unlocked(lock_);
            // A process in the background of an orphaned process group can
            // never read the terminal: its input has ended.
            n = terminal_.MayRead(lock_) ? terminal_.ReadAvailable(lock_, &byte, 1) : -1;
        }
        input_.EndRead(n);
        if (n <= 0)
            break;
        input_.Feed(byte, MonotonicMs());
    }
    input_.Settle(MonotonicMs());
}

BOOL Fail(DWORD error)
{
    SetLastError(error);
    return FALSE;
}

void Console::Start()
{
    if (started_)
        return;
    HandleObject* in = StandardConsole(STD_INPUT_HANDLE, HandleKind::ConsoleInput);
    HandleObject* out = StandardConsole(STD_OUTPUT_HANDLE, HandleKind::ConsoleOutput);
    if (!out)
        out = StandardConsole(STD_ERROR_HANDLE, HandleKind::ConsoleOutput);
    terminal_.Open(in ? in->fd : -1, out ? out->fd : -1);
    CatchControlSignals(notices); // before the modes are taken
    terminal_.SetInterruptKey(inputMode_ & ENABLE_PROCESSED_INPUT);
    std::atexit(ConsoleShutdown);
    started_ = true;
}

void Console::TakeTerminal()
{
    Start();
    if (shutDown_)
        return;
    // Waits in the background until the process is in the foreground.
    ConsoleUnlock unlocked(lock_);
    terminal_.TakeModes(lock_);
}

bool Console::EnsureScreen(ConsoleLock& held)
{
    if (screen_ == Screen::Ready)
        return true;
    TakeTerminal();
    if (terminal_.OutFd() < 0)
        return false;
    while (screen_ == Screen::Starting)
        screenReady_.Wait(lock_, held);
    if (screen_ == Screen::Ready)
        return true;
    screen_ = Screen::Starting;
    int columns, rows;
    terminal_.Size(columns, rows);
    const bool cursorControl = TerminalHasCursorControl();
    model_.Reset(columns, cursorControl ? rows : std::max(rows, PlainRenderer::kMinRows));
    COORD cursor{0, SHORT(model_.Height() - 1)}; // when the terminal gives no report
    if (cursorControl && !shutDown_)
        AskCursor(held, cursor);
    model_.SetCursor(cursor);
    // From the cursor on the screen is the program's: what the shell draws
    // there while the program is stopped is drawn over on its resume.  What
    // stands before the cursor (the shell's earlier lines) is never drawn.
    model_.ClaimFrom(cursor);
    model_.ClearChanges();
    if (cursorControl)
        terminal_.DrawsWithCursorControl();
    StartFrames(cursorControl, columns, rows);
    screen_ = Screen::Ready;
    screenReady_.NotifyAll();
    return true;
}

void ConsoleShutdown()
{
    TheConsole().Shutdown();
}

void Console::Shutdown()
{
    ConsoleLock held(lock_);
    if (!started_)
        return;
    if (!shutDown_) {
        // A late answer to the cursor position query is read now, so that
        // it does not reach the shell: what has come, and what comes while
        // the wait begun at set-up lasts.  A terminal that never answers
        // has had its second at set-up, and gets no other.
        int row, column;
        if (input_.AwaitingCursorReport() && !lock_.HeldAgain() && terminal_.MayAsk(false))
            AwaitCursorReport(held, cursorReportEnd_, row, column);
        shutDown_ = true;
        if (screen_ == Screen::Ready)
            FinishFrames(held);
    }
    // Also when another thread is still writing the last frame: this one
    // ends the process next.
    terminal_.Restore();
}

bool Console::WaitForEvents(ConsoleLock& held)
{
    for (;;) {
        ShowFrame(held);
        Pump(held, PumpFor::Key);
        if (!input_.Empty())
            return true;
        if (input_.Ended())
            return false;
        const int wait = input_.HeldWaitMs(MonotonicMs());
        ConsoleUnlock unlocked(lock_);
        terminal_.WaitReadable(lock_, wait);
    }
}

// The lock is released while waiting.
// Waits for and takes one key-down character for line input; false at the
// end of input.
bool Console::NextChar(ConsoleLock& held, char& ch)
{
    while (WaitForEvents(held)) {
        INPUT_RECORD r;
        while (input_.Take(r)) {
            const KEY_EVENT_RECORD& key = r.Event.KeyEvent;
            if (r.EventType == KEY_EVENT && key.bKeyDown && key.uChar.AsciiChar) {
                ch = key.uChar.AsciiChar;
                return true;
            }
        }
    }
    return false;
}

void Console::Echo(ConsoleLock& held, const std::string& s)
{
    if (!(inputMode_ & ENABLE_ECHO_INPUT) || !EnsureScreen(held))
        return;
    PutText(s.data(), s.size());
    ScreenChanged(held);
}

DWORD Console::ReadLine(ConsoleLock& held, void* bytes, DWORD count)
{
    if (input_.LineEmpty()) {
        if (inputMode_ & ENABLE_LINE_INPUT) {
            // Line input: Backspace takes back a character, Enter ends the
            // line, which is handed out with CR LF.
            std::string line;
            char ch;
            while (NextChar(held, ch)) {
                if (ch == '\r') {
                    Echo(held, "\r\n");
                    line += "\r\n";
                    break;
                }
                if (ch == '\b') {
                    if (!line.empty()) {
                        line.pop_back();
                        Echo(held, "\b \b");
                    }
                    continue;
                }
                line += ch;
                Echo(held, std::string(1, ch));
            }
            input_.SetLine(std::move(line));
        } else {
            char ch;
            if (NextChar(held, ch)) {
                input_.SetLine(std::string(1, ch));
                Echo(held, std::string(1, ch));
            }
        }
        ShowFrame(held);
    }
    return input_.TakeLine(bytes, count);
}

bool Console::CountEvents(ConsoleLock& held, DWORD& count)
{
    ShowFrame(held);
    Pump(held, PumpFor::Key);
    if (input_.Empty() && input_.Ended())
        return false;
    count = DWORD(input_.Count());
    return true;
}

bool Console::ReadEvents(ConsoleLock& held, INPUT_RECORD* events, DWORD length, DWORD& read)
{
    if (!WaitForEvents(held))
        return false;
    read = 0;
    while (read < length && input_.Take(events[read]))
        ++read;
    return true;
}

bool Console::WaitInput(int timeoutMs)
{
    {
        ConsoleLock held(lock_);
        if (!started_ || shutDown_ || input_.Ended() || terminal_.ReadFd() < 0)
            return false;
        if (input_.Ready())
            return true;
    }
    // The descriptor is fixed once the console has started.
    return terminal_.WaitReadable(lock_, timeoutMs);
}

void Console::SetInputMode(DWORD mode)
{
    ConsoleLock held(lock_);
    inputMode_ = mode;
    if (!shutDown_) {
        ConsoleUnlock unlocked(lock_);
        terminal_.SetConsoleModes(lock_, mode & ENABLE_PROCESSED_INPUT);
    }
}

UINT Console::InputCodePage()
{
    ConsoleLock held(lock_);
    return inputCP_;
}

// The call openings take the lock for their caller, which tells the analysis
// so (AssertHeld); they are not checked themselves.
InputCall::InputCall(HANDLE input, bool argumentsValid)
    : console_(TheConsole()), held_(console_.lock_, std::defer_lock)
{
    if (!CheckCall(input, HandleKind::ConsoleInput, argumentsValid))
        return;
    held_.lock();
    console_.TakeTerminal();
    ready_ = true;
}

bool ScreenCall::OpenScreen()
{
    ConsoleLock held(console_.lock_, std::adopt_lock);
    const bool ready = console_.EnsureScreen(held);
    held.Keep();
    if (!ready)
        Fail(ERROR_INVALID_HANDLE);
    return ready;
}

// The analysis cannot follow a scope that adopts the lock and keeps it.
void ShowCallChanges(Console& c) NO_THREAD_SAFETY_ANALYSIS
{
    ConsoleLock held(c.Lock(), std::adopt_lock);
    c.ScreenChanged(held);
    held.Keep();
}

} // namespace posix
