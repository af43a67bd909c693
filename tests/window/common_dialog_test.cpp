/*
 * Checks QtFileFilter, which turns "description|patterns" pairs into the filter strings that Qt's
 * file dialogs take.
 */
#include "window/common_dialog.h"

#include <gtest/gtest.h>

#include "generator/step_trap.h"

namespace pollwick {
namespace {

TEST(QtFileFilterTest, PairsBecomeQtFilters) {
  const struct {
    QString filter, qt;
  } cases[] = {
      {"", ""},
      {"Picture Files (*.bmp;*.jpg;*.jpeg;*.gif;*.png)|"
       "*.bmp;*.jpg;*.jpeg;*.gif;*.png",
       "Picture Files (*.bmp;*.jpg;*.jpeg;*.gif;*.png) "
       "(*.bmp *.jpg *.jpeg *.gif *.png)"},
      {"Text|*.txt|All|*.*", "Text (*.txt);;All (*.*)"},
  };
  // Each pair becomes "description (patterns)" with the semicolons turned to spaces, and pairs are
  // joined by ";;". A description is kept whole even when it already lists its patterns.
  for (const auto& c : cases) {
    EXPECT_EQ(QtFileFilter(c.filter), c.qt) << c.filter.toStdString();
  }
  // An odd number of pieces leaves a description without patterns, and that throws StepFailure.
  EXPECT_THROW(QtFileFilter("Text|*.txt|All"), StepFailure);
}

}  // namespace
}  // namespace pollwick
