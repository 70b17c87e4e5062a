// The handle table: a HANDLE is the address of a live HandleObject.
#include "platform/system/handles-posix.h"

#include <algorithm>
#include <vector>

namespace posix {
namespace {

std::vector<HandleObject*>& LiveHandles()
{
    static std::vector<HandleObject*> live;
    return live;
}

// The cached file while none is open: its handle is the address of this
// cache, which is no handle object, so no caller holds it.
FileCache noFile;
constexpr CachedFile kNoCachedFile = {&noFile, &noFile};

// The handle found last while none is: no handle object, so no caller holds it.
HandleObject noHandle;

} // namespace

CachedFile cachedFile = kNoCachedFile;
ConsoleHooks consoleHooks;

HANDLE AddHandle(HandleObject* object)
{
    LiveHandles().push_back(object);
    if (object->cache != nullptr)
        cachedFile = {object, object->cache};
    return object;
}

std::atomic<HandleObject*> lastFoundHandle{&noHandle};

// From the first: the standard handles, which the console calls are given,
// come first.
HandleObject* FindHandleInTable(HANDLE handle)
{
    for (HandleObject* live : LiveHandles()) {
        if (live == handle) {
            lastFoundHandle.store(live, std::memory_order_relaxed);
            return live;
        }
    }
    return nullptr;
}

void RemoveHandle(HANDLE handle)
{
    // Before the object can go: a later lookup must not find it.
    HandleObject* last = static_cast<HandleObject*>(handle);
    lastFoundHandle.compare_exchange_strong(last, &noHandle, std::memory_order_relaxed);
    if (consoleHooks.handleRemoved != nullptr)
        consoleHooks.handleRemoved(handle);
    std::vector<HandleObject*>& live = LiveHandles();
    live.erase(std::remove(live.begin(), live.end(), handle), live.end());
    if (cachedFile.handle != handle)
        return;
    cachedFile = kNoCachedFile;
    for (auto it = live.rbegin(); it != live.rend(); ++it) {
        if ((*it)->cache != nullptr) {
            cachedFile = {*it, (*it)->cache};
            break;
        }
    }
}

} // namespace posix
