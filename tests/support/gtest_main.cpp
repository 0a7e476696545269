// gtest entry for tests without a QApplication.
#include "tests/support/fencecheck.h"

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    testfence::requireInside(argv[0]);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
