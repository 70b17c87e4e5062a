// Signal handlers for the check of what handlers call (signal_safety.py):
// one that keeps to the functions safe there and one for each way of
// breaking the rule, each a step or two away from the handler.  The program
// is built and read, never run.
#include "platform/api/compiler.h"

#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

namespace {

void* volatile kept;
void (*volatile hook)(int);
pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;

NOIPA void WriteAndResignal(int sig)
{
    ssize_t ignored = ::write(2, "x", 1);
    (void)ignored;
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    ::sigaction(sig, &dfl, nullptr);
}

NOIPA void Allocate()
{
    kept = ::malloc(16);
}

NOIPA void Lock()
{
    ::pthread_mutex_lock(&mutex);
}

} // namespace

extern "C" SIGNAL_HANDLER void Safe(int sig)
{
    WriteAndResignal(sig);
}

extern "C" SIGNAL_HANDLER void MallocInHelper(int sig)
{
    WriteAndResignal(sig);
    Allocate();
}

extern "C" SIGNAL_HANDLER void NewInHandler(int)
{
    kept = new char[32];
}

extern "C" SIGNAL_HANDLER void LockInHelper(int)
{
    Lock();
}

extern "C" SIGNAL_HANDLER void CallThroughPointer(int sig)
{
    hook(sig);
}

int main()
{
    // Outside a handler anything goes: no finding.
    Allocate();
    Lock();
    void (*const handlers[])(int) = {Safe, MallocInHelper, NewInHandler, LockInHelper,
                                     CallThroughPointer};
    for (auto handler : handlers)
        ::signal(SIGUSR1, handler);
    return 0;
}
