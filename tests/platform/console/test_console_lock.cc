// The console lock: one thread at a time holds it, whether it came in as the
// thread that made the lock or as any other, and a holder may take it again.
#include "platform/console/console-lock-posix.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

namespace {

using posix::ConsoleMutex;

// With the making thread favoured, and with no thread favoured, as where
// the kernel has no membarrier.
TEST(ConsoleLock, OneHolderAtATimeWhicheverWayItCameIn)
{
    for (ConsoleMutex::Favour favour : {ConsoleMutex::kFavourMaker, ConsoleMutex::kNoFavour}) {
        SCOPED_TRACE(favour == ConsoleMutex::kFavourMaker ? "favoured maker" : "no favour");
        ConsoleMutex mutex(favour); // made here: this thread is the one favoured
        constexpr int kRounds = 20000;
        long counter = 0; // changed only under the lock, not atomically
        int holders = 0;
        bool overlapped = false;
        auto work = [&] {
            for (int i = 0; i < kRounds; ++i) {
                std::lock_guard<ConsoleMutex> held(mutex);
                overlapped |= ++holders != 1;
                counter = counter + 1;
                --holders;
            }
        };
        std::thread first(work), second(work);
        work();
        first.join();
        second.join();
        EXPECT_FALSE(overlapped);
        EXPECT_EQ(counter, 3L * kRounds);
    }
}

// The thread-safety analysis knows no lock taken twice: it checks no part of
// this test.
void TakeItTwiceThenReleaseItTwice() NO_THREAD_SAFETY_ANALYSIS
{
    ConsoleMutex mutex;
    bool otherGotIn = false;
    mutex.lock();
    mutex.lock();
    EXPECT_TRUE(mutex.HeldAgain());
    std::thread other([&] {
        std::lock_guard<ConsoleMutex> held(mutex);
        otherGotIn = true;
    });
    mutex.unlock();
    EXPECT_FALSE(mutex.HeldAgain());
    // Still held: the other thread cannot have come in.
    EXPECT_FALSE(otherGotIn);
    mutex.unlock();
    other.join();
    EXPECT_TRUE(otherGotIn);
}

TEST(ConsoleLock, HolderTakesItAgainAndOnlyTheOutermostReleaseLetsItGo)
{
    TakeItTwiceThenReleaseItTwice();
}

} // namespace
