// Signals on POSIX: the console control events, the signals that end the
// process, and job control.
//
// Control events: SIGINT is CTRL_C_EVENT (Ctrl+C raises it only while
// processed input is on; otherwise Ctrl+C is read as a key with character
// 3), SIGQUIT (Ctrl+\) is CTRL_BREAK_EVENT, SIGHUP is CTRL_CLOSE_EVENT.  The
// handler routines run on a thread of their own, the last registered first.
// When none takes the event, or the event is CTRL_CLOSE_EVENT, the process
// ends of the signal, as it would without a handler.
//
// A SIGINT that the terminal raised while processed input is off is no
// event: the terminal was not in our modes yet (standard output is not the
// terminal, and the key wait has not begun), so Ctrl+C was typed as a key,
// and it is queued as one.
//
// Every other signal whose default action ends the process (SIGTERM,
// SIGUSR1, SIGALRM, SIGXFSZ, SIGPIPE outside our own writes, the real-time
// signals, ...) ends it at once, in the handler: the terminal's modes put
// back, then the signal's default action, so that the parent sees the
// signal.  The processor faults belong to the fault handler (exceptions.h);
// where none is installed they are handled here too.  These handlers, and
// those of job control, are installed when the console is first used; until
// then no terminal is in our modes and the default actions do the same.
//
// Job control: SIGTSTP, SIGTTIN and SIGTTOU put the terminal's modes back
// before the process stops; on SIGCONT the modes are taken again and the
// screen is drawn anew (ConsoleNotices::Resumed), also after a plain SIGSTOP.
//
// Where the control pipe or thread cannot be made (too few descriptors, no
// memory or process left for a thread), the handlers act on their own: the
// control events end the process as events that no routine takes (Ctrl+C as
// a key is still queued), and SIGCONT takes the modes again in the handler
// and leaves the redraw to the next frame.
//
// Nothing on these paths takes a lock that a thread writing to the terminal
// may hold: a write blocked on a terminal that reads nothing never keeps the
// process from ending.  A signal ignored when the console starts stays
// ignored, and one with a handler of someone else's keeps it.
#include "platform/console/control-posix.h"

#include "platform/api/compiler.h"
#include "platform/api/mutex-posix.h"
#include "platform/console/console-input-posix.h"
#include "platform/console/terminal-posix.h"
#include "platform/system/seh-posix.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <vector>

