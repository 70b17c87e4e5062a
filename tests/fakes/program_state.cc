/*
 * Restores the product's globals between test cases: the real start-up code runs first, then the
 * console module's variables are assigned directly.
 */
#include "tests/fakes/program_state.h"

#include "console/console.h"
#include "console/keyboard.h"
#include "frame/standardstreams.h"
#include "tests/fakes/fake_windows.h"

namespace fake {

void ResetProgramState()
{
    using namespace verscan;
    RUNTIMECOREINIT();
    CHECKBREAK = true;
    CHECKEOF = false;
    BREAKHANDLERSLOT = nullptr;
    PREVBREAKHANDLER = nullptr;
    PENDINGCODE = 0;
    PENDINGEXTENDED = false;
    ALTNUMACTIVE = false;
    ALTNUMCODE = 0;
    // Last, so that tests counting recorded calls start from none.
    Forget();
}

} // namespace fake
