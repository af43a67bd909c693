// The pointer shown over the whole window, and the hover feedback that moves
// it between the ordinary pointer and the hand.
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

// The window's one pointer setting:
// - Qt::ArrowCursor: each widget shows its own pointer (the arrow, the text
//   cursor over a box);
// - Qt::PointingHandCursor: the hand cursor everywhere, or the arrow when
//   there is no hand cursor;
// - Qt::WaitCursor: the busy pointer everywhere.
class PointerFeedback : public QObject {
  Q_OBJECT

 public:
  // Acts on `window` and every widget in it.
  explicit PointerFeedback(QWidget* window);

  Qt::CursorShape pointer() const { return pointer_; }
  void SetPointer(Qt::CursorShape shape);

  // The picture shown for the hand.
  void SetHandCursor(const QCursor& hand);

  // Pointer movement over `source` sets the pointer to `shape` unless the
  // window is busy, and goes no further: the frame around a button hears
  // nothing of it.
  void Watch(QWidget* source, Qt::CursorShape shape);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // A widget's own pointer, kept while the window shows another one.
  struct OwnCursor {
    QPointer<QWidget> widget;
    std::optional<QCursor> cursor;  // nothing: the widget had none set
  };

  void ShowEverywhere();
  void RestoreOwnCursors();

  QWidget* window_;
  Qt::CursorShape pointer_ = Qt::ArrowCursor;
  std::optional<QCursor> hand_;
  QHash<QObject*, Qt::CursorShape> sources_;
  std::vector<OwnCursor> own_cursors_;
};

}  // namespace pollwick

#endif  // POLLWICK_WINDOW_POINTER_FEEDBACK_H_
