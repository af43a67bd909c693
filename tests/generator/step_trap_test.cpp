/*
 * Tests StepTrap, which runs each numbered step and catches whatever it throws. For a failure it
 * reports the step number, the location prefix and a description, returns false, and lets the
 * caller go on to the next step. Fail reports a step without running anything, and line() gives
 * the step of the most recent Run.
 */
#include "generator/step_trap.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/support/recording_host.h"

namespace pollwick {
namespace {

using ::testing::ElementsAre;

TEST(StepTrapTest, ReportsEachFailedStepAndGoesOn) {
  testing::RecordingReporter reporter;
  StepTrap trap("in Handler ", reporter);
  EXPECT_EQ(trap.line(), 0);
  std::vector<int> ran;
  EXPECT_TRUE(trap.Run(100, [&] { ran.push_back(100); }));
  EXPECT_FALSE(trap.Run(102, [&] {
    ran.push_back(102);
    throw StepFailure("first");
  }));
  // For a standard exception, its what() text becomes the description.
  EXPECT_FALSE(trap.Run(104, [] { throw std::out_of_range("second"); }));
  // A thrown value that is not an exception is reported as "Unknown failure".
  EXPECT_FALSE(trap.Run(106, [] { throw 7; }));
  trap.Fail(108, "found by a test");
  EXPECT_TRUE(trap.Run(110, [&] { ran.push_back(110); }));

  EXPECT_THAT(ran, ElementsAre(100, 102, 110));
  EXPECT_THAT(reporter.Lines(), ElementsAre(102, 104, 106, 108));
  EXPECT_EQ(reporter.reports[0].description, "first");
  EXPECT_EQ(reporter.reports[1].description, "second");
  EXPECT_EQ(reporter.reports[2].description, "Unknown failure");
  EXPECT_EQ(reporter.reports[3].description, "found by a test");
  EXPECT_EQ(reporter.reports[3].location, "in Handler ");
  EXPECT_EQ(trap.line(), 110);
}

}  // namespace
}  // namespace pollwick