namespace posix {
namespace {

constexpr int kControlSignals[] = {SIGINT, SIGQUIT, SIGHUP};
constexpr int kStopSignals[] = {SIGTSTP, SIGTTIN, SIGTTOU};
constexpr int kEndingSignals[] = {SIGABRT, SIGUSR1, SIGUSR2,   SIGPIPE, SIGALRM, SIGTERM, SIGSTKFLT,
                                  SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGSYS};

// The handlers write two bytes per signal to the control thread: the
// signal's number and its flags.
int controlPipe[2] = {-1, -1};
enum : unsigned char {
    kFromTerminal = 1, // the terminal raised it (a key)
    kAwaitsAnswer = 2, // the interrupted thread waits for the answer
};
// The control thread answers an event that the interrupted thread waits for
// with one byte, once the handler routines have taken it; an event that
// ends the process gets no answer, so that thread does no more work.
int answerPipe[2] = {-1, -1};
// False when the pipe or the control thread could not be made (few
// descriptors, no threads): the handlers then do what they can themselves.
std::atomic<bool> controlThread{false};
std::atomic<bool> resized{false};
std::atomic<bool> continuedUnseen{false}; // continued without a control thread
std::atomic<bool> endingProcess{false};

Mutex handlersLock;
std::vector<PHANDLER_ROUTINE> handlers GUARDED_BY(handlersLock);
std::atomic<bool> ignoreCtrlC{false}; // read by the handlers

// True when the message reached the control thread's pipe.
bool Notify(int sig, unsigned char flags)
{
    int saved = errno;
    unsigned char message[2] = {static_cast<unsigned char>(sig), flags};
    const bool sent = ::write(controlPipe[1], message, sizeof message) == 2;
    errno = saved;
    return sent;
}

// The calling thread waits for the control thread's answer to its event; the
// process ends meanwhile if no routine takes it.
void AwaitAnswer()
{
    int saved = errno;
    unsigned char byte;
    while (::read(answerPipe[0], &byte, 1) < 0 && errno == EINTR) {}
    errno = saved;
}

extern "C" SIGNAL_HANDLER void OnControlSignal(int sig, siginfo_t* info, void*)
{
    const bool fromTerminal = info->si_code == SI_KERNEL;
    if (controlThread.load()) {
        // Ctrl+C typed as a key is only queued; any other event may end the
        // process, and the interrupted thread goes on only once a routine
        // has taken it.
        const bool key = sig == SIGINT && fromTerminal && !TerminalInterruptKey();
        const bool awaits = !key && answerPipe[0] >= 0;
        const unsigned char flags =
            (fromTerminal ? kFromTerminal : 0) | (awaits ? kAwaitsAnswer : 0);
        if (Notify(sig, flags) && awaits)
            AwaitAnswer();
        return;
    }
    // No control thread to run the handler routines: Ctrl+C typed as a key
    // is queued (lock-free), an ignored Ctrl+C stays ignored, and every
    // other event ends the process as one that no routine takes.
    if (sig == SIGINT && fromTerminal && !TerminalInterruptKey()) {
        InputQueue::QueueCtrlC();
        return;
    }
    if (sig == SIGINT && ignoreCtrlC.load())
        return;
    DieOfSignal(sig);
}

extern "C" SIGNAL_HANDLER void OnEndingSignal(int sig)
{
    DieOfSignal(sig);
}

extern "C" void OnStopSignal(int sig);

struct sigaction Action(void (*handler)(int))
{
    struct sigaction sa {};
    sa.sa_handler = handler;
    sigfillset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    return sa;
}

void Install(int sig, void (*handler)(int))
{
    const struct sigaction sa = Action(handler);
    ::sigaction(sig, &sa, nullptr);
}

// Holds every signal back for its lifetime: while actions are changed, so
// that none arrives while a replaced action is missing.
class SignalsHeldBack {
public:
    SignalsHeldBack()
    {
        sigset_t all;
        sigfillset(&all);
        pthread_sigmask(SIG_BLOCK, &all, &old_);
    }
    ~SignalsHeldBack() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }
    SignalsHeldBack(const SignalsHeldBack&) = delete;
    SignalsHeldBack& operator=(const SignalsHeldBack&) = delete;

private:
    sigset_t old_;
};

// Gives sig the action, unless it has another than its default action
// (ignored, or a handler of someone else's), which then stays.  One call in
// the common case: setting the action answers the one it replaces, which is
// put back where it was not the default.  Call it with the signals held back.
void TakeWhereDefault(int sig, const struct sigaction& action)
{
    struct sigaction previous {};
    if (::sigaction(sig, &action, &previous) != 0)
        return;
    if ((previous.sa_flags & SA_SIGINFO) || previous.sa_handler != SIG_DFL)
        ::sigaction(sig, &previous, nullptr);
}

sigset_t SignalSet(int sig)
{
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, sig);
    return one;
}

// Gives sig its default action and raises it.  Called from a handler that
// blocks sig: the action (an end, a stop) happens here, once sig is
// unblocked; it stays unblocked.
void RaiseAsDefault(int sig)
{
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    ::sigaction(sig, &dfl, nullptr);
    ::raise(sig);
    const sigset_t one = SignalSet(sig);
    pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
}

// Stops the process as the signal's default action does; returns once it
// is continued, true, or at once where the stop is discarded (a process
// group without a parent in the session, such as a program run as the
// terminal's first process), false.  Called from the signal's handler: the
// SIGCONT that continues the process waits until the handler returns.
bool StopAsDefault(int sig)
{
    RaiseAsDefault(sig);
    const sigset_t one = SignalSet(sig);
    pthread_sigmask(SIG_BLOCK, &one, nullptr);
    Install(sig, OnStopSignal);
    sigset_t pending;
    sigpending(&pending);
    return sigismember(&pending, SIGCONT) == 1;
}

