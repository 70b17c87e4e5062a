/*
 * Drives a terminal through its file descriptors and turns control signals into ordinary function
 * calls. Open picks the descriptors and saves the modes found; SetConsoleModes derives its modes
 * from that saved copy and Restore puts it back, so Open has to come first. Reading polls before
 * it reads, so it does not wait for input. Signals take a separate path: a handler writes the
 * signal number into a pipe, and a detached thread reads it and calls the dispatch function,
 * outside signal context. A resize only sets an atomic flag.
 */
#include "terminal-posix.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace posix {

void Terminal::Open(int inFd, int outFd)
{
    inFd_ = inFd;
    outFd_ = outFd;
    readFd_ = inFd;
    if (readFd_ < 0 && outFd >= 0 && (::fcntl(outFd, F_GETFL) & O_ACCMODE) == O_RDWR)
        readFd_ = outFd;
    modesFd_ = -1;
    // The first descriptor that answers tcgetattr is the one whose modes are changed; if neither
    // is a terminal, modesFd_ stays -1 and SetConsoleModes and Restore do nothing.
    for (int fd : {inFd, outFd})
        if (fd >= 0 && ::tcgetattr(fd, &saved_) == 0) {
            modesFd_ = fd;
            break;
        }
}

void Terminal::SetConsoleModes(bool interruptKey)
{
    if (modesFd_ < 0)
        return;
    // Starting from the saved modes, not the current ones, lets a later call with another
    // interruptKey bring the interrupt character back.
    termios t = saved_;
    t.c_lflag &= ~tcflag_t(ICANON | ECHO | ECHOE | ECHOK | ECHONL | IEXTEN);
    t.c_lflag |= ISIG;
    t.c_iflag &= ~tcflag_t(ICRNL | INLCR | IGNCR | IXON);
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    t.c_cc[VSUSP] = _POSIX_VDISABLE;
    t.c_cc[VINTR] = interruptKey ? saved_.c_cc[VINTR] : cc_t(_POSIX_VDISABLE);
    while (::tcsetattr(modesFd_, TCSANOW, &t) != 0 && errno == EINTR) {
    }
}

void Terminal::Restore()
{
    if (modesFd_ < 0)
        return;
    while (::tcsetattr(modesFd_, TCSANOW, &saved_) != 0 && errno == EINTR) {
    }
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

bool Terminal::Write(const std::string& bytes)
{
    if (outFd_ < 0)
        return true;
    // write may take only part of the bytes, so the loop goes on from the first unwritten one.
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(outFd_, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false; // the terminal is gone: nothing more to do
        done += size_t(n);
    }
    return true;
}

long Terminal::ReadAvailable(char* buffer, size_t size)
{
    if (readFd_ < 0)
        return -1;
    if (!WaitReadable(0))
        return 0;
    for (;;) {
        ssize_t n = ::read(readFd_, buffer, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return 0;
        // After a successful poll, a read of 0 bytes means end of input, not a lack of input.
        return n > 0 ? long(n) : -1;
    }
}

bool Terminal::WaitReadable(int timeoutMs)
{
    if (readFd_ < 0)
        return false;
    pollfd p{readFd_, POLLIN, 0};
    // poll also counts a hangup or error as ready; ReadAvailable then learns of it from read.
    return ::poll(&p, 1, timeoutMs) > 0;
}

uint64_t MonotonicMs()
{
    timespec ts;
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    // For example, 12 s and 345678901 ns give 12000 + 345 = 12345.
    return uint64_t(ts.tv_sec) * 1000 + uint64_t(ts.tv_nsec) / 1000000;
}

namespace {

int signalPipe[2] = {-1, -1};
void (*dispatchSignal)(int) = nullptr;
std::atomic<bool> resized{false};

extern "C" void OnControlSignal(int sig)
{
    // The handler can interrupt code between a failed call and its check of errno, so write must
    // not leave its own value there.
    int saved = errno;
    unsigned char b = static_cast<unsigned char>(sig);
    ssize_t ignored = ::write(signalPipe[1], &b, 1);
    (void)ignored;
    errno = saved;
}

extern "C" void OnResize(int)
{
    resized.store(true);
}

void* SignalThread(void*)
{
    for (;;) {
        unsigned char b;
        ssize_t n = ::read(signalPipe[0], &b, 1);
        if (n == 1)
            dispatchSignal(b);
        else if (n < 0 && errno != EINTR)
            return nullptr;
    }
}

} // namespace

void CatchControlSignals(void (*dispatch)(int signal))
{
    static bool done = false;
    if (done)
        return;
    done = true;
    dispatchSignal = dispatch;
    if (::pipe(signalPipe) != 0)
        return;
    ::fcntl(signalPipe[0], F_SETFD, FD_CLOEXEC);
    ::fcntl(signalPipe[1], F_SETFD, FD_CLOEXEC);
    // The thread gets no control signals of its own: they go to the others.
    sigset_t all, old;
    sigemptyset(&all);
    for (int s : {SIGINT, SIGQUIT, SIGHUP, SIGTERM, SIGWINCH})
        sigaddset(&all, s);
    pthread_sigmask(SIG_BLOCK, &all, &old);
    pthread_t thread;
    if (pthread_create(&thread, nullptr, SignalThread, nullptr) == 0)
        pthread_detach(thread);
    // The new thread inherits the mask in force at its creation, so the caller's mask returns only
    // afterwards.
    pthread_sigmask(SIG_SETMASK, &old, nullptr);

    struct sigaction sa {};
    sa.sa_handler = OnControlSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (int s : {SIGINT, SIGQUIT, SIGHUP, SIGTERM})
        ::sigaction(s, &sa, nullptr);
    sa.sa_handler = OnResize;
    ::sigaction(SIGWINCH, &sa, nullptr);
}

bool TakeResized()
{
    return resized.exchange(false);
}

} // namespace posix
