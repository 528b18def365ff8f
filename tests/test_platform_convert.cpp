#include <gtest/gtest.h>

#include "platform/convert.h"

TEST(Convert, StrictInteger) { EXPECT_EQ(platform::str_to_int("12"), 12); }
