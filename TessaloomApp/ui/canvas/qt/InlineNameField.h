// The in-place text field in which the owner names or renames a page or a folder on its
// title. It takes keyboard focus by itself as soon as its window is active, selects the whole
// name, writes every change (typing, undo, redo) back at once, submits on Return and cancels
// on Escape.
#pragma once

#include <QColor>
#include <QFont>
#include <QLineEdit>
#include <QString>
#include <functional>

#include "platform/exec/MainExecutor.h"

namespace tessaloom::ui::canvas {

class InlineNameField final : public QLineEdit {
  Q_OBJECT
 public:
  // What the owner hands the field on every update.
  struct Value {
    QString text;                               // the name as the owner holds it
    std::function<void(const QString&)> write;  // sets the owner's name
    QString placeholder;
    QString accessibilityName;
    QFont font;
    QColor textColor;              // also the text cursor's colour
    std::function<void()> submit;  // on Return, after the visible text was written
    std::function<void()> cancel;  // on Escape
  };

  InlineNameField(exec::MainExecutor& main, const Value& value, QWidget* parent = nullptr);

  // Takes the owner's latest value. While the user is typing the field keeps its own text.
  void updateView(const Value& value);

  // Naming is over: the field gives up focus and never asks for it again.
  void endNaming();

  bool initialFocusCompleted() const { return initialFocusCompleted_; }

 protected:
  bool event(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void requestInitialFocus();
  void attemptFocus();
  void commit(const QString& text);

  exec::MainExecutor& main_;
  Value value_;
  bool initialFocusCompleted_ = false;
  bool focusQueued_ = false;
  bool namingEnded_ = false;
};

}  // namespace tessaloom::ui::canvas
