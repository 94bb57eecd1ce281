// GoogleTest's main, except that a run in which a case skipped and none failed exits with
// DVK_TEST_SKIP_CODE, which ctest reports as skipped (SKIP_RETURN_CODE): "Passed" never
// hides a case that did not run, and a failure still exits 1 whatever else skipped.
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    const int failed = RUN_ALL_TESTS();
    const auto* run = testing::UnitTest::GetInstance();
    if (failed == 0 && run->skipped_test_count() > 0) return DVK_TEST_SKIP_CODE;
    return failed;
}
