// The handle table: a HANDLE is the address of a live HandleObject.
#include "posix-internal.h"

#include <algorithm>
#include <vector>

namespace posix {

static std::vector<HandleObject*>& LiveHandles()
{
    static std::vector<HandleObject*> live;
    return live;
}

HANDLE AddHandle(HandleObject* object)
{
    LiveHandles().push_back(object);
    return object;
}

HandleObject* FindHandle(HANDLE handle)
{
    // The standard handles and the one data file are all there is, so a
    // search from the newest handle finds the data file first.
    std::vector<HandleObject*>& live = LiveHandles();
    for (auto it = live.rbegin(); it != live.rend(); ++it) {
        if (*it == handle) return *it;
    }
    return nullptr;
}

void RemoveHandle(HANDLE handle)
{
    std::vector<HandleObject*>& live = LiveHandles();
    live.erase(std::remove(live.begin(), live.end(), handle), live.end());
}

} // namespace posix
