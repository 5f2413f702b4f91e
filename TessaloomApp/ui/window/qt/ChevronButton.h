// A 42 × 42 page navigation button: a chevron symbol over a rounded, gradient-filled square,
// darkened while pressed in the window's button style (ReferenceButtonStyle.h).
// The symbol is drawn, not offered to accessibility; the button carries the accessible name
// and description.
#pragma once

#include <QAbstractButton>
#include <QColor>
#include <string>

namespace tessaloom::ui::window {

class ChevronButton final : public QAbstractButton {
  Q_OBJECT
 public:
  static constexpr int kSide = 42;

  ChevronButton(std::string symbol, QWidget* parent = nullptr);

  const std::string& symbol() const { return symbol_; }
  // The symbol's colour in the current enabled state.
  QColor symbolColor() const;

  QSize sizeHint() const override { return {kSide, kSide}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::string symbol_;
};

}  // namespace tessaloom::ui::window
