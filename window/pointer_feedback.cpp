/*
 * Switches one pointer setting for a window and every widget in it between each widget's own
 * pointer, the hand and the busy pointer. Leaving the arrow setting records each widget's own
 * pointer before ShowEverywhere covers it, and returning to the arrow puts those records back and
 * drops them. Watched widgets change the setting through eventFilter as the pointer moves over
 * them.
 */
#include "window/pointer_feedback.h"

#include <QEvent>
#include <QWidget>

namespace pollwick {

PointerFeedback::PointerFeedback(QWidget* window) : window_(window) {}

void PointerFeedback::SetPointer(Qt::CursorShape shape) {
  if (shape == Qt::ArrowCursor) {
    // Recording happens only on leaving the arrow, so going from hand to busy keeps the first
    // records rather than noting the covering pointer.
    RestoreOwnCursors();
  } else if (pointer_ == Qt::ArrowCursor) {
    // Note each widget's own pointer before it is covered.
    QList<QWidget*> widgets = window_->findChildren<QWidget*>();
    // The window itself is covered too.
    widgets.prepend(window_);
    for (QWidget* widget : widgets) {
      // Without WA_SetCursor the widget inherits its pointer, so nothing is recorded and
      // unsetCursor later lets it inherit again.
      own_cursors_.push_back({widget, widget->testAttribute(Qt::WA_SetCursor)
                                          ? std::optional(widget->cursor())
                                          : std::nullopt});
    }
  }
  pointer_ = shape;
  ShowEverywhere();
}

void PointerFeedback::SetHandCursor(const QCursor& hand) {
  hand_ = hand;
  ShowEverywhere();
}

void PointerFeedback::Watch(QWidget* source, Qt::CursorShape shape) {
  sources_.insert(source, shape);
  source->setMouseTracking(true);
  source->setAttribute(Qt::WA_NoMousePropagation);
  source->installEventFilter(this);
}

bool PointerFeedback::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseMove && pointer_ != Qt::WaitCursor) {
    const auto source = sources_.constFind(watched);
    if (source != sources_.constEnd()) SetPointer(*source);
  }
  // Returning false lets the movement still reach the widget.
  return false;
}

void PointerFeedback::ShowEverywhere() {
  if (pointer_ == Qt::ArrowCursor) return;
  // Without a hand picture, the hand setting shows the arrow.
  const QCursor cursor = pointer_ == Qt::WaitCursor
                             ? QCursor(Qt::WaitCursor)
                             : hand_.value_or(QCursor(Qt::ArrowCursor));
  for (const OwnCursor& own : own_cursors_) {
    if (own.widget) own.widget->setCursor(cursor);
  }
}

void PointerFeedback::RestoreOwnCursors() {
  for (const OwnCursor& own : own_cursors_) {
    if (!own.widget) continue;
    if (own.cursor) {
      own.widget->setCursor(*own.cursor);
    } else {
      own.widget->unsetCursor();
    }
  }
  own_cursors_.clear();
}

}  // namespace pollwick
