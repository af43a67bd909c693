// The Answers window on recorders, running the real collector on real
// ports with a database of the test's own.
#include "window/answers_window.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <vector>

#include "tests/collector/http_client.h"
#include "tests/support/held_port.h"
#include "tests/support/sample_page.h"
#include "tests/support/temp_folder.h"
#include "tests/window/recorders.h"
#include "tests/window/store_folder.h"

namespace pollwick {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using testing::TempFolder;

using testing::HoldPort;
using testing::PortOf;

class AnswersWindowTest : public ::testing::Test {
 protected:
  AnswersWindowTest() : old_data_(qgetenv("XDG_DATA_HOME")) {
    qputenv("XDG_DATA_HOME", QByteArray::fromStdString(data_ / "data"));
    store_.Preset(kAnswersPortValue, QStringLiteral("0"));
    testing::WriteFile(pages_ / "My Product Survey.htm",
                       testing::SamplePage("00:00:00|01-01-2026"));
  }
  ~AnswersWindowTest() override {
    for (const int fd : held_) close(fd);
    qputenv("XDG_DATA_HOME", old_data_);
  }

  AnswersWindow& Open(const QString& lan_host, const std::string& folder) {
    window_ = std::make_unique<AnswersWindow>(dialogs_, shell_, settings_,
                                              lan_host, output_, log_);
    window_->show();
    window_->Start(QString::fromStdString(folder));
    return *window_;
  }
  template <typename Widget>
  Widget* Child(const char* name) {
    return window_->findChild<Widget*>(QLatin1String(name));
  }
  QString Failures() {
    return Child<QPlainTextEdit>("Failures")->toPlainText();
  }
  // The results token, from serve's second line.
  std::string Token() {
    const std::string lines = output_.str();
    const std::size_t at = lines.rfind("?token=") + 7;
    return lines.substr(at, lines.find('\n', at) - at);
  }

  // Holds `port` and the spare ports after it, so that none can be bound.
  void HoldAllFrom(std::uint16_t port) {
    for (int next = port; next <= port + 20; ++next)
      held_.push_back(HoldPort(next));
  }

