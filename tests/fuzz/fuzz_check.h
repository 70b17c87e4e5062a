// What the fuzz harnesses (fuzz_*.cc in the test folders) share: the entry
// point each defines, LLVMFuzzerTestOneInput, which libFuzzer calls with
// inputs of its own and the corpus test (corpus_test.cc) with the inputs kept
// in the tree; and FUZZ_CHECK, a property of the input that must hold.  A
// check that fails ends the input: the corpus test reports it as a failure
// of that input, libFuzzer saves the input as a crash.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

// Does not return: the corpus test throws, the fuzzer aborts.
[[noreturn]] void FuzzCheckFailed(const char* file, int line, const char* condition);

#define FUZZ_CHECK(condition)                                                                      \
    ((condition) ? static_cast<void>(0) : FuzzCheckFailed(__FILE__, __LINE__, #condition))

// The input read from the front, as the operands of calls; 0 once it is
// used up, so that any input is a whole sequence of calls.
struct FuzzInput {
    const uint8_t* data;
    size_t size;

    uint8_t Byte()
    {
        if (size == 0)
            return 0;
        --size;
        return *data++;
    }
    // Four bytes, the first lowest.
    uint32_t Word()
    {
        uint32_t w = 0;
        for (int i = 0; i < 4; ++i)
            w |= uint32_t(Byte()) << (8 * i);
        return w;
    }
};
