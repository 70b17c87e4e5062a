// Input: what the terminal has sent, read one byte at a time (the rest
// stays in the terminal for whoever reads it next) and decoded into key
// events; the line that line input has not yet handed out; the end of
// input.  Ctrl+C typed as a key also comes from the control thread and the
// signal handlers, which queue it without a lock; it joins the events after
// the next read.
//
// The console keeps one InputQueue, GUARDED_BY its lock: every member
// function but QueueCtrlC runs under that lock, which the thread-safety
// analysis checks at each call.  The queue does not read the terminal: a
// reader waits for its turn (AwaitTurn), marks its read (BeginRead),
// releases the lock while it reads and hands what it read over (EndRead,
// Feed).
#pragma once

#include "platform/api/winapi-posix.h"
#include "platform/console/console-lock-posix.h"
#include "platform/vt/keys-posix.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <string>

namespace posix {

// At most this many input events are held; the rest waits in the terminal.
constexpr size_t kMaxInputEvents = 256;

class InputQueue {
public:
    InputQueue() = default;
    InputQueue(const InputQueue&) = delete;
    InputQueue& operator=(const InputQueue&) = delete;

    // One thread reads the terminal at a time, so that bytes reach the
    // decoder in order.  The lock is released while waiting.
    // Waits while another thread reads.
    void AwaitTurn(ConsoleMutex& lock, ConsoleLock& held) REQUIRES(lock);
    // Before the lock is released for a read.
    void BeginRead() { reading_ = true; }
    // After the read, the lock taken again: n bytes were read, none when n is
    // negative, and then the input has ended.
    void EndRead(long n);
    // Decodes a byte read at nowMs into events.
    void Feed(char byte, uint64_t nowMs);
    // After reading: what the decoder holds as the start of an escape
    // sequence becomes keys once it gives them up (at once when the input
    // has ended), and the queued Ctrl+C keys join the events.
    void Settle(uint64_t nowMs);

    bool Ended() const { return ended_; }
    bool Empty() const { return events_.empty(); }
    size_t Count() const { return events_.size(); }
    // There are events, or Ctrl+C keys to join them.
    bool Ready() const { return !events_.empty() || pendingCtrlC_.load() > 0; }
    // Takes the oldest event; false when there is none.
    bool Take(INPUT_RECORD& event);
    // How long to wait for more bytes before the held ones become keys: -1
    // when the decoder holds none.
    int HeldWaitMs(uint64_t nowMs) const;

    // The cursor position report asked of the terminal: see KeyDecoder.
    void ExpectCursorReport() { decoder_.ExpectCursorReport(); }
    bool AwaitingCursorReport() const { return decoder_.AwaitingCursorReport(); }
    bool TakeCursorReport(int& row, int& column) { return decoder_.TakeCursorReport(row, column); }

    // Line input not yet handed out.
    bool LineEmpty() const { return lineRead_.empty(); }
    void SetLine(std::string line) { lineRead_ = std::move(line); }
    // Hands out up to count bytes of the line; answers how many.
    DWORD TakeLine(void* bytes, DWORD count);

    // Queues the key Ctrl+C (character 3).  Lock-free: for the control
    // thread and the signal handlers.
    static void QueueCtrlC() { pendingCtrlC_.fetch_add(1); }

private:
    KeyDecoder decoder_;
    std::deque<INPUT_RECORD> events_;
    bool ended_ = false;        // no event comes any more
    bool reading_ = false;      // a thread reads the terminal, the lock released
    ConsoleCondition readDone_; // readers wait for the one before them
    std::string lineRead_;
    static std::atomic<int> pendingCtrlC_; // queued, not yet among the events
};

} // namespace posix
