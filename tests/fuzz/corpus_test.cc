// A fuzz harness run on its corpus in the tree (VERSCAN_FUZZ_CORPUS, a folder
// of one input per file): every input must pass the harness's checks and,
// under the sanitizers, run clean.
#include "tests/fuzz/fuzz_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

struct CheckFailure {
    const char* file;
    int line;
    const char* condition;
};

std::vector<std::filesystem::path> CorpusFiles()
{
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(VERSCAN_FUZZ_CORPUS)) {
        if (entry.is_regular_file())
            files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

TEST(FuzzCorpus, EveryInputPassesTheHarnessChecks)
{
    const std::vector<std::filesystem::path> files = CorpusFiles();
    ASSERT_FALSE(files.empty()) << "no inputs in " << VERSCAN_FUZZ_CORPUS;
    for (const std::filesystem::path& file : files) {
        std::ifstream in(file, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
        try {
            LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        } catch (const CheckFailure& failure) {
            ADD_FAILURE_AT(failure.file, failure.line)
                << file.filename().string() << ": " << failure.condition;
        }
    }
}

} // namespace

void FuzzCheckFailed(const char* file, int line, const char* condition)
{
    throw CheckFailure{file, line, condition};
}
