// The window's one pointer setting, `MousePointer`, shown wherever the mouse
// is over the window, and the hover feedback that moves it between the
// ordinary pointer and the hand.
#ifndef POLLWICK_WINDOW_POINTER_FEEDBACK_H_
#define POLLWICK_WINDOW_POINTER_FEEDBACK_H_

#include <QCursor>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <optional>
#include <vector>

class QWidget;

namespace pollwick {

enum class PointerShape { Default = 0, Busy = 11, Custom = 99 };

class PointerFeedback : public QObject {
  Q_OBJECT

 public:
  // Acts on `window` and every widget in it.
  explicit PointerFeedback(QWidget* window);

  PointerShape MousePointer() const { return mouse_pointer_; }
  void SetMousePointer(PointerShape shape);

  // The picture shown for Custom; without one Custom shows the arrow.
  void SetMouseIcon(const QCursor& icon);

  // Moves the pointer setting to `shape` unless it is Busy.
  void SetHoverPointer(PointerShape shape);

  // Pointer movement over `source` calls SetHoverPointer with `shape`, and
  // goes no further: the frame around a button hears nothing of it.
  void Watch(QWidget* source, PointerShape shape);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // A widget's own pointer, kept while the window shows another one.
  struct OwnCursor {
    QPointer<QWidget> widget;
    std::optional<QCursor> cursor;  // nothing: the widget had none set
  };

  QCursor ShownCursor() const;
  void KeepOwnCursors();
  void ShowEverywhere(const QCursor& cursor);
  void RestoreOwnCursors();

  QWidget* window_;
  PointerShape mouse_pointer_ = PointerShape::Default;
  std::optional<QCursor> mouse_icon_;
  QHash<QObject*, PointerShape> sources_;
  std::vector<OwnCursor> own_cursors_;
};

}  // namespace pollwick

#endif  // POLLWICK_WINDOW_POINTER_FEEDBACK_H_
