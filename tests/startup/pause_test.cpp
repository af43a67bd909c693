#include "startup/pause.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTimer>
#include <ctime>

namespace pollwick {
namespace {

TEST(PauseTest, WaitsItsTimeWhileEventsAreHandledAndNoCoreSpins) {
  int handled = 0;
  QTimer ticker;
  QObject::connect(&ticker, &QTimer::timeout, [&] { ++handled; });
  ticker.start(20);
  QElapsedTimer elapsed;
  elapsed.start();
  const std::clock_t processor_before = std::clock();

  Pause(std::chrono::milliseconds(400));

  const double processor_ms =
      1000.0 * static_cast<double>(std::clock() - processor_before) /
      CLOCKS_PER_SEC;
  EXPECT_GE(elapsed.elapsed(), 400);
  EXPECT_LT(elapsed.elapsed(), 2000);
  EXPECT_GE(handled, 5);
  // A loop that polls the clock would burn about the whole wait.
  EXPECT_LT(processor_ms, 100.0);
}

}  // namespace
}  // namespace pollwick