  testing::StoreFolder store_;
  testing::RecordingDialogs dialogs_;
  testing::RecordingShell shell_;
  Settings settings_{[](const QString&) {}};
  TempFolder pages_, data_;
  QByteArray old_data_;
  std::ostringstream output_, log_;
  std::vector<int> held_;
  std::unique_ptr<AnswersWindow> window_;
};

// Each failure is one line in the window; the window stays.
TEST_F(AnswersWindowTest, FailuresShowAsOneLineEach) {
  TempFolder empty;
  TempFolder late;
  // A line that no longer holds goes: a page written into a
  // folder that had none.
  Open(QStringLiteral("192.0.2.7"), late.folder());
  ASSERT_THAT(Failures().toStdString(), HasSubstr("holds no survey pages"));
  testing::WriteFile(late / "Late.htm",
                     testing::SamplePage("00:00:00|01-01-2026"));
  for (int waited = 0; Failures() != "" && waited < 10000; waited += 50) {
    QTest::qWait(50);
  }
  EXPECT_EQ(Failures().toStdString(), "");
  const int taken = HoldPort(0);
  held_.push_back(taken);
  const struct {
    const char* name;
    std::function<std::string()> arrange;  // the folder to collect from
    const char* line;
    bool collecting;
  } cases[] = {
      {"a folder without pages", [&] { return empty.folder(); },
       "holds no survey pages (.htm or .html files).", true},
      {"a folder that is not there", [&] { return pages_ / "gone"; },
       "Cannot collect: ", false},
      {"a port that cannot be bound",
       [&] {
         HoldAllFrom(PortOf(taken) + 1);
         store_.Preset(kAnswersPortValue, QString::number(PortOf(taken)));
         return pages_.folder();
       },
       "Cannot collect: cannot listen on 0.0.0.0:", false},
      {"a database that cannot be opened",
       [&] {
         testing::WriteFile(data_ / "file", "not a folder");
         qputenv("XDG_DATA_HOME", QByteArray::fromStdString(data_ / "file"));
         return pages_.folder();
       },
       "Cannot collect: cannot make the folder ", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AnswersWindow& window = Open(QStringLiteral("192.0.2.7"), c.arrange());
    EXPECT_THAT(Failures().toStdString(), HasSubstr(c.line));
    EXPECT_THAT(Failures().toStdString(), Not(HasSubstr("\n")));
    EXPECT_EQ(window.port() != 0, c.collecting);
    EXPECT_TRUE(window.isVisible());
  }
}

TEST_F(AnswersWindowTest, TakesTheNextFreePortAndStopFreesIt) {
  const int taken = HoldPort(0);
  held_.push_back(taken);
  store_.Preset(kAnswersPortValue, QString::number(PortOf(taken)));
  AnswersWindow& window = Open(QStringLiteral("192.0.2.7"), pages_.folder());
  const std::uint16_t port = window.port();
  EXPECT_GT(port, PortOf(taken));
  EXPECT_LE(port, PortOf(taken) + 20);
  EXPECT_EQ(Failures(), "");
  // Serve's two lines, with the port taken.
  EXPECT_THAT(output_.str(),
              ::testing::StartsWith("listening on http://0.0.0.0:" +
                                    std::to_string(port) + "/\nresults: "));
  EXPECT_EQ(HoldPort(port), -1);

  Child<QPushButton>("Stop")->click();
  const int again = HoldPort(port);
  EXPECT_NE(again, -1);
  held_.push_back(again);
  EXPECT_EQ(window.port(), 0);
  EXPECT_FALSE(Child<QPushButton>("Results")->isEnabled());
  // The address leads nowhere now.
  EXPECT_EQ(Child<QLineEdit>("Address")->text(), "");
  EXPECT_TRUE(Child<QLabel>("QrCode")->pixmap().isNull());
  EXPECT_FALSE(Child<QPushButton>("Copy")->isEnabled());
}

// The address of the chosen page with its code and Copy, or a plain
// warning where the machine has no address on a network.
TEST_F(AnswersWindowTest, ShowsTheAddressForTheNetworkOrAWarning) {
  for (const QString& lan_host : {QStringLiteral("192.0.2.7"), QString()}) {
    SCOPED_TRACE(lan_host.toStdString());
    AnswersWindow& window = Open(lan_host, pages_.folder());
    const QString address = Child<QLineEdit>("Address")->text();
    const bool reachable = !lan_host.isEmpty();
    EXPECT_EQ(address, reachable ? QStringLiteral("http://192.0.2.7:%1/"
                                                  "My%20Product%20Survey.htm")
                                       .arg(window.port())
                                 : QString());
    EXPECT_EQ(Child<QLabel>("QrCode")->pixmap().isNull(), !reachable);
    EXPECT_EQ(Child<QLabel>("NoAddressWarning")->isVisible(), !reachable);
    EXPECT_EQ(Child<QPushButton>("Copy")->isEnabled(), reachable);
    // The results, opened on this machine, share the same address; without
    // one, the address their browser asked for.
    EXPECT_THAT(
        testing::Fetch(window.port(), "GET",
                       "/results/My%20Product%20Survey.htm",
                       "Authorization: Bearer " + Token() + "\r\n")
            .body,
        HasSubstr("readonly value=\"" +
                  (reachable ? address.toStdString()
                             : "http://test/My%20Product%20Survey.htm") +
                  "\""));
    if (reachable) {
      Child<QPushButton>("Copy")->click();
      EXPECT_EQ(QApplication::clipboard()->text(), address);
    }
    // Closing stops collecting and frees the port.
    const std::uint16_t port = window.port();
    window.close();
    EXPECT_EQ(window.port(), 0);
    held_.push_back(HoldPort(port));
    EXPECT_NE(held_.back(), -1);
  }
}

// "Excel…" saves the page's workbook where the file dialog says, or tells in
// one line why it could not.
TEST_F(AnswersWindowTest, ExcelSavesTheWorkbookWhereTheDialogSays) {
  AnswersWindow& window = Open(QStringLiteral("192.0.2.7"), pages_.folder());
  ASSERT_EQ(
      testing::Fetch(window.port(), "POST", "/My%20Product%20Survey.htm",
                     "Content-Type: application/x-www-form-urlencoded\r\n",
                     "UserName=Ann%20Example")
          .status,
      200);
  const std::string saved = data_ / "answers.xlsx";
  const struct {
    const char* name;
    std::string answer;
    bool written;
    const char* failure;
  } cases[] = {
      {"cancelled", "", false, ""},
      {"a folder that is not there", data_ / "gone/answers.xlsx", false,
       "The Excel file could not be saved: cannot write "},
      {"chosen", saved, true, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    dialogs_.save_answer = QString::fromStdString(c.answer);
    auto* excel = Child<QPushButton>("Excel");
    excel->click();
    // A chosen file is written off the window's thread: the window is live
    // meanwhile, with the button off until the save ends.
    EXPECT_EQ(excel->isEnabled(), c.answer.empty());
    for (int waited = 0; !excel->isEnabled() && waited < 10000; waited += 20) {
      QTest::qWait(20);
    }
    ASSERT_FALSE(dialogs_.save_requests.empty());
    EXPECT_EQ(dialogs_.save_requests.back().suggested.toStdString(),
              pages_ / "My Product Survey.xlsx");
    EXPECT_EQ(std::filesystem::exists(saved), c.written);
    EXPECT_THAT(Failures().toStdString(), HasSubstr(c.failure));
  }
  // The workbook holds the response, read back by unzip.
  const std::string command =
      "unzip -p '" + saved + "' | grep -q 'Ann Example'";
  EXPECT_EQ(std::system(command.c_str()), 0);
}

// The switch closes the page to respondents, and opens it again, within the
// second that the collector keeps a page's settings.
TEST_F(AnswersWindowTest, TheSwitchClosesAndOpensThePage) {
  AnswersWindow& window = Open(QStringLiteral("192.0.2.7"), pages_.folder());
  auto* open = Child<QCheckBox>("Open");
  ASSERT_TRUE(open->isChecked());
  const auto status = [&] {
    return testing::Fetch(window.port(), "GET", "/My%20Product%20Survey.htm")
        .status;
  };
  for (const bool opened : {false, true}) {
    open->click();
    EXPECT_EQ(open->isChecked(), opened);
    const int wanted = opened ? 200 : 410;
    for (int waited = 0; status() != wanted && waited < 1500; waited += 50) {
      QTest::qWait(50);
    }
    EXPECT_EQ(status(), wanted);
  }
}

// Each page's required questions are typed into its row, as the results'
// Settings form takes them; a refusal is told with its reason, stores
// nothing, and goes once an entry is taken.
TEST_F(AnswersWindowTest, RequiredQuestionsAreTypedIntoThePagesRow) {
  Open(QStringLiteral("192.0.2.7"), pages_.folder());
  auto* table = Child<QTableWidget>("Pages");
  int column = 0;
  while (column < table->columnCount() &&
         table->horizontalHeaderItem(column)->text() != "Required") {
    ++column;
  }
  ASSERT_LT(column, table->columnCount());
  QTableWidgetItem* cell = table->item(0, column);
  ASSERT_TRUE(cell->flags() & Qt::ItemIsEditable);
  const struct {
    const char* name;
    std::string typed;
    const char* failure;  // empty: none shown
    const char* stored;   // what the cell shows then
  } cases[] = {
      {"a number too long", "1, " + std::string(21, '7'),
       "The required questions of My Product Survey.htm are unchanged: "
       "required must be an array of at most 500 question numbers",
       ""},
      {"numbers", " 3 1,,3 ", "", "3, 1"},
      {"refused, keeping those stored", "4, " + std::string(21, '8'),
       "are unchanged", "3, 1"},
      {"none", "", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    table->setCurrentItem(cell);
    table->editItem(cell);
    QPointer<QLineEdit> editor = table->viewport()->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    editor->selectAll();
    QTest::keyClick(editor, Qt::Key_Delete);
    QTest::keyClicks(editor, QString::fromStdString(c.typed));
    QTest::keyClick(editor, Qt::Key_Return);
    // The delegate commits, then closes the editor, from the event loop.
    ASSERT_TRUE(QTest::qWaitFor([&] { return editor.isNull(); }, 10000));
    const std::string failures = Failures().toStdString();
    EXPECT_TRUE(*c.failure ? failures.find(c.failure) != std::string::npos
                           : failures.empty())
        << failures;
    EXPECT_EQ(cell->text().toStdString(), c.stored);  // read back
  }
  // Nothing typed could be saved once stopped.
  Child<QPushButton>("Stop")->click();
  EXPECT_FALSE(cell->flags() & Qt::ItemIsEditable);
}

}  // namespace
}  // namespace pollwick
