// The console module.  Until its driver is in place OUTPUT and INPUT keep
// the default handle driver the run-time core bound them to.
#include "console/console.h"

namespace verscan {

void CONSOLEINIT() {}
void CONSOLEFINAL() {}

} // namespace verscan
