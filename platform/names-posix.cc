// Case-insensitive lookup of file names, component by component.
#include "names-posix.h"

#include "casefold-posix.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <iterator>

namespace posix {

char32_t FoldCase(char32_t c)
{
    // The first range that ends at or after c.
    const CaseFoldRange* range =
        std::lower_bound(std::begin(CASE_FOLD_RANGES), std::end(CASE_FOLD_RANGES), c,
                         [](const CaseFoldRange& r, char32_t value) { return r.last < value; });
    if (range == std::end(CASE_FOLD_RANGES) || c < range->first) return c;
    if ((c - range->first) % range->step != 0) return c;
    return static_cast<char32_t>(static_cast<int32_t>(c) + range->delta);
}

// A name as the sequence of its folded characters.  A byte that starts no
// valid UTF-8 sequence stands for itself, as a value above every character,
// so that it matches nothing but the same byte.
static std::u32string FoldedName(const std::string& name)
{
    static const char32_t SMALLEST[] = {0, 0x80, 0x800, 0x10000};
    std::u32string folded;
    size_t i = 0;
    while (i < name.size()) {
        uint8_t lead = static_cast<uint8_t>(name[i]);
        // The continuation bytes the lead byte announces; -1 for no lead byte.
        int extra = lead < 0x80   ? 0
                    : lead < 0xC0 ? -1
                    : lead < 0xE0 ? 1
                    : lead < 0xF0 ? 2
                    : lead < 0xF8 ? 3
                                  : -1;
        bool valid = extra >= 0 && i + extra < name.size();
        char32_t c = valid ? lead & (0x7F >> extra) : 0;
        for (int k = 1; valid && k <= extra; k++) {
            uint8_t next = static_cast<uint8_t>(name[i + k]);
            valid = (next & 0xC0) == 0x80;
            c = (c << 6) | (next & 0x3F);
        }
        if (valid && extra > 0) valid = c >= SMALLEST[extra] && c <= 0x10FFFF;
        if (valid) {
            folded += FoldCase(c);
            i += extra + 1;
        } else {
            folded += static_cast<char32_t>(0x110000 + lead);
            i++;
        }
    }
    return folded;
}

bool SameNameIgnoringCase(const std::string& a, const std::string& b)
{
    return FoldedName(a) == FoldedName(b);
}

// The name in folder that matches name without regard to case, the first
// in byte order of several; empty when none does or the folder cannot be
// read.
static std::string MatchInFolder(const std::string& folder, const std::string& name)
{
    DIR* directory = ::opendir(folder.c_str());
    if (directory == nullptr) return std::string();
    std::u32string wanted = FoldedName(name);
    std::string best;
    while (const struct dirent* entry = ::readdir(directory)) {
        std::string candidate = entry->d_name;
        if (candidate == "." || candidate == "..") continue;
        if ((best.empty() || candidate < best) && FoldedName(candidate) == wanted) best = candidate;
    }
    ::closedir(directory);
    return best;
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
            if (::lstat((matched + name).c_str(), &status) != 0) {
                std::string match = MatchInFolder(matched.empty() ? "." : matched, name);
                found = !match.empty();
                if (found) name = match;
            }
        }
        matched += name;
        if (end < path.size()) matched += '/';
        start = end + 1;
    }
    return matched;
}

} // namespace posix
