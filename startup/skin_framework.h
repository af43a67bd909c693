// `SkinFramework`: draws a window in a skin, a Qt style sheet read from a
// file. It has no compiled-in interface: like the component it stands in for,
// it is driven by member number only, through SkinDispatch.
#ifndef POLLWICK_STARTUP_SKIN_FRAMEWORK_H_
#define POLLWICK_STARTUP_SKIN_FRAMEWORK_H_

#include <QFileSystemWatcher>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QVariantList>

class QWidget;

namespace pollwick {

// How a call reaches a member.
enum class DispatchKind { kMethod, kPropertyGet, kPropertyPut };

// What a call gives back: a value, or why it failed.
struct DispatchResult {
  QVariant value;
  QString failure;  // empty when the call succeeded

  bool ok() const { return failure.isEmpty(); }
};

// A component driven by member number, with its arguments in order.
class SkinDispatch {
 public:
  virtual ~SkinDispatch() = default;
  virtual DispatchResult Invoke(int member, DispatchKind kind,
                                const QVariantList& arguments) = 0;
};

// The members of SkinFramework.
inline constexpr int kSkinOptions = 1;      // property, 32-bit flags
inline constexpr int kSkinLoad = 2;         // method (file path, section)
inline constexpr int kSkinApplyWindow = 3;  // method (32-bit window handle)
inline constexpr int kSkinEnabled = 5;      // property, Boolean
inline constexpr int kSkinWindowOnly = 10;  // property, Boolean

// Bit 0 of kSkinOptions: re-read the skin file whenever it changes on disk
// and redraw, so that a skin can be written with the program running.
inline constexpr qint32 kSkinReloadOnChange = 1;

// The 32-bit handle that kSkinApplyWindow takes for `window`; creates the
// window's platform window when it has none yet.
qint32 WindowHandle(QWidget& window);

// Members, with what they do:
// - kSkinLoad reads the style sheet from the file; the section must be
//   empty, since a file holds one skin.
// - kSkinApplyWindow attaches the top-level window with that handle; it
//   wears the skin while kSkinEnabled is true (false at first).
// - kSkinWindowOnly true keeps the skin on the attached window and what it
//   opens; false (at first) gives it to the whole application.
// A sheet that Qt cannot parse fails the call that would have drawn it and
// leaves the window as it was before the skin.
class SkinFramework : public QObject, public SkinDispatch {
  Q_OBJECT

 public:
  explicit SkinFramework(QObject* parent = nullptr);
  ~SkinFramework() override;

  DispatchResult Invoke(int member, DispatchKind kind,
                        const QVariantList& arguments) override;

 private:
  enum class Target { kNone, kWindow, kApplication };

  DispatchResult Load(const QVariantList& arguments);
  DispatchResult ApplyWindow(const QVariantList& arguments);
  // Puts the skin on, or takes it off while not enabled.
  DispatchResult Draw();
  void TakeOff();
  void WatchFile();
  void Reload();

  qint32 options_ = 0;
  bool enabled_ = false;
  bool window_only_ = false;
  QString path_;
  QString sheet_;
  QPointer<QWidget> window_;
  Target drawn_on_ = Target::kNone;
  QString plain_sheet_;  // the target's own sheet, put back on taking off
  QFileSystemWatcher watcher_;
};

}  // namespace pollwick

#endif  // POLLWICK_STARTUP_SKIN_FRAMEWORK_H_
