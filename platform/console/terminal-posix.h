// The terminal under the POSIX console: its descriptors and modes, its size,
// raw reads and whole writes.  Everything here talks to the system; what is
// drawn and how keys are decoded lives in render-posix.h and keys-posix.h,
// the signals in control-posix.cc.
//
// Modes.  There is one terminal per process, and its modes are kept outside
// any lock, in process-wide atomics and two termios slots, so that a signal
// handler can put them back whatever the other threads hold.  The modes
// found are saved when our modes are first set; they are put back only
// while the terminal still has the modes we set, so that a program sharing
// the terminal (a pager reading our output) keeps the ones it set.
//
// Waits.  Each call here that can wait for the terminal (a read or write, a
// look at its input that stops a process in the background, the wait for
// its foreground, a change of its modes) takes the console lock as its
// first argument and EXCLUDES it: the thread-safety analysis refuses the
// call from code that holds the lock, which releases it for the call with a
// ConsoleUnlock.  The functions for the signal handlers, below, take no
// lock and never wait: their mode changes hold SIGTTOU back and take
// effect at once.
#pragma once

#include "platform/api/thread-annotations.h"
#include "platform/console/console-lock-posix.h"

#include <termios.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

namespace posix {

class Terminal {
public:
    // inFd: the console input descriptor or -1; outFd: the console output
    // descriptor or -1.  The modes are not touched yet.
    void Open(int inFd, int outFd);
    int OutFd() const { return outFd_; }
    // The descriptor replies and keys are read from: the input, else an
    // output descriptor open for reading too; -1 when there is none.
    int ReadFd() const { return readFd_; }

    // The modes the console wants: no echo, no canonical line editing, no
    // CR/LF translation or flow control, Ctrl+Z no suspend key; ISIG stays
    // on so that Ctrl+\ is SIGQUIT, and Ctrl+C is SIGINT only when
    // interruptKey is set (otherwise it is read as the byte 3).  Applied at
    // once when the modes are taken, else at TakeModes.
    void SetConsoleModes(const ConsoleMutex& consoleLock, bool interruptKey) EXCLUDES(consoleLock);
    // Before the modes are first taken: whether Ctrl+C is to raise SIGINT
    // once they are.
    void SetInterruptKey(bool interruptKey);
    // From now on the terminal has our modes: the first time, a process in
    // the background first stops until it is in the foreground, and the
    // modes found are saved.  Set with TCSANOW: typed-ahead input stays.
    // Only on a terminal that is the input: else it keeps its modes, and
    // the process does not wait for the foreground either.
    void TakeModes(const ConsoleMutex& consoleLock) EXCLUDES(consoleLock);
    // Puts the modes found back if the terminal still has ours, for good.
    void Restore();
    // The screen is drawn on the output with cursor control from now on, so
    // ResetTerminalQuietly has something to undo there.
    void DrawsWithCursorControl();

    // Whether the output's processing turns LF into CR LF (onlcr).
    bool NewlineAddsReturn() const;

    // Columns and rows; 80x24 when the terminal does not say.
    void Size(int& columns, int& rows) const;

    // Writes all of bytes to the output descriptor (nothing without one);
    // on a descriptor that is non-blocking, waits whenever it is full.
    // False when the terminal takes no more (hung up, closed), and, with
    // stallMs not negative, when it has taken nothing for stallMs.
    bool Write(const ConsoleMutex& consoleLock, const std::string& bytes, int stallMs = -1)
        EXCLUDES(consoleLock);
    // The bytes written so far, counted as the terminal takes them: a
    // writer's progress for another thread to see.
    uint64_t Written() const { return written_.load(std::memory_order_relaxed); }
    // False when the process is in the background and the terminal stops
    // background output (stty tostop): the frame thread, which takes no
    // signal, must not write then.
    bool MayWrite() const;
    // Stops the process group as the terminal stops a background writer
    // (SIGTTOU).  True when the calling thread has been stopped and
    // continued meanwhile; false on a thread that takes no signal, which
    // goes on at once, and where the stop did not happen (an orphaned
    // process group).
    bool StopForOutput(const ConsoleMutex& consoleLock) const EXCLUDES(consoleLock);
    // Reads what is there without waiting: bytes read, 0 when none, -1 at
    // end of input or on an error.
    long ReadAvailable(const ConsoleMutex& consoleLock, char* buffer, size_t size)
        EXCLUDES(consoleLock);
    // False when the process is in the background of an orphaned process
    // group, which the terminal lets read nothing, ever.  A process in the
    // background of a shell's job control stops here until it is in the
    // foreground, as it would on its read.
    bool MayRead(const ConsoleMutex& consoleLock) EXCLUDES(consoleLock);
    // Whether a query's answer reaches this process: the input is the
    // terminal the output goes to, the process is in its foreground with
    // our modes taken, and, with nothingTypedAhead, no input waits to be
    // read before it.  With its input elsewhere (a file, /dev/null, as in
    // an asynchronous list of a shell without job control) the process may
    // be left in the background before the answer comes, which the shell
    // would then read: it does not ask.
    bool MayAsk(bool nothingTypedAhead = true);
    // Waits up to timeoutMs (-1: no limit) for input; true when readable.
    // A signal ends the wait early (false), so that the caller can act on
    // what it set, such as a resize.
    bool WaitReadable(const ConsoleMutex& consoleLock, int timeoutMs) EXCLUDES(consoleLock);

private:
    int inFd_ = -1;
    int outFd_ = -1;
    int readFd_ = -1;
    bool inputIsOutput_ = false; // inFd and outFd are one terminal
    std::atomic<uint64_t> written_{0};
};

// For the signal handlers; each of these is async-signal-safe and takes no
// lock.
//
// Puts the modes found back if the terminal has ours; true when it did.
// The modes are taken again by RetakeTerminalModes.
bool PutBackTerminalModes();
// Default colours, the whole screen as scroll region and the cursor shown,
// written only if the terminal can take the bytes at once, and only once
// the screen is drawn with cursor control: a terminal without it, or one
// that our output does not go to, gets no escape sequence.
void ResetTerminalQuietly();
// After the process was continued: if our modes were taken and the process
// is in the terminal's foreground, sets them again and answers true.  Modes
// changed while the process was stopped become the ones to put back.
bool RetakeTerminalModes();
// Whether Ctrl+C is to raise SIGINT, as the last SetConsoleModes asked.
bool TerminalInterruptKey();
// The process was continued (SIGCONT): counted for StopForOutput.
void NoteContinued();

} // namespace posix
