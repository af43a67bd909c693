#include "window/settings.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QDir>

#include "tests/window/store_folder.h"

namespace pollwick {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::StoreFolder;

class SettingsTest : public ::testing::Test {
 protected:
  Settings NewSettings() {
    return Settings(
        [this](const QString& problem) { problems_.push_back(problem); });
  }

  StoreFolder store_;
  std::vector<QString> problems_;
};

TEST_F(SettingsTest, TextsComeBackCharacterForCharacter) {
  const QString texts[] = {
      QString(),
      QStringLiteral("   "),
      QStringLiteral("[1] Name?\r\n[s]\r\n\r\n"),
      QStringLiteral("@Variant(0)"),
      QStringLiteral("C:\\Surveys\\ and \"quotes\" = ; # [x]"),
      QStringLiteral("Gr\u00fc\u00dfe \u20ac \u00a0\t end"),
  };
  for (const QString& text : texts) {
    NewSettings().Write(QStringLiteral("Message"), text);
    EXPECT_EQ(NewSettings().Read(QStringLiteral("Message"), "default"), text);
    EXPECT_EQ(store_.OnDisk(QStringLiteral("Message")), text);
  }
  EXPECT_THAT(problems_, ElementsAre());
}

TEST_F(SettingsTest, TheLaterOfTwoRunningCopiesWins) {
  Settings first = NewSettings();
  Settings second = NewSettings();
  first.Write(QStringLiteral("Title"), QStringLiteral("first"));
  second.Write(QStringLiteral("Title"), QStringLiteral("second"));
  first.Write(QStringLiteral("Message"), QStringLiteral("kept"));
  EXPECT_EQ(store_.OnDisk(QStringLiteral("Title")), "second");
  EXPECT_EQ(store_.OnDisk(QStringLiteral("Message")), "kept");
}

TEST_F(SettingsTest, AnUnreadableStoreIsReportedAndGivesTheDefault) {
  QDir(store_.path()).mkpath(QStringLiteral("Brenlow/Pollwick.conf"));
  Settings settings = NewSettings();
  EXPECT_EQ(settings.Read(QStringLiteral("Title"), "none"), "none");
  settings.Read(QStringLiteral("Message"), QString());
  ASSERT_EQ(problems_.size(), 1u);
  EXPECT_THAT(problems_[0].toStdString(), HasSubstr("could not be read"));
}

}  // namespace
}  // namespace pollwick
