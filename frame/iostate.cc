// The I/O result, one per thread.
#include "frame/iostate.h"

namespace verscan {

thread_local uint16_t INOUTRES = 0;

} // namespace verscan
