// The I/O result, one for the process (iostate.h).
#include "frame/iostate.h"

namespace verscan {

uint16_t INOUTRES = 0;

} // namespace verscan
