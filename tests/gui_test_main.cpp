// Test main for window tests: the application object on the offscreen platform, with services
// that never show a modal box (tests record and answer boxes with testing::DialogRecorder).
#include <cstdlib>

#include <gtest/gtest.h>

#include "platform/app.h"
#include "platform/testing.h"

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ::testing::InitGoogleTest(&argc, argv);
    platform::App app(argc, argv);
    platform::testing::install_headless_services();
    return RUN_ALL_TESTS();
}
