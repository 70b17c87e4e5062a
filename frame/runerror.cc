// The run-time error stop.
#include "frame/runerror.h"

#include "frame/exit.h"

namespace verscan {

RUNERRORSTATETYPE RUNERRORSTATE;

// The frame of the function that called the one this is written in: with
// frame pointers kept, the first word of a frame is the caller's frame.
#define CALLERFRAME() (*static_cast<void**>(__builtin_frame_address(0)))

void IOCHECKFAILED(void* address, void* frame)
{
    uint16_t number = INOUTRES;
    INOUTRES = 0;
    HANDLEERRORADDRFRAME(number, address, frame);
}

__attribute__((noinline)) void RANGEERROR()
{
    HANDLEERRORADDRFRAME(201, __builtin_return_address(0), CALLERFRAME());
}

__attribute__((noinline)) void HANDLEERROR(int32_t number)
{
    HANDLEERRORADDRFRAME(number, __builtin_return_address(0), CALLERFRAME());
}

void HANDLEERRORADDRFRAME(int32_t number, void* address, void* frame)
{
    ERRORCODE = static_cast<uint16_t>(number);
    ERRORADDR = address;
    ERRORBASE = frame;
    HALT(ERRORCODE);
}

__attribute__((noinline)) void RUNERROR(uint16_t number)
{
    ERRORCODE = number;
    ERRORADDR = __builtin_return_address(0);
    ERRORBASE = CALLERFRAME();
    HALT(ERRORCODE);
}

void HALT(int32_t exitCode)
{
    operatingsystem_result = exitCode;
    DO_EXIT();
}

} // namespace verscan
