// A failed check of a harness built for libFuzzer: the message, then an
// abort, which libFuzzer takes as a crash and saves the input of.
#include "tests/fuzz/fuzz_check.h"

#include <cstdio>
#include <cstdlib>

void FuzzCheckFailed(const char* file, int line, const char* condition)
{
    std::fprintf(stderr, "%s:%d: check failed: %s\n", file, line, condition);
    std::abort();
}