extern "C" SIGNAL_HANDLER void OnStopSignal(int sig)
{
    int saved = errno;
    bool putBack = PutBackTerminalModes();
    if (putBack)
        ResetTerminalQuietly();
    if (!StopAsDefault(sig) && putBack)
        RetakeTerminalModes(); // not stopped after all: the modes stay ours
    errno = saved;
}

extern "C" SIGNAL_HANDLER void OnContinue(int)
{
    NoteContinued();
    if (controlThread.load()) {
        Notify(SIGCONT, 0);
        return;
    }
    // The modes are taken again here; the screen is drawn anew with the
    // next frame.
    int saved = errno;
    if (RetakeTerminalModes())
        continuedUnseen.store(true);
    errno = saved;
}

extern "C" SIGNAL_HANDLER void OnResize(int)
{
    resized.store(true);
    Notify(SIGWINCH, 0);
}

// Runs the handler routines for the event of sig; returns when the process
// goes on.  The routines run with the list's lock held: the thread the event
// interrupted may be waiting for the answer meanwhile, and copying the list
// could wait for an allocator lock that thread holds.  SetConsoleCtrlHandler
// holds the signals back while it holds the lock.
void Dispatch(int sig, bool fromTerminal)
{
    if (sig == SIGINT && fromTerminal && !TerminalInterruptKey()) {
        InputQueue::QueueCtrlC();
        return;
    }
    DWORD event = sig == SIGINT    ? CTRL_C_EVENT
                  : sig == SIGQUIT ? CTRL_BREAK_EVENT
                                   : CTRL_CLOSE_EVENT;
    bool handled = false;
    {
        MutexLock guard(handlersLock);
        if (event == CTRL_C_EVENT && ignoreCtrlC.load())
            return;
        for (auto it = handlers.rbegin(); it != handlers.rend() && !handled; ++it)
            handled = (*it)(event) != FALSE;
    }
    if (handled && event != CTRL_CLOSE_EVENT)
        return;
    DieOfSignal(sig);
}

// The event's thread goes on.
void Answer()
{
    const unsigned char byte = 0;
    ssize_t ignored = ::write(answerPipe[1], &byte, 1);
    (void)ignored;
}

std::atomic<ConsoleNotices*> consoleNotices{nullptr}; // set before the signals are caught

void* Resume(void*)
{
    consoleNotices.load()->Resumed();
    return nullptr;
}

void* Resize(void*)
{
    consoleNotices.load()->Resized();
    return nullptr;
}

// The control thread: runs the control events' handler routines and, after
// a continue or a resize, the console's redraw on a thread of its own, since
// that waits for the console.
void* ControlThread(void*)
{
    for (;;) {
        unsigned char messages[64];
        ssize_t n = ::read(controlPipe[0], messages, sizeof messages);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return nullptr;
        bool continued = false;
        bool resizedNow = false;
        for (ssize_t i = 0; i + 1 < n; i += 2) {
            if (messages[i] == SIGCONT)
                continued = true; // several at once: one resumption
            else if (messages[i] == SIGWINCH)
                resizedNow = true;
            else {
                Dispatch(messages[i], (messages[i + 1] & kFromTerminal) != 0);
                if (messages[i + 1] & kAwaitsAnswer)
                    Answer();
            }
        }
        // Where no thread can be started, the control thread takes the
        // modes again itself and leaves the redraw to the next frame: it
        // never waits for the console, whose lock the thread that waits for
        // its answer may hold.
        if (continued && !StartThread(Resume, false)) {
            if (RetakeTerminalModes())
                continuedUnseen.store(true);
        } else if (!continued && resizedNow) {
            StartThread(Resize, false); // else the next frame finds the size
        }
    }
}

