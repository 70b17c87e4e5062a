// A processor fault that the registered handler declines ends the process by
// the fault's own signal; one it accepts lets the program carry on.  Each
// case faults in a child process of its own.
#include "platform/system/exceptions.h"
#include "tests/emulator.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <ostream>
#include <string>

namespace {

EXCEPTION_DISPOSITION answer = ExceptionContinueSearch;

EXCEPTION_DISPOSITION WINAPI Answer(EXCEPTION_RECORD*, PVOID, CONTEXT*, PVOID)
{
    return answer;
}

// The processor's breakpoint instruction (breakpoint-*.cc).
extern "C" void Breakpoint() asm("test_breakpoint");

volatile int* volatile nowhere = nullptr;

// The null store is the fault asked for: no sanitizer is to stop it first.
__attribute__((no_sanitize("undefined"))) void WriteToNowhere()
{
    *nowhere = 1;
}

// Faults under a handler that gives the answer asked for; exits with 0 when
// the program carries on after the fault.
[[noreturn]] void FaultAnswering(void (*fault)(), EXCEPTION_DISPOSITION disposition)
{
    const rlimit noCore = {0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    answer = disposition;
    ExceptionHandlerRegistration registration(Answer);
    fault();
    ::_exit(0);
}

struct FaultCase {
    const char* name;
    void (*fault)();
    EXCEPTION_DISPOSITION answer;
    int signal; // 0: the program carries on
};

constexpr FaultCase kFaultCases[] = {
    {"DeclinedBreakpoint", Breakpoint, ExceptionContinueSearch, SIGTRAP},
    {"DeclinedAccessViolation", WriteToNowhere, ExceptionContinueSearch, SIGSEGV},
    {"AcceptedBreakpoint", Breakpoint, ExceptionContinueExecution, 0},
};

void PrintTo(const FaultCase& c, std::ostream* os)
{
    *os << c.name;
}

class FaultAnswer : public testing::TestWithParam<FaultCase> {};

TEST_P(FaultAnswer, EndsTheProcessByItsSignalOnlyWhenDeclined)
{
    // Under an emulator the test program cannot start itself again (the
    // kernel does not run it): the child is a fork.
    GTEST_FLAG_SET(death_test_style, UnderEmulator() ? "fast" : "threadsafe");
    const FaultCase& c = GetParam();
    if (c.signal != 0)
        EXPECT_EXIT(FaultAnswering(c.fault, c.answer), testing::KilledBySignal(c.signal), "");
    else
        EXPECT_EXIT(FaultAnswering(c.fault, c.answer), testing::ExitedWithCode(0), "");
}

INSTANTIATE_TEST_SUITE_P(, FaultAnswer, testing::ValuesIn(kFaultCases),
                         [](const testing::TestParamInfo<FaultCase>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
