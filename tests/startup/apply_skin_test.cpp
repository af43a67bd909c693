/*
 * Tests ApplySkin, which looks for the regular file x/o.cjs in the program folder, paints the
 * window and its frames with the button colour, then makes six late-bound calls through a
 * SkinDispatch to hand over the file and the window. RecordingComponent answers those calls, keeps
 * each one and can refuse a chosen one. The fixture builds a white window holding six frames, the
 * first of which holds a line edit. The tests check the order, types and values of the calls,
 * colouring before the first call, the options write, and that a missing file, a refusal or an
 * options value that is not a number leaves the window white with at most one warning.
 */
#include "startup/apply_skin.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QGroupBox>
#include <QLineEdit>
#include <climits>
#include <vector>

#include "tests/startup/startup_fixtures.h"

namespace pollwick {
namespace {

using testing::ProgramFolder;
using testing::WarningsOf;

struct Call {
  int member;
  DispatchKind kind;
  QVariantList arguments;
};

// Answers every call and records it, with the window's colours as they were
// when the first call came.
class RecordingComponent : public SkinDispatch {
 public:
  // The call is stored before anything else, so the hook sees a count of 1 and a refused call
  // still counts. Property gets return `options`; every other call returns an empty result.
  DispatchResult Invoke(int member, DispatchKind kind,
                        const QVariantList& arguments) override {
    calls.push_back({member, kind, arguments});
    if (calls.size() == 1 && on_first_call) on_first_call();
    // The count is 1-based, so failing_call 3 refuses the third call, and 0 never matches.
    if (static_cast<int>(calls.size()) == failing_call) {
      return {QVariant(), QStringLiteral("refused")};
    }
    if (kind == DispatchKind::kPropertyGet) return {options, QString()};
    return {};
  }

  std::vector<Call> calls;
  QVariant options = 0;
  int failing_call = 0;  // 1 to 6; 0 for none
  std::function<void()> on_first_call;
};

// The colour the window and frames should have while the calls run.
QColor ButtonFace() { return QApplication::palette().color(QPalette::Button); }

class ApplySkinTest : public ::testing::Test {
 protected:
  // The window starts white and does not fill its own background, so any change ApplySkin makes,
  // or fails to undo, shows up in these two settings.
  ApplySkinTest() {
    QPalette white = window_.palette();
    white.setColor(QPalette::Window, Qt::white);
    window_.setPalette(white);
    window_.setAutoFillBackground(true);
    for (int i = 0; i < 6; ++i) frames_.append(new QGroupBox(&window_));
    box_ = new QLineEdit(frames_.first());
  }

  void WriteSkin() const { folder_.Write("x/o.cjs", "QWidget { }"); }
  // Returns the warnings that ApplySkin emits while it runs.
  QStringList Apply() {
    return WarningsOf(
        [this] { ApplySkin(window_, frames_, folder_.path(), component_); });
  }
  // Every window-coloured area shows `colour`.
  void ExpectBackgrounds(const QColor& colour, bool filled) const {
    EXPECT_EQ(window_.palette().color(QPalette::Window), colour);
    for (QWidget* frame : frames_) {
      EXPECT_EQ(frame->palette().color(QPalette::Window), colour);
      EXPECT_EQ(frame->autoFillBackground(), filled);
    }
  }

