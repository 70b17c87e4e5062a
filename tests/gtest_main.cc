// The main program of the GoogleTest programs: runs the tests and exits 0
// when every one passed, SKIPPED when none failed but some were skipped
// (ctest then shows the program as skipped, with the reasons in its
// output), and 1 when one failed.
#include <gtest/gtest.h>

namespace {
constexpr int SKIPPED = 77; // the ctest tests' SKIP_RETURN_CODE
}

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    if (RUN_ALL_TESTS() != 0)
        return 1;
    return testing::UnitTest::GetInstance()->skipped_test_count() > 0 ? SKIPPED : 0;
}
