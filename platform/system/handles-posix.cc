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

// The cached file's handle while none is open: no handle object, so no
// caller holds it.
char noFile;

// The cached file goes back to its handle object's own cache.
void Uncache()
{
    if (cachedFile.handle == &noFile)
        return;
    static_cast<HandleObject*>(cachedFile.handle)->cache = new FileCache(cachedFile.cache);
    cachedFile = {&noFile, FileCache()};
}

// Makes object, a regular file, the cached file: its cache moves into
// cachedFile, and the one there before back to its own object.
void Cache(HandleObject* object)
{
    Uncache();
    cachedFile = {object, *object->cache};
    delete object->cache;
    object->cache = &cachedFile.cache;
}

// The handle found last while none is: no handle object, so no caller holds it.
HandleObject noHandle;

} // namespace

CachedFile cachedFile = {&noFile, FileCache()};
ConsoleHooks consoleHooks;

HANDLE AddHandle(HandleObject* object)
{
    LiveHandles().push_back(object);
    if (object->cache != nullptr)
        Cache(object);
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
    // The object's cache is its own again, for its owner to delete.
    Uncache();
    for (auto it = live.rbegin(); it != live.rend(); ++it) {
        if ((*it)->cache != nullptr) {
            Cache(*it);
            break;
        }
    }
}

} // namespace posix
