#include "platform/console/terminal-posix.h"

#include "platform/system/io-posix.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>

namespace posix {
namespace {

// The process's one terminal, as the signal handlers see it.
std::atomic<int> modesFd{-1};   // the descriptor whose modes are taken
std::atomic<int> outputFd{-1};  // where ResetTerminalQuietly writes
termios found[2];               // the modes to put back: found[foundSlot]
std::atomic<int> foundSlot{-1}; // -1 until our modes are first set
std::atomic<bool> interruptKey{true};
std::atomic<bool> taken{false};     // the terminal is to have our modes
std::atomic<bool> finished{false};  // put back for good
std::atomic<unsigned> continues{0}; // SIGCONTs handled so far

termios OurModes(const termios& from, bool interrupt)
{
    termios t = from;
    t.c_lflag &= ~tcflag_t(ICANON | ECHO | ECHOE | ECHOK | ECHONL | IEXTEN);
    t.c_lflag |= ISIG;
    t.c_iflag &= ~tcflag_t(ICRNL | INLCR | IGNCR | IXON);
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    t.c_cc[VSUSP] = _POSIX_VDISABLE;
    t.c_cc[VINTR] = interrupt ? from.c_cc[VINTR] : cc_t(_POSIX_VDISABLE);
    return t;
}

bool SameModes(const termios& a, const termios& b)
{
    if (a.c_iflag != b.c_iflag || a.c_oflag != b.c_oflag || a.c_lflag != b.c_lflag)
        return false;
    for (size_t i = 0; i < NCCS; ++i)
        if (a.c_cc[i] != b.c_cc[i])
            return false;
    return true;
}

// Whether the terminal's modes now are ones we set from the modes found.
bool AreOurs(const termios& now, const termios& from)
{
    return SameModes(now, OurModes(from, false)) || SameModes(now, OurModes(from, true));
}

// tcsetattr with SIGTTOU held back: putting modes back never stops the
// process, in the background neither.
void SetModesNow(int fd, const termios& t)
{
    sigset_t ttou, old;
    sigemptyset(&ttou);
    sigaddset(&ttou, SIGTTOU);
    pthread_sigmask(SIG_BLOCK, &ttou, &old);
    while (::tcsetattr(fd, TCSANOW, &t) != 0 && errno == EINTR) {}
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

// A process outside the terminal's foreground process group that changes
// the terminal is stopped by SIGTTOU until the shell brings it to the
// foreground, and the change then goes on.  Restarting output (TCOON) is
// such a change that leaves the modes as they are, so that the modes are
// read only once the process is in the foreground.  In an orphaned process
// group the terminal refuses instead (EIO): false, and the modes are not
// taken.
bool WaitForForeground(int fd)
{
    while (::tcflow(fd, TCOON) != 0) {
        if (errno != EINTR)
            return errno != EIO;
    }
    return true;
}

// Whether the process may use the terminal on fd without job control
// getting in the way: it is in its foreground, or the terminal is not the
// process's controlling terminal (setsid) and has no job control for it.
bool InForeground(int fd)
{
    const pid_t group = ::tcgetpgrp(fd);
    return group == ::getpgrp() || (group < 0 && errno == ENOTTY);
}

// Whether a and b are open on one terminal.
bool SameTerminal(int a, int b)
{
    struct stat sa, sb;
    return a >= 0 && b >= 0 && ::isatty(a) && ::isatty(b) && ::fstat(a, &sa) == 0 &&
           ::fstat(b, &sb) == 0 && sa.st_rdev == sb.st_rdev;
}

} // namespace

void Terminal::Open(int inFd, int outFd)
{
    inFd_ = inFd;
    outFd_ = outFd;
    // A terminal open for writing only as input can never be read: its
    // input has ended from the start, as that of a console input handle
    // without read access has on Windows.
    const bool writeOnly = inFd >= 0 && (::fcntl(inFd, F_GETFL) & O_ACCMODE) == O_WRONLY;
    readFd_ = writeOnly ? -1 : inFd;
    inputIsOutput_ = SameTerminal(inFd, outFd);
    if (inFd < 0 && outFd >= 0 && (::fcntl(outFd, F_GETFL) & O_ACCMODE) == O_RDWR)
        readFd_ = outFd;
    termios t;
    for (int fd : {inFd, outFd})
        if (fd >= 0 && ::tcgetattr(fd, &t) == 0) {
            modesFd.store(fd);
            break;
        }
}

// In the background (stopped and continued there) the terminal's modes are
// the shell's: the change waits for RetakeTerminalModes in the foreground.
void Terminal::SetInterruptKey(bool interrupt)
{
    interruptKey.store(interrupt);
}

void Terminal::SetConsoleModes(const ConsoleMutex&, bool interrupt)
{
    interruptKey.store(interrupt);
    const int fd = modesFd.load();
    const int slot = foundSlot.load();
    if (taken.load() && slot >= 0 && ::tcgetpgrp(fd) == ::getpgrp())
        SetModesNow(fd, OurModes(found[slot], interrupt));
}

void Terminal::TakeModes(const ConsoleMutex&)
{
    int fd = modesFd.load();
    // Keys are read from the terminal only when it is the input.  Otherwise
    // its modes stay the shell's: a process of an asynchronous list that set
    // them could lose the foreground to the shell, which would then keep
    // ours as its own.  Nor does such a process wait for the foreground:
    // in the background it writes as any program does, and the terminal
    // alone stops it for that, when tostop says so.
    if (fd < 0 || inFd_ < 0 || taken.load() || finished.load())
        return;
    if (!WaitForForeground(fd))
        return;
    if (foundSlot.load() < 0) {
        if (::tcgetattr(fd, &found[0]) != 0)
            return;
        foundSlot.store(0);
    }
    taken.store(true);
    SetModesNow(fd, OurModes(found[foundSlot.load()], interruptKey.load()));
}

void Terminal::DrawsWithCursorControl()
{
    outputFd.store(outFd_);
}

void Terminal::Restore()
{
    PutBackTerminalModes();
    taken.store(false);
    finished.store(true);
}

bool PutBackTerminalModes()
{
    int fd = modesFd.load();
    int slot = foundSlot.load();
    if (fd < 0 || slot < 0 || !taken.load())
        return false;
    termios now;
    if (::tcgetattr(fd, &now) != 0 || !AreOurs(now, found[slot]))
        return false;
    SetModesNow(fd, found[slot]);
    return true;
}

void ResetTerminalQuietly()
{
    // The scroll region is reset between saving and restoring the cursor,
    // since resetting it homes the cursor; the colours after, since the
    // restore brings back the colours saved with the cursor.
    constexpr char kReset[] = "\x1b"
                              "7\x1b[r\x1b"
                              "8\x1b[0m\x1b[?25h";
    int fd = outputFd.load();
    if (fd < 0)
        return;
    pollfd p{fd, POLLOUT, 0};
    if (::poll(&p, 1, 0) == 1 && (p.revents & POLLOUT)) {
        ssize_t ignored = ::write(fd, kReset, sizeof kReset - 1);
        (void)ignored;
    }
}

bool RetakeTerminalModes()
{
    int fd = modesFd.load();
    int slot = foundSlot.load();
    if (fd < 0 || slot < 0 || !taken.load() || finished.load())
        return false;
    if (::tcgetpgrp(fd) != ::getpgrp())
        return false; // continued in the background: the terminal is the shell's
    termios now;
    if (::tcgetattr(fd, &now) != 0)
        return false;
    if (!AreOurs(now, found[slot])) {
        // Changed while we were stopped (stty in the shell): those stay.
        int other = 1 - slot;
        found[other] = now;
        foundSlot.store(other);
        slot = other;
    }
    SetModesNow(fd, OurModes(found[slot], interruptKey.load()));
    return true;
}

bool TerminalInterruptKey()
{
    return interruptKey.load();
}

bool Terminal::MayWrite() const
{
    termios t;
    return outFd_ < 0 || InForeground(outFd_) || ::tcgetattr(outFd_, &t) != 0 ||
           !(t.c_lflag & TOSTOP);
}

void NoteContinued()
{
    continues.fetch_add(1);
}

// The group's SIGTTOU goes to the calling thread where it takes signals,
// whose handler stops the process there and handles the SIGCONT before the
// call returns.
bool Terminal::StopForOutput(const ConsoleMutex&) const
{
    const unsigned before = continues.load();
    ::killpg(::getpgrp(), SIGTTOU); // as the terminal sends it, to the whole group
    return continues.load() != before;
}

bool Terminal::NewlineAddsReturn() const
{
    termios t;
    return outFd_ >= 0 && ::tcgetattr(outFd_, &t) == 0 && (t.c_oflag & OPOST) &&
           (t.c_oflag & ONLCR);
}

void Terminal::Size(int& columns, int& rows) const
{
    columns = 80;
    rows = 24;
    winsize ws{};
    for (int fd : {outFd_, inFd_})
        if (fd >= 0 && ::ioctl(fd, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
            columns = ws.ws_col;
            rows = ws.ws_row;
            return;
        }
}

// In pieces, so that the progress shows in written_ while the terminal
// takes them.
bool Terminal::Write(const ConsoleMutex&, const std::string& bytes, int stallMs)
{
    constexpr size_t kPiece = 4096;
    if (outFd_ < 0)
        return true;
    size_t done = 0;
    while (done < bytes.size()) {
        if (stallMs >= 0) {
            pollfd p{outFd_, POLLOUT, 0};
            int ready;
            while ((ready = ::poll(&p, 1, stallMs)) < 0 && errno == EINTR) {}
            if (ready <= 0)
                return false; // stalled
        }
        const size_t piece = std::min(bytes.size() - done, kPiece);
        const ssize_t n =
            Retrying(outFd_, POLLOUT, [&] { return ::write(outFd_, bytes.data() + done, piece); });
        if (n <= 0)
            return false; // the terminal is gone: nothing more to do
        done += size_t(n);
        written_.fetch_add(uint64_t(n), std::memory_order_relaxed);
    }
    return true;
}

long Terminal::ReadAvailable(const ConsoleMutex& consoleLock, char* buffer, size_t size)
{
    if (readFd_ < 0)
        return -1;
    if (!WaitReadable(consoleLock, 0))
        return 0;
    for (;;) {
        ssize_t n = ::read(readFd_, buffer, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return 0;
        return n > 0 ? long(n) : -1;
    }
}

bool Terminal::MayRead(const ConsoleMutex&)
{
    if (readFd_ < 0 || InForeground(readFd_))
        return true;
    // Not our controlling terminal (setsid), or not its foreground.
    return WaitForForeground(readFd_);
}

bool Terminal::MayAsk(bool nothingTypedAhead)
{
    if (!inputIsOutput_ || !taken.load() || finished.load() || !InForeground(readFd_))
        return false;
    int pending = 0;
    return !nothingTypedAhead || (::ioctl(readFd_, FIONREAD, &pending) == 0 && pending == 0);
}

bool Terminal::WaitReadable(const ConsoleMutex&, int timeoutMs)
{
    if (readFd_ < 0)
        return false;
    pollfd p{readFd_, POLLIN, 0};
    return ::poll(&p, 1, timeoutMs) > 0;
}

} // namespace posix
