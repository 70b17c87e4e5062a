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

ConsoleMutex::ConsoleMutex()
{
    if (Membarrier(MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED) == 0) {
        favouredDepth_ = &depth_;
        hasFavoured_ = true;
    }
}

void ConsoleMutex::LockContended()
{
    while (state_.exchange(kWaitedFor, std::memory_order_acquire) != kFree)
        Futex(&state_, FUTEX_WAIT_PRIVATE, kWaitedFor);
}

void ConsoleMutex::WakeOne()
{
    Futex(&state_, FUTEX_WAKE_PRIVATE, 1);
}

void ConsoleMutex::StepBack()
{
    inside_.store(0, std::memory_order_release);
    WakeWanting();
}

void ConsoleMutex::ExcludeFavoured()
{
    othersWant_.store(1, std::memory_order_relaxed);
    // Every thread passes a full barrier: the favoured thread, if it has
    // marked itself inside, has that mark seen here, and if it has not, it
    // sees this want when it looks.
    Membarrier(MEMBARRIER_CMD_PRIVATE_EXPEDITED);
    while (inside_.load(std::memory_order_acquire) != 0)
        Futex(&inside_, FUTEX_WAIT_PRIVATE, 1);
}

void ConsoleMutex::WakeWanting()
{
    Futex(&inside_, FUTEX_WAKE_PRIVATE, INT_MAX);
}

} // namespace posix