// The control thread and the signals of the control events.
// Without a pipe or a thread (few descriptors, no memory for a stack) the
// handlers are installed all the same and act on their own.  The pipes are
// made only while a spare descriptor is held, so that under a limit on
// descriptors they never take the one the program's data file needs.
bool InstallControlEvents()
{
    const int spare = ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0);
    if (spare >= 0 && ::pipe2(controlPipe, O_CLOEXEC) == 0) {
        // A handler never waits to write: a message that does not fit is
        // dropped.  Nor does the control thread for its answers.
        ::fcntl(controlPipe[1], F_SETFL, O_NONBLOCK);
        if (::pipe2(answerPipe, O_CLOEXEC) == 0)
            ::fcntl(answerPipe[1], F_SETFL, O_NONBLOCK);
        else
            answerPipe[0] = answerPipe[1] = -1;
        ::close(spare);
        controlThread.store(StartThread(ControlThread, false));
    } else if (spare >= 0) {
        ::close(spare);
    }

    struct sigaction sa {};
    sa.sa_sigaction = OnControlSignal;
    sigfillset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART | SA_SIGINFO;
    SignalsHeldBack held;
    for (int sig : kControlSignals)
        TakeWhereDefault(sig, sa);
    return true;
}

// The signals that matter once the terminal may be in our modes: those that
// end or stop the process put the modes back first; a continue or a resize
// draws the screen anew.  Without a terminal their default actions do the
// same.
bool InstallTerminalSignals()
{
    std::vector<int> endingSignals(std::begin(kEndingSignals), std::end(kEndingSignals));
    // glibc keeps the first real-time signals for itself: SIGRTMIN is past them.
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig)
        endingSignals.push_back(sig);
    SignalsHeldBack held;
    for (int sig : endingSignals)
        TakeWhereDefault(sig, Action(OnEndingSignal));
    // The faults' are the fault handler's, as a rule: one look, and a set
    // only where none is installed.
    for (int sig : kFaultSignals) {
        struct sigaction current {};
        if (::sigaction(sig, nullptr, &current) == 0 && !(current.sa_flags & SA_SIGINFO) &&
            current.sa_handler == SIG_DFL)
            Install(sig, OnEndingSignal);
    }
    for (int sig : kStopSignals)
        TakeWhereDefault(sig, Action(OnStopSignal));
    TakeWhereDefault(SIGCONT, Action(OnContinue));
    Install(SIGWINCH, OnResize);
    return true;
}

} // namespace

bool StartThread(void* (*run)(void*), bool takesFaults)
{
    sigset_t blocked;
    sigfillset(&blocked);
    if (takesFaults) {
        for (int fault : kFaultSignals)
            sigdelset(&blocked, fault);
    }
    // The new thread starts with that mask: the caller's own stays as it is.
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0)
        return false;
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    pthread_attr_setstacksize(&attributes, kThreadStackBytes);
    pthread_attr_setsigmask_np(&attributes, &blocked);
    pthread_t thread;
    const bool started = pthread_create(&thread, &attributes, run, nullptr) == 0;
    pthread_attr_destroy(&attributes);
    return started;
}

void CatchControlEvents()
{
    static const bool installed = InstallControlEvents();
    (void)installed;
}

void CatchControlSignals(ConsoleNotices& notices)
{
    consoleNotices.store(&notices);
    CatchControlEvents();
    static const bool installed = InstallTerminalSignals();
    (void)installed;
}

bool TakeResized()
{
    return resized.exchange(false);
}

bool TakeContinued()
{
    return continuedUnseen.exchange(false);
}

void DieOfSignal(int sig)
{
    if (endingProcess.exchange(true)) {
        for (;;)
            ::pause(); // another thread is ending the process
    }
    if (PutBackTerminalModes())
        ResetTerminalQuietly();
    RaiseAsDefault(sig);
    ::_exit(128 + sig); // not reached: the signal has ended the process
}

} // namespace posix

BOOL SetConsoleCtrlHandler(PHANDLER_ROUTINE HandlerRoutine, BOOL Add)
{
    posix::CatchControlEvents();
    // No control event interrupts this thread while it holds the list, so
    // the control thread, which runs the routines with it held, never waits
    // for a thread that waits for it.
    posix::SignalsHeldBack heldBack;
    posix::MutexLock guard(posix::handlersLock);
    if (!HandlerRoutine) {
        posix::ignoreCtrlC.store(Add != FALSE);
        return TRUE;
    }
    if (Add) {
        posix::handlers.push_back(HandlerRoutine);
        return TRUE;
    }
    auto it = std::find(posix::handlers.rbegin(), posix::handlers.rend(), HandlerRoutine);
    if (it == posix::handlers.rend()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    posix::handlers.erase(std::next(it).base());
    return TRUE;
}
