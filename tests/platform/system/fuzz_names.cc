// The lookup of names without regard to case in a real folder: the input is
// names separated by NUL bytes, the last of them the name looked up, the
// others entries made in a fresh temporary folder.  The lookup gives the
// name itself when an entry has it exactly, else the first entry in byte
// order that compares equal to it without regard to case, else the name as
// given; and the comparison is an equivalence that agrees with ASCII case
// folding on ASCII names.
#include "platform/system/names-posix.h"
#include "tests/fuzz/fuzz_check.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

using posix::SameNameIgnoringCase;

bool Ascii(const std::string& name)
{
    return std::all_of(name.begin(), name.end(), [](char c) { return (c & 0x80) == 0; });
}

bool SameAscii(const std::string& a, const std::string& b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// A name a folder can hold: '/' becomes '_', and "." and ".." get a '_'.
std::string EntryName(std::string name)
{
    std::replace(name.begin(), name.end(), '/', '_');
    if (name == "." || name == "..")
        name += '_';
    return name.substr(0, 200);
}

// The folder of one input, removed with everything in it afterwards.
struct Folder {
    fs::path path;
    Folder()
    {
        std::string pattern = (fs::temp_directory_path() / "verscan-fuzz-names-XXXXXX").string();
        FUZZ_CHECK(::mkdtemp(pattern.data()) != nullptr);
        path = pattern;
    }
    ~Folder()
    {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<std::string> names;
    std::string name;
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            names.push_back(name);
            name.clear();
        } else {
            name += char(data[i]);
        }
    }
    const std::string wanted = EntryName(name);
    if (names.size() > 16 || wanted.empty())
        return 0;

    Folder folder;
    std::set<std::string> entries; // in byte order
    for (const std::string& n : names) {
        const std::string entry = EntryName(n);
        if (entry.empty() || !entries.insert(entry).second)
            continue;
        // Every third a folder, so that folders match like files.
        if (entries.size() % 3 == 0) {
            FUZZ_CHECK(::mkdir((folder.path / entry).c_str(), 0700) == 0);
        } else {
            const int fd = ::open((folder.path / entry).c_str(), O_CREAT | O_WRONLY, 0600);
            FUZZ_CHECK(fd >= 0);
            ::close(fd);
        }
    }

    for (const std::string& entry : entries) {
        const bool same = SameNameIgnoringCase(entry, wanted);
        FUZZ_CHECK(same == SameNameIgnoringCase(wanted, entry));
        if (Ascii(entry) && Ascii(wanted))
            FUZZ_CHECK(same == SameAscii(entry, wanted));
    }
    FUZZ_CHECK(SameNameIgnoringCase(wanted, wanted));

    std::string expected = wanted;
    if (entries.count(wanted) == 0) {
        for (const std::string& entry : entries) {
            if (SameNameIgnoringCase(entry, wanted)) {
                expected = entry;
                break;
            }
        }
    }
    const std::string base = folder.path.string() + "/";
    FUZZ_CHECK(posix::MatchPathIgnoringCase(base + wanted) == base + expected);
    // One level down, through the folder matched, the same name again.
    if (expected != wanted && fs::is_directory(folder.path / expected)) {
        FUZZ_CHECK(posix::MatchPathIgnoringCase(base + wanted + "/" + wanted) ==
                   base + expected + "/" + wanted);
    }
    return 0;
}
