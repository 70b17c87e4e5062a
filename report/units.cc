// The module table and its walks.
#include "report/units.h"

#include "console/console.h"
#include "frame/exit.h"
#include "frame/standardstreams.h"

namespace verscan {

// Resource support, the disk module and the resource-string tables hold a
// place in the order and have nothing to do.
static void RESOURCESUPPORTINIT() {}
static void DISKMODULEINIT() {}
static void RESOURCESTRINGSFINAL() {}

INITFINALTABLE INITFINAL = {
    5,
    0,
    {
        {RUNTIMECOREINIT, nullptr},
        {RESOURCESUPPORTINIT, nullptr},
        {DISKMODULEINIT, nullptr},
        {nullptr, RESOURCESTRINGSFINAL},
        {CONSOLEINIT, CONSOLEFINAL},
    },
};

void INITIALIZEUNITS()
{
    FINALIZEUNITSFUNC = FINALIZEUNITS;
    for (int32_t number = 1; number <= INITFINAL.COUNT; number++) {
        const INITFINALENTRY& entry = INITFINAL.ENTRIES[number - 1];
        if (entry.INIT != nullptr) {
            entry.INIT();
        }
        INITFINAL.COMPLETED = number;
    }
}

void FINALIZEUNITS()
{
    while (INITFINAL.COMPLETED > 0) {
        int32_t number = INITFINAL.COMPLETED;
        INITFINAL.COMPLETED = number - 1;
        const INITFINALENTRY& entry = INITFINAL.ENTRIES[number - 1];
        if (entry.FINAL != nullptr) {
            entry.FINAL();
        }
    }
}

} // namespace verscan
