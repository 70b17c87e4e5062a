// Windows error numbers to I/O results.
#include "frame/iostate.h"

namespace verscan {

struct OSERRORMAPPING {
    uint32_t WINDOWSERROR;
    uint16_t IORESULT;
};

// Numbers not listed here and outside 19 to 31 pass through unchanged.
constexpr OSERRORMAPPING OSERRORTABLE[] = {
    {32, 5},    // ERROR_SHARING_VIOLATION
    {112, 101}, // ERROR_DISK_FULL
    {145, 5},   // ERROR_DIR_NOT_EMPTY
    {183, 5},   // ERROR_ALREADY_EXISTS
    {206, 3},   // ERROR_FILENAME_EXCED_RANGE
};

void MAPOSERROR(uint32_t windowsError)
{
    if (windowsError >= 19 && windowsError <= 31) {
        INOUTRES = static_cast<uint16_t>(windowsError + 131); // device errors 150 to 162
        return;
    }
    for (const OSERRORMAPPING& mapping : OSERRORTABLE) {
        if (mapping.WINDOWSERROR == windowsError) {
            INOUTRES = mapping.IORESULT;
            return;
        }
    }
    INOUTRES = static_cast<uint16_t>(windowsError);
}

} // namespace verscan
