// Case-insensitive lookup of file names, component by component.
#include "platform/system/names-posix.h"

#include "platform/text/casefold-posix.h"
#include "platform/text/utf8-posix.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <iterator>

namespace posix {

namespace {

// A name as the sequence of its folded characters.  A byte of an
// ill-formed part stands for itself, as a value above every character, so
// that it matches nothing but the same byte.
std::u32string FoldedName(const std::string& name)
{
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(name.data());
    const int length = int(name.size()); // one component: at most a few hundred bytes
    std::u32string folded;
    int i = 0;
    while (i < length) {
        const int start = i;
        bool valid = false;
        const char32_t ch = DecodeUtf8(bytes, length, i, valid);
        if (valid) {
            folded += FoldCase(ch);
        } else {
            for (int k = start; k < i; ++k)
                folded += char32_t(0x110000 + bytes[k]);
        }
    }
    return folded;
}

// The name in folder that matches name without regard to case, the first
// in byte order of several; empty when none does or the folder cannot be
// read.  A symbolic link to nothing is no match: Windows has no file there.
std::string MatchInFolder(const std::string& folder, const std::string& name)
{
    DIR* directory = ::opendir(folder.c_str());
    if (directory == nullptr)
        return std::string();
    std::u32string wanted = FoldedName(name);
    std::string best;
    struct stat status;
    while (const struct dirent* entry = ::readdir(directory)) {
        std::string candidate = entry->d_name;
        if (candidate == "." || candidate == "..")
            continue;
        if ((best.empty() || candidate < best) && FoldedName(candidate) == wanted &&
            ::stat((folder + "/" + candidate).c_str(), &status) == 0)
            best = candidate;
    }
    ::closedir(directory);
    return best;
}

} // namespace

char32_t FoldCase(char32_t c)
{
    // The first range that ends at or after c.
    const CaseFoldRange* range =
        std::lower_bound(std::begin(kCaseFoldRanges), std::end(kCaseFoldRanges), c,
                         [](const CaseFoldRange& r, char32_t value) { return r.last < value; });
    if (range == std::end(kCaseFoldRanges) || c < range->first)
        return c;
    if ((c - range->first) % range->step != 0)
        return c;
    return static_cast<char32_t>(static_cast<int32_t>(c) + range->delta);
}

bool SameNameIgnoringCase(const std::string& a, const std::string& b)
{
    return FoldedName(a) == FoldedName(b);
}

std::string MatchPathIgnoringCase(const std::string& path)
{
    std::string matched; // the components so far, as found, each with its slash
    bool found = true;   // every component so far exists
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = std::min(path.find('/', start), path.size());
        std::string name = path.substr(start, end - start);
        if (found && !name.empty() && name != "." && name != "..") {
            struct stat status;
            if (::stat((matched + name).c_str(), &status) != 0) {
                std::string match = MatchInFolder(matched.empty() ? "." : matched, name);
                found = !match.empty();
                if (found)
                    name = match;
            }
        }
        matched += name;
        if (end < path.size())
            matched += '/';
        start = end + 1;
    }
    return matched;
}

} // namespace posix
