// MAPOSERROR: Windows error numbers to I/O results.
#include "frame/iostate.h"

#include <gtest/gtest.h>

namespace verscan {
namespace {

TEST(MapOsErrorTest, MapsWindowsErrorsToIoResults)
{
    struct Case {
        uint32_t windowsError;
        uint16_t expected;
    };
    // 0x100CE has 206 in its low word but must give 0xCE, not 3: the whole 32-bit number is
    // matched before it is cut to 16 bits.
    const Case cases[] = {
        {0, 0},          {2, 2},    {5, 5},   {18, 18},   {19, 150},
        {25, 156},       {31, 162}, {32, 5},  {33, 33},   {112, 101},
        {145, 5},        {183, 5},  {206, 3}, {109, 109}, {0x12345, 0x2345},
        {0x100CE, 0xCE},
    };
    // Starting from 1 shows that error 0 really stores 0.
    for (const Case& c : cases) {
        INOUTRES = 1;
        MAPOSERROR(c.windowsError);
        EXPECT_EQ(INOUTRES, c.expected) << "Windows error " << c.windowsError;
    }
    INOUTRES = 0;
}

} // namespace
} // namespace verscan
