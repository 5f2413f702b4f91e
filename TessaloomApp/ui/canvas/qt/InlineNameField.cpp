#include "TessaloomApp/ui/canvas/qt/InlineNameField.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLayout>
#include <QPalette>
#include <QPointer>

#include "TessaloomApp/ui/canvas/qt/WorkspaceMenuStyle.h"

namespace tessaloom::ui::canvas {
namespace {

bool isReturn(int key) { return key == Qt::Key_Return || key == Qt::Key_Enter; }

}  // namespace

InlineNameField::InlineNameField(exec::MainExecutor& main, const Value& value, QWidget* parent)
    : QLineEdit(parent), main_(main), value_(value) {
  setFrame(false);
  setAttribute(Qt::WA_MacShowFocusRect, false);
  setAutoFillBackground(false);
  // Its context menu (cut, copy, paste) is its child and takes the workspace's menu look.
  setStyleSheet(QStringLiteral("QLineEdit { background: transparent; }") + workspaceMenuStyleSheet());
  setAlignment(Qt::AlignCenter);
  setText(value.text);
  // Typing, undo and redo all come through here.
  connect(this, &QLineEdit::textChanged, this, [this](const QString& text) { commit(text); });
  updateView(value);
}

void InlineNameField::updateView(const Value& value) {
  value_ = value;
  setFont(value.font);
  QPalette palette = this->palette();
  const QColor color = value.textColor.isValid() ? value.textColor : QApplication::palette().color(QPalette::Text);
  palette.setColor(QPalette::Text, color);
  setPalette(palette);
  setPlaceholderText(value.placeholder);
  setAccessibleName(value.accessibilityName);
  if (!hasFocus() && text() != value.text) setText(value.text);
  requestInitialFocus();
}

void InlineNameField::endNaming() {
  namingEnded_ = true;
  if (hasFocus()) clearFocus();
  // Otherwise the window would hand focus back to its first focusable child when it is
  // next activated.
  setFocusPolicy(Qt::NoFocus);
}

bool InlineNameField::event(QEvent* event) {
  switch (event->type()) {
    case QEvent::ShortcutOverride: {
      // Return and Escape belong to the field while it names, not to window shortcuts.
      const int key = static_cast<QKeyEvent*>(event)->key();
      if (isReturn(key) || key == Qt::Key_Escape) {
        event->accept();
        return true;
      }
      break;
    }
    case QEvent::Show:
    case QEvent::ParentChange:
    case QEvent::WindowActivate: {
      const bool handled = QLineEdit::event(event);
      requestInitialFocus();
      return handled;
    }
    default: break;
  }
  return QLineEdit::event(event);
}

void InlineNameField::keyPressEvent(QKeyEvent* event) {
  if (isReturn(event->key())) {
    commit(text());
    if (value_.submit) value_.submit();
    event->accept();
    return;
  }
  if (event->key() == Qt::Key_Escape) {
    if (value_.cancel) value_.cancel();
    event->accept();
    return;
  }
  QLineEdit::keyPressEvent(event);
}

void InlineNameField::resizeEvent(QResizeEvent* event) {
  QLineEdit::resizeEvent(event);
  requestInitialFocus();
}

void InlineNameField::requestInitialFocus() {
  if (namingEnded_ || initialFocusCompleted_ || focusQueued_ || !isVisible()) return;
  focusQueued_ = true;
  main_.post([field = QPointer<InlineNameField>(this)] {
    if (field) field->attemptFocus();
  });
}

void InlineNameField::attemptFocus() {
  focusQueued_ = false;
  if (namingEnded_ || initialFocusCompleted_) return;
  // Any condition not met leaves the attempt to a later trigger: the window turning active,
  // a resize, showing, or the owner's next update.
  if (!isVisible() || !window()->isActiveWindow()) return;
  if (QLayout* layout = window()->layout()) layout->activate();
  if (width() <= 0 || height() <= 0) return;
  setFocus(Qt::OtherFocusReason);
  if (!hasFocus()) return;
  selectAll();
  initialFocusCompleted_ = true;
}

void InlineNameField::commit(const QString& text) {
  if (text == value_.text) return;
  value_.text = text;
  if (value_.write) value_.write(text);
}

}  // namespace tessaloom::ui::canvas
