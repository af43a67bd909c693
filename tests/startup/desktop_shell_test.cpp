#include "startup/desktop_shell.h"

#include <gtest/gtest.h>

#include <QDir>

namespace pollwick {
namespace {

// The handler runs in the output folder, so the page must be named in full.
TEST(DefaultHandlerTest, NamesThePageByItsFullPath) {
  const QString page = QStringLiteral("out/My Survey.htm");
  const DefaultHandlerCommand command = DefaultHandlerFor(page);
  ASSERT_FALSE(command.arguments.isEmpty());
  EXPECT_EQ(command.arguments.last(),
            QDir::toNativeSeparators(QDir::current().absoluteFilePath(page)));
  EXPECT_EQ(DefaultHandlerFor(QStringLiteral("/srv/p.htm")).arguments.last(),
            QDir::toNativeSeparators(QStringLiteral("/srv/p.htm")));
}

TEST(DefaultHandlerTest, PassesAnAddressAsItIs) {
  const QString home = QStringLiteral("https://pollwick.example/");
  EXPECT_EQ(DefaultHandlerFor(home).arguments.last(), home);
}

}  // namespace
}  // namespace pollwick
