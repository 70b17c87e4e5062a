/*
 * Bytes pass through the decoder into one queue of events, which Take empties from the front.
 * After a read EndRead comes before Settle, which needs to know whether the input has ended. Line
 * input is kept apart, in lineRead_.
 */
#include "platform/console/console-input-posix.h"

#include <algorithm>
#include <cstring>

namespace posix {

std::atomic<int> InputQueue::pendingCtrlC_{0};

void InputQueue::AwaitTurn(ConsoleMutex& lock, ConsoleLock& held)
{
    // EndRead wakes every waiter, so each must look again.
    while (reading_)
        readDone_.Wait(lock, held);
}

void InputQueue::EndRead(long n)
{
    reading_ = false;
    readDone_.NotifyAll();
    if (n < 0)
        ended_ = true;
}

void InputQueue::Feed(char byte, uint64_t nowMs)
{
    decoder_.Feed(&byte, 1, nowMs);
    decoder_.Decode(nowMs, events_);
}

void InputQueue::Settle(uint64_t nowMs)
{
    decoder_.Decode(nowMs, events_, ended_);
    // Taken and zeroed in one step, so that a Ctrl+C queued meanwhile stays for the next call.
    for (int n = pendingCtrlC_.exchange(0); n > 0; --n)
        KeyDecoder::AddKey(events_, 'C', 0x2E, 3, LEFT_CTRL_PRESSED);
}

bool InputQueue::Take(INPUT_RECORD& event)
{
    if (events_.empty())
        return false;
    event = events_.front();
    events_.pop_front();
    return true;
}

int InputQueue::HeldWaitMs(uint64_t nowMs) const
{
    if (!decoder_.Holding())
        return -1;
    // A deadline already passed wraps as unsigned and turns negative in the cast: 100 - 130 gives
    // -30, so the wait is 0.
    return int(std::max<int64_t>(0, int64_t(decoder_.DeadlineMs() - nowMs)));
}

DWORD InputQueue::TakeLine(void* bytes, DWORD count)
{
    const DWORD n = std::min<DWORD>(count, DWORD(lineRead_.size()));
    std::memcpy(bytes, lineRead_.data(), n);
    lineRead_.erase(0, n);
    return n;
}

} // namespace posix
