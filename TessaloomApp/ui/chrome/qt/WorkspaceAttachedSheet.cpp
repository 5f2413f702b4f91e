/*
 * Shows a dialog either as an ordinary window or as a child widget laid over its parent, a choice
 * fixed at construction. When attached, it watches the parent through an event filter, takes the
 * parent's full size again after each resize and paints a dim colour over it. Tab is handled by
 * walking the window's focus chain and stopping only at controls inside the sheet.
 */
#include "TessaloomApp/ui/chrome/qt/WorkspaceAttachedSheet.h"

#include <QEvent>
#include <QMainWindow>
#include <QPainter>
#include <QVBoxLayout>

#include "TessaloomApp/ui/canvas/qt/QtColor.h"

namespace tessaloom::ui::chrome {

WorkspaceAttachedSheet::WorkspaceAttachedSheet(QWidget* window, bool attach)
    : QDialog(window), attached_(attach && window != nullptr) {
  if (!attached_) return;
  // A child of the window: drawn in it, over the dimmed window.
  setWindowFlags(Qt::Widget);
  // Keeps mouse events that nothing in the sheet handles from travelling up to the window.
  setAttribute(Qt::WA_NoMousePropagation);
  window->installEventFilter(this);
  following_ = true;
  coverWindow();
}

WorkspaceAttachedSheet::~WorkspaceAttachedSheet() { detachFromWindow(); }

QWidget* WorkspaceAttachedSheet::sheetHost(QWidget* widget) {
  if (auto* main = qobject_cast<QMainWindow*>(widget); main != nullptr && main->centralWidget() != nullptr) {
    return main->centralWidget();
  }
  return widget;
}

// Call once per sheet, since a widget holds a single layout.
void WorkspaceAttachedSheet::holdCentred(QWidget* content) {
  content->setParent(this);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(12, 12, 12, 12);
  layout->addWidget(content, 0, Qt::AlignCenter);
}

void WorkspaceAttachedSheet::detachFromWindow() {
  // Makes a repeated call harmless, such as the destructor's after an explicit one.
  if (!following_) return;
  following_ = false;
  if (parentWidget() != nullptr) parentWidget()->removeEventFilter(this);
}

void WorkspaceAttachedSheet::coverWindow() {
  if (!attached_ || parentWidget() == nullptr) return;
  setGeometry(parentWidget()->rect());
  raise();
}

void WorkspaceAttachedSheet::paintEvent(QPaintEvent* event) {
  if (!attached_) {
    QDialog::paintEvent(event);
    return;
  }
  // The window beneath shows through, dimmed.
  QPainter painter(this);
  painter.fillRect(rect(), canvas::toQColor(canvas::ColorRole::sheetDim));
}

bool WorkspaceAttachedSheet::eventFilter(QObject* watched, QEvent* event) {
  // The resize is only observed: the event still goes on to the window.
  if (following_ && watched == parentWidget() && event->type() == QEvent::Resize) coverWindow();
  return QDialog::eventFilter(watched, event);
}

bool WorkspaceAttachedSheet::focusNextPrevChild(bool next) {
  if (!attached_) return QDialog::focusNextPrevChild(next);
  QWidget* from = focusWidget() != nullptr ? focusWidget() : this;
  QWidget* candidate = from;
  // The focus chain is a ring through the whole window; the sheet's own controls are a part of it.
  for (int step = 0; step < 1000; ++step) {
    candidate = next ? candidate->nextInFocusChain() : candidate->previousInFocusChain();
    // Back at the start with no other control found, so the focus stays where it is.
    if (candidate == from) break;
    if (candidate != this && isAncestorOf(candidate) && candidate->isVisible() && candidate->isEnabled() &&
        (candidate->focusPolicy() & Qt::TabFocus) == Qt::TabFocus) {
      candidate->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
      return true;
    }
  }
  // Answers true even when nothing was found, so that Qt doesn't treat Tab as unhandled and pass
  // it on.
  return true;
}

}  // namespace tessaloom::ui::chrome
