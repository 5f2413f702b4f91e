// One line of plain text that shows the whole text when it fits and otherwise cuts it at
// the tail with an ellipsis. The accessible name is always the whole text. A label may offer
// one named action to assistive technology (a page title's "Rename page"); pointer clicks
// on it are the canvas router's.
#pragma once

#include <QLabel>
#include <QString>
#include <functional>
#include <utility>

namespace tessaloom::ui::chrome {

class ElidedTextLabel : public QLabel {
  Q_OBJECT
 public:
  explicit ElidedTextLabel(QWidget* parent = nullptr);

  void setFullText(const QString& text);
  const QString& fullText() const { return fullText_; }
  // Whether the text shown is cut short.
  bool elided() const { return text() != fullText_; }

  // The accessibility action `actionName` runs `perform`; none offers no action.
  void setAction(QString actionName, std::function<void()> perform) {
    actionName_ = std::move(actionName);
    action_ = std::move(perform);
  }
  const QString& actionName() const { return actionName_; }
  bool hasAction() const { return static_cast<bool>(action_); }
  void performAction() {
    if (action_) action_();
  }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void refit();

  QString fullText_;
  QString actionName_;
  std::function<void()> action_;
};

}  // namespace tessaloom::ui::chrome