  ProgramFolder folder_;
  QWidget window_;
  QList<QWidget*> frames_;
  QLineEdit* box_;
  RecordingComponent component_;
};

TEST_F(ApplySkinTest, GivesTheFileAndTheWindowInSixCallsInOrder) {
  WriteSkin();
  // With 0x40 read back, the options write must carry 0x41.
  component_.options = 0x40;
  EXPECT_TRUE(Apply().isEmpty());

  const QString path = folder_ / "x/o.cjs";
  const qint32 handle = WindowHandle(window_);
  using K = DispatchKind;
  const std::vector<std::tuple<int, K, QVariantList>> expected = {
      {2, K::kMethod, {path, QString("")}}, {1, K::kPropertyGet, {}},
      {1, K::kPropertyPut, {qint32{0x41}}}, {5, K::kPropertyPut, {true}},
      {10, K::kPropertyPut, {true}},        {3, K::kMethod, {handle}},
  };
  ASSERT_EQ(component_.calls.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i + 1);
    const auto& [member, kind, arguments] = expected[i];
    const Call& call = component_.calls[i];
    EXPECT_EQ(call.member, member);
    EXPECT_EQ(call.kind, kind);
    ASSERT_EQ(call.arguments.size(), arguments.size());
    for (qsizetype a = 0; a < arguments.size(); ++a) {
      // A late-bound call goes by the type as much as by the value.
      EXPECT_EQ(call.arguments[a].typeId(), arguments[a].typeId());
      EXPECT_EQ(call.arguments[a], arguments[a]);
    }
  }
}

TEST_F(ApplySkinTest, ColoursTheWindowAndFramesBeforeTheFirstCall) {
  WriteSkin();
  const QColor box_base = box_->palette().color(QPalette::Base);
  bool checked = false;
  component_.on_first_call = [&] {
    ExpectBackgrounds(ButtonFace(), true);
    checked = true;
  };
  Apply();
  EXPECT_TRUE(checked);
  EXPECT_EQ(box_->palette().color(QPalette::Base), box_base);
}

// Bit zero is ORed in, so odd values stay as they are, -2 becomes -1, INT_MIN gains 1 and the text
// "12" is read as 12 and written as 13.
TEST_F(ApplySkinTest, WritesBackWhatItReadWithBitZeroSet) {
  const struct {
    QVariant read;
    qint32 written;
  } cases[] = {
      {0, 1},
      {1, 1},
      {6, 7},
      {-2, -1},
      {INT_MIN, INT_MIN | 1},
      {INT_MAX - 1, INT_MAX},
      {QString("12"), 13},
  };
  WriteSkin();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.read.toString().toStdString());
    // The component is shared across cases, so its calls are cleared; calls[2] is the third call,
    // the options write.
    component_.calls.clear();
    component_.options = c.read;
    Apply();
    ASSERT_GE(component_.calls.size(), 3u);
    EXPECT_EQ(component_.calls[2].arguments, QVariantList{c.written});
  }
}

TEST_F(ApplySkinTest, NoRegularFileMeansNoColourAndNoCall) {
  // None of these layouts gives a regular file at x/o.cjs: a missing folder, an empty folder, a
  // folder with that name and a file with a different name.
  const std::function<void(const ProgramFolder&)> layouts[] = {
      [](const ProgramFolder&) {},
      [](const ProgramFolder& f) { f.MakeFolder("x"); },
      [](const ProgramFolder& f) { f.MakeFolder("x/o.cjs"); },
      [](const ProgramFolder& f) { f.Write("x/o.cjs.bak", "QWidget { }"); },
  };
  for (const auto& lay_out : layouts) {
    ProgramFolder folder;
    lay_out(folder);
    EXPECT_TRUE(WarningsOf([&] {
                  ApplySkin(window_, frames_, folder.path(), component_);
                }).isEmpty());
    EXPECT_TRUE(component_.calls.empty());
    ExpectBackgrounds(Qt::white, false);
  }
}

TEST_F(ApplySkinTest, ARefusedCallLeavesThePlainWindowWithOneWarning) {
  WriteSkin();
  for (int failing = 1; failing <= 6; ++failing) {
    SCOPED_TRACE(failing);
    component_.calls.clear();
    component_.failing_call = failing;
    const QStringList warnings = Apply();
    // The calls stop at the refused one, so the count equals its position.
    EXPECT_EQ(static_cast<int>(component_.calls.size()), failing);
    ExpectBackgrounds(Qt::white, false);
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_EQ(warnings[0], "pollwick: " + (folder_ / "x/o.cjs") +
                               ": refused; the window stays plain");
  }
}

TEST_F(ApplySkinTest, OptionsThatAreNoNumberLeaveThePlainWindow) {
  WriteSkin();
  component_.options = QString("many");
  const QStringList warnings = Apply();
  // The unreadable options stop the run after the get, the second call, and the warning quotes the
  // value read.
  EXPECT_EQ(component_.calls.size(), 2u);
  ExpectBackgrounds(Qt::white, false);
  ASSERT_EQ(warnings.size(), 1);
  EXPECT_TRUE(warnings[0].contains("\"many\"")) << warnings[0].toStdString();
}

}  // namespace
}  // namespace pollwick
