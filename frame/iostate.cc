// The I/O result, one for the process (iostate.h).
#include "frame/iostate.h"

namespace verscan {

IOSTATETYPE IOSTATE;

} // namespace verscan
