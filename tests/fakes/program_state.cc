/*
 * Returns the product's global variables to their start values between test cases, so that no case
 * depends on an earlier one.
 */
#include "tests/fakes/program_state.h"

#include "console/console.h"
#include "console/keyboard.h"
#include "frame/errorreport.h"
#include "frame/exit.h"
#include "frame/iostate.h"
#include "frame/runerror.h"
#include "frame/standardstreams.h"
#include "frame/textstream.h"
#include "report/filevar.h"
#include "tests/fakes/fake_windows.h"

namespace fake {

void ResetProgramState()
{
    using namespace verscan;
    IOSTATE = IOSTATETYPE{};
    RUNERRORSTATE = RUNERRORSTATETYPE{};
    ERRORREPORTSTATE = ERRORREPORTSTATETYPE{};
    EXITSTATE = EXITSTATETYPE{};
    TEXTSTREAMSTATE = TEXTSTREAMSTATETYPE{};
    STANDARDSTREAMSSTATE = STANDARDSTREAMSSTATETYPE{};
    CONSOLESTATE = CONSOLESTATETYPE{};
    KEYBOARDSTATE = KEYBOARDSTATETYPE{};
    FILEVARSTATE = FILEVARSTATETYPE{};
    // Follows the assignments, which would otherwise wipe what the start-up sets.
    RUNTIMECOREINIT();
    // Comes last, since tests count calls exactly: EveryStatementReachesStandardOutput expects
    // two.
    Forget();
}

} // namespace fake
