// The terminal under the POSIX console: its descriptors and modes, its size,
// raw reads and whole writes, and the signals that become console control
// events.  Everything here talks to the system; what is drawn and how keys
// are decoded lives in render-posix.h and keys-posix.h.
#pragma once

#include <termios.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace posix {

class Terminal {
public:
    // inFd: the console input descriptor or -1; outFd: the console output
    // descriptor or -1.  Takes the terminal's modes as found, for Restore.
    void Open(int inFd, int outFd);
    bool IsOpen() const { return modesFd_ >= 0; }
    int OutFd() const { return outFd_; }
    // The descriptor replies and keys are read from: the input, else an
    // output descriptor open for reading too; -1 when there is none.
    int ReadFd() const { return readFd_; }

    // No echo, no canonical line editing, no CR/LF translation or flow
    // control, Ctrl+Z no suspend key; ISIG stays on so that Ctrl+\ is
    // SIGQUIT, and Ctrl+C is SIGINT only when interruptKey is set (otherwise
    // it is read as the byte 3).  Set with TCSANOW: typed-ahead input stays.
    void SetConsoleModes(bool interruptKey);
    // The modes as Open found them, TCSANOW.
    void Restore();

    // Columns and rows; 80x24 when the terminal does not say.
    void Size(int& columns, int& rows) const;

    // Writes all of bytes to the output descriptor (nothing without one);
    // false when the terminal takes no more (hung up, closed).
    bool Write(const std::string& bytes);
    // Reads what is there without waiting: bytes read, 0 when none, -1 at
    // end of input or on an error.
    long ReadAvailable(char* buffer, size_t size);
    // Waits up to timeoutMs (-1: no limit) for input; true when readable.
    // A signal ends the wait early (false), so that the caller can act on
    // what it set, such as a resize.
    bool WaitReadable(int timeoutMs);

private:
    int inFd_ = -1;
    int outFd_ = -1;
    int readFd_ = -1;
    int modesFd_ = -1;
    termios saved_{};
};

// Milliseconds of a monotonic clock.
uint64_t MonotonicMs();

// Catches SIGINT, SIGQUIT, SIGHUP and SIGTERM (once; later calls do nothing)
// and calls dispatch(signal) for each on a thread of its own, fed through a
// pipe from the signal handler.  SIGWINCH only sets the flag that
// TakeResized answers.
void CatchControlSignals(void (*dispatch)(int signal));
bool TakeResized();

} // namespace posix
