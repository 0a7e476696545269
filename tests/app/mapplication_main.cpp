// gtest entry for tests of the application object: the process's application is an MApplication,
// as on the station. Offscreen unless the test runs under Xvfb.
#include "app/mapplication.h"
#include "tests/support/fencecheck.h"

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    testfence::requireInside(argv[0]);
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    MApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
