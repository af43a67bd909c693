// Programs that are killed, or that run two at a time, on one settings store:
// store_driver processes type, this test kills them or lets them race, then
// starts the window again on what they left.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QProcess>
#include <algorithm>
#include <optional>

#include "tests/window/main_window_fixture.h"
#include "tests/window/store_driver_text.h"

namespace pollwick {
namespace {

using ::testing::AnyOf;
using testing::DriverQuestions;
using ::testing::ElementsAre;
using testing::MainWindowTest;
using ::testing::Optional;

// Long enough for two thousand synced writes on a busy machine.
constexpr int kTimeoutMs = 120000;

// A store_driver on the store in `config_home`.
class Driver {
 public:
  Driver(const QString& config_home, const QStringList& arguments) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), config_home);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"),
                       QStringLiteral("offscreen"));
    process_.setProcessEnvironment(environment);
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.start(QStringLiteral(POLLWICK_STORE_DRIVER), arguments);
  }
  ~Driver() {
    process_.kill();
    process_.waitForFinished(kTimeoutMs);
  }

  // Reads the driver's lines up to the first that starts with `prefix`.
  std::optional<QString> WaitFor(const QString& prefix) {
    const QDeadlineTimer deadline(kTimeoutMs);
    while (true) {
      while (process_.canReadLine()) {
        const QString line = QString::fromUtf8(process_.readLine()).trimmed();
        if (line.startsWith(prefix)) return line;
      }
      if (!process_.waitForReadyRead(deadline.remainingTime()) &&
          !process_.canReadLine()) {
        return std::nullopt;
      }
    }
  }

  // Whether the driver has written a line that starts with `prefix`, looking
  // for a millisecond at most.
  bool Said(const QString& prefix) {
    process_.waitForReadyRead(1);
    while (process_.canReadLine()) {
      if (QString::fromUtf8(process_.readLine()).startsWith(prefix)) {
        return true;
      }
    }
    return false;
  }

  void Go() {
    process_.write("go\n");
    process_.waitForBytesWritten(kTimeoutMs);
  }

  void Kill() {
    process_.kill();  // SIGKILL: nothing of the program runs after it
    process_.waitForFinished(kTimeoutMs);
  }

  bool Ends() {
    return process_.waitForFinished(kTimeoutMs) &&
           process_.exitStatus() == QProcess::NormalExit &&
           process_.exitCode() == 0;
  }

 private:
  QProcess process_;
};

TEST_F(MainWindowTest, AProgramKilledRightAfterABurstOfKeystrokesLosesNone) {
  const QString burst =
      QStringLiteral("[1] Killed?\n[s]\n\n[2] Lost?\n[r] a) No");
  Driver driver(store_.path(), {QStringLiteral("type"), burst});
  ASSERT_EQ(driver.WaitFor("done"), "done 0");
  driver.Kill();

  Restart();
  EXPECT_EQ(TextOf("Text2"), QString(burst).replace("\n", "\r\n"));
  EXPECT_THAT(dialogs_.messages, ElementsAre());
}

TEST_F(MainWindowTest,
       AStoreIsAlwaysWholeWhileWrittenAndWhenItsWriterIsKilled) {
  // Each keystroke writes a megabyte. Typing only adds to it, so a store
  // that is replaced whole never looks shorter than it was; one written in
  // place does, for a moment, and a kill then would leave it so.
  const QString questions = DriverQuestions(1000000);
  Driver driver(store_.path(),
                {QStringLiteral("type"), QStringLiteral("--preload"),
                 QString::number(questions.size()), QString(5000, u'x')});
  ASSERT_TRUE(driver.WaitFor("typed 1"));
  const QString file = store_.path() + QStringLiteral("/Brenlow/Pollwick.conf");
  const qint64 whole = QFileInfo(file).size();
  qint64 smallest = whole;
  const QDeadlineTimer deadline(kTimeoutMs);
  while (!driver.Said("typed 40") && !deadline.hasExpired()) {
    smallest = std::min(smallest, QFileInfo(file).size());
  }
  EXPECT_GE(smallest, whole);
  driver.Kill();

  Restart();
  const QString text = TextOf("Text2");
  ASSERT_TRUE(text.startsWith(questions)) << text.size();
  const QString typed = text.sliced(questions.size());
  EXPECT_GE(typed.size(), 40);
  EXPECT_EQ(typed, QString(typed.size(), u'x'));
  EXPECT_THAT(dialogs_.messages, ElementsAre());
}

TEST_F(MainWindowTest, TwoProgramsTypingAThousandTimesEachLeaveOnesLastValues) {
  // Both type into the questions box and each into a box of its own: the
  // later write of the shared value wins, and neither loses its own.
  Driver first(store_.path(), {QStringLiteral("race"), QStringLiteral("Text1"),
                               QStringLiteral("a"), QStringLiteral("1000")});
  Driver second(store_.path(), {QStringLiteral("race"), QStringLiteral("Text7"),
                                QStringLiteral("b"), QStringLiteral("1000")});
  ASSERT_TRUE(first.WaitFor("ready"));
  ASSERT_TRUE(second.WaitFor("ready"));
  first.Go();
  second.Go();
  EXPECT_EQ(first.WaitFor("done"), "done 0");
  EXPECT_EQ(second.WaitFor("done"), "done 0");
  ASSERT_TRUE(first.Ends());
  ASSERT_TRUE(second.Ends());

  const QString as(500, u'a');
  const QString bs(500, u'b');
  EXPECT_EQ(store_.OnDisk("Title"), as);
  EXPECT_EQ(store_.OnDisk("Message"), bs);
  EXPECT_THAT(store_.OnDisk("Survey Questions"),
              AnyOf(Optional(as), Optional(bs)));
  Restart();
  EXPECT_EQ(TextOf("Text1"), as);
  EXPECT_EQ(TextOf("Text7"), bs);
  EXPECT_THAT(dialogs_.messages, ElementsAre());
}

}  // namespace
}  // namespace pollwick
