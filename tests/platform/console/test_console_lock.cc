// The console lock: one thread at a time holds it, whether it came in as the
// thread that made the lock (also the quick way) or as any other, and a
// holder may take it again.
#include "platform/console/console-lock-posix.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

namespace {

using posix::ConsoleMutex;

// With the making thread favoured, and with no thread favoured, as where
// the kernel has no membarrier; the making thread coming in by lock() or,
// where it can, by TryLockQuickly, as the console's calls do.
struct Way {
    const char* name;
    ConsoleMutex::Favour favour;
    bool quickly;
};
constexpr Way kWays[] = {
    {"favoured maker", ConsoleMutex::kFavourMaker, false},
    {"favoured maker, quickly", ConsoleMutex::kFavourMaker, true},
    {"no favour", ConsoleMutex::kNoFavour, false},
    {"no favour, quickly", ConsoleMutex::kNoFavour, true},
};

// The analysis cannot follow a lock taken one of two ways: it checks no
// part of this test.
void OneHolderAtATime() NO_THREAD_SAFETY_ANALYSIS
{
    for (const Way& way : kWays) {
        SCOPED_TRACE(way.name);
        ConsoleMutex mutex(way.favour); // made here: this thread is the one favoured
        constexpr int kRounds = 20000;
        long counter = 0; // changed only under the lock, not atomically
        int holders = 0;
        bool overlapped = false;
        // Long enough inside for another thread to try to come in meanwhile.
        auto inside = [&] {
            overlapped |= ++holders != 1;
            for (volatile int step = 0; step < 100; step = step + 1) {}
            counter = counter + 1;
            --holders;
        };
        auto work = [&] {
            for (int i = 0; i < kRounds; ++i) {
                std::lock_guard<ConsoleMutex> held(mutex);
                inside();
            }
        };
        int quickRounds = 0;
        auto makerWork = [&] {
            for (int i = 0; i < kRounds; ++i) {
                if (way.quickly && mutex.TryLockQuickly()) {
                    inside();
                    mutex.UnlockQuickly();
                    ++quickRounds;
                } else {
                    std::lock_guard<ConsoleMutex> held(mutex);
                    inside();
                }
            }
        };
        std::thread first(work), second(work);
        makerWork();
        first.join();
        second.join();
        EXPECT_FALSE(overlapped);
        EXPECT_EQ(counter, 3L * kRounds);
        if (way.favour == ConsoleMutex::kNoFavour) {
            EXPECT_EQ(quickRounds, 0);
        }
    }
}

TEST(ConsoleLock, OneHolderAtATimeWhicheverWayItCameIn)
{
    OneHolderAtATime();
}

// The quick way is for the favoured thread alone, holding nothing: it leaves
// a thread that holds the mutex, or any other thread, to lock().
void QuickWayRefusals() NO_THREAD_SAFETY_ANALYSIS
{
    ConsoleMutex mutex;
    if (!mutex.TryLockQuickly())
        GTEST_SKIP() << "no membarrier here: no thread is favoured";
    EXPECT_FALSE(mutex.HeldAgain());
    EXPECT_FALSE(mutex.TryLockQuickly()); // held already
    mutex.UnlockQuickly();

    mutex.lock();
    EXPECT_FALSE(mutex.TryLockQuickly());
    mutex.unlock();

    bool otherCameInQuickly = true;
    std::thread other([&] { otherCameInQuickly = mutex.TryLockQuickly(); });
    other.join();
    EXPECT_FALSE(otherCameInQuickly);

    // Nothing of those refusals is held: another thread gets in.
    bool otherGotIn = false;
    std::thread taker([&] {
        std::lock_guard<ConsoleMutex> held(mutex);
        otherGotIn = true;
    });
    taker.join();
    EXPECT_TRUE(otherGotIn);
}

TEST(ConsoleLock, OnlyTheFavouredThreadHoldingNothingComesInQuickly)
{
    QuickWayRefusals();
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
