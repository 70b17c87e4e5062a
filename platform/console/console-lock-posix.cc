#include "platform/console/console-lock-posix.h"

#include <linux/futex.h>
#include <linux/membarrier.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <climits>

namespace posix {
namespace {

long Futex(std::atomic<int>* word, int op, int value)
{
    return ::syscall(SYS_futex, word, op, value, nullptr, nullptr, 0);
}

long Membarrier(int command)
{
    return ::syscall(SYS_membarrier, command, 0, 0);
}

} // namespace

thread_local int ConsoleMutex::depth_ = 0;

ConsoleMutex::ConsoleMutex(Favour favour)
{
    if (favour == kFavourMaker && Membarrier(MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED) == 0)
        favouredThread_ = &depth_;
}

void ConsoleMutex::LockSlowly()
{
    const bool favoured = Favoured();
    if (favoured) {
        // Another thread wants in: step back and queue as others do.
        inside_.store(0, std::memory_order_release);
        WakeWanting();
    }
    int free = kFree;
    if (!state_.compare_exchange_strong(free, kTaken, std::memory_order_acquire)) {
        while (state_.exchange(kWaitedFor, std::memory_order_acquire) != kFree)
            Futex(&state_, FUTEX_WAIT_PRIVATE, kWaitedFor);
    }
    if (favoured || favouredThread_ == nullptr)
        return;
    // Holding the futex mutex, wait until the favoured thread is not inside.
    othersWant_.store(1, std::memory_order_relaxed);
    // Every thread passes a full barrier: the favoured thread, if it has
    // marked itself inside, has that mark seen here, and if it has not, it
    // sees this want when it looks.
    Membarrier(MEMBARRIER_CMD_PRIVATE_EXPEDITED);
    while (inside_.load(std::memory_order_acquire) != 0)
        Futex(&inside_, FUTEX_WAIT_PRIVATE, 1);
}

void ConsoleMutex::UnlockSlowly()
{
    if (favouredThread_ != nullptr && !Favoured())
        othersWant_.store(0, std::memory_order_release);
    if (state_.exchange(kFree, std::memory_order_release) == kWaitedFor)
        Futex(&state_, FUTEX_WAKE_PRIVATE, 1);
}

void ConsoleMutex::StepBack()
{
    favouredDepth_ = 0;
    inside_.store(0, std::memory_order_release);
    WakeWanting();
}

void ConsoleMutex::WakeWanting()
{
    Futex(&inside_, FUTEX_WAKE_PRIVATE, INT_MAX);
}

} // namespace posix
