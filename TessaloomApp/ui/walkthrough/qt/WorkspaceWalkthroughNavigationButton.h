// The callout card's Back and Next buttons: a 44 × 44 target with a chevron on a dark
// translucent rounded square, dimmed while disabled. The button's label, hint and identifier
// go to assistive technology; the identifier is "walkthrough.back" for the "Previous step"
// button and "walkthrough.next" for any other.
#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QString>
#include <functional>
#include <string>

namespace tessaloom::ui::walkthrough {

class WorkspaceWalkthroughNavigationButton final : public QAbstractButton {
  Q_OBJECT
 public:
  static constexpr int kSide = 44;
  // The square the symbol and its background take, centred in the button.
  static constexpr int kImageSide = 36;

  WorkspaceWalkthroughNavigationButton(std::string symbol, const QString& label, QWidget* parent = nullptr);

  const std::string& symbol() const { return symbol_; }
  void setHint(const QString& hint) { setAccessibleDescription(hint); }
  QString hint() const { return accessibleDescription(); }
  // Runs on each click of the enabled button.
  void setAction(std::function<void()> action) { action_ = std::move(action); }

  // The colours of the current enabled state.
  QColor symbolColor() const;
  QColor fillColor() const;
  QColor borderColor() const;

  QSize sizeHint() const override { return {kSide, kSide}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::string symbol_;
  std::function<void()> action_;
};

}  // namespace tessaloom::ui::walkthrough
