/*
 * Checks the starting state of a new CaptureShared.
 */
#include <gtest/gtest.h>
#include <memory>
#include "ring.h"
using namespace DISTRHO;
// A streamSerial of 0 means closed, so generations start at 1.
TEST(Placeholder, Builds) { auto s = std::make_unique<CaptureShared>(); EXPECT_EQ(s->resetSerial.load(), 1u); }
