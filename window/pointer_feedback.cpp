#include "window/pointer_feedback.h"

#include <QEvent>
#include <QWidget>

namespace pollwick {

PointerFeedback::PointerFeedback(QWidget* window) : window_(window) {}

void PointerFeedback::SetMousePointer(PointerShape shape) {
  if (shape == PointerShape::Default) {
    RestoreOwnCursors();
  } else if (mouse_pointer_ == PointerShape::Default) {
    KeepOwnCursors();
  }
  mouse_pointer_ = shape;
  if (shape != PointerShape::Default) ShowEverywhere(ShownCursor());
}

void PointerFeedback::SetMouseIcon(const QCursor& icon) {
  mouse_icon_ = icon;
  if (mouse_pointer_ == PointerShape::Custom) ShowEverywhere(ShownCursor());
}

void PointerFeedback::SetHoverPointer(PointerShape shape) {
  if (mouse_pointer_ == PointerShape::Busy) return;
  SetMousePointer(shape);
}

void PointerFeedback::Watch(QWidget* source, PointerShape shape) {
  sources_.insert(source, shape);
  source->setMouseTracking(true);
  source->setAttribute(Qt::WA_NoMousePropagation);
  source->installEventFilter(this);
}

bool PointerFeedback::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseMove) {
    const auto source = sources_.constFind(watched);
    if (source != sources_.constEnd()) SetHoverPointer(*source);
  }
  return false;
}

QCursor PointerFeedback::ShownCursor() const {
  if (mouse_pointer_ == PointerShape::Busy) return QCursor(Qt::WaitCursor);
  return mouse_icon_.value_or(QCursor(Qt::ArrowCursor));
}

void PointerFeedback::KeepOwnCursors() {
  own_cursors_.clear();
  QList<QWidget*> widgets = window_->findChildren<QWidget*>();
  widgets.prepend(window_);
  for (QWidget* widget : widgets) {
    own_cursors_.push_back({widget, widget->testAttribute(Qt::WA_SetCursor)
                                        ? std::optional(widget->cursor())
                                        : std::nullopt});
  }
}

void PointerFeedback::ShowEverywhere(const QCursor& cursor) {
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
