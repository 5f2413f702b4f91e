// Small pieces the analysis panel's sections share: plain-text labels in the panel's
// colours, a one-line title that shrinks before it is cut, a symbol, a divider, the guided
// action buttons (Sync Phone Data, Optimize Layout) and a borderless text button.
#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QLabel>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <optional>
#include <string>

#include "TessaloomApp/ui/canvas/qt/QtColor.h"
#include "TessaloomApp/ui/chrome/GuidedButtonMaterial.h"

namespace tessaloom::ui::analysis {

// A label that never reads its text as markup. With `wraps` it takes its full wrapped
// height.
QLabel* panelLabel(const QFont& font, const QColor& color, bool wraps, QWidget* parent = nullptr);

// One line of text that shrinks down to `minimumScale` of its font before it is cut at the
// tail with "…"; the accessible name is always the whole text.
class FittedTitle final : public QWidget {
  Q_OBJECT
 public:
  FittedTitle(const QFont& font, const QColor& color, double minimumScale, QWidget* parent = nullptr);
  void setText(const QString& text);
  const QString& text() const { return text_; }
  void setColor(const QColor& color);
  // The text as drawn now and the scale it is drawn at.
  QString shownText() const;
  double shownScale() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QFont font_;
  QColor color_;
  double minimumScale_;
  QString text_;
};

// A symbol by name (see SymbolIcons), drawn in a colour; `side` is its square.
class SymbolView final : public QWidget {
  Q_OBJECT
 public:
  SymbolView(double side, QWidget* parent = nullptr);
  void setSymbol(std::optional<std::string> symbol, const QColor& color);
  const std::optional<std::string>& symbol() const { return symbol_; }
  const QColor& color() const { return color_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::optional<std::string> symbol_;
  QColor color_;
};

// A full-width rule, 1 point high.
QWidget* panelDivider(QWidget* parent = nullptr);

// A button at least 42 points high and as wide as its place: an optional spinner, the
// title, a flexible gap and an optional trailing symbol, padded 12 points, over a guided
// button material, darkened while pressed. The whole look fades to its opacity; only the
// rounded rectangle takes clicks.
class GuidedActionButton final : public QAbstractButton {
  Q_OBJECT
 public:
  struct Look {
    QString title;
    QFont font;
    QColor labelColor;
    bool showsSpinner = false;
    QColor spinnerColor;
    std::optional<std::string> trailingSymbol;
    double trailingSymbolSide = 11;
    double spacing = 10;
    chrome::GuidedButtonMaterial material;
    double opacity = 1;
  };

  explicit GuidedActionButton(QWidget* parent = nullptr);
  void setLook(Look look);
  const Look& look() const { return look_; }
  double shownOpacity() const { return look_.opacity; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool hitButton(const QPoint& pos) const override;

 private:
  Look look_;
  int spinnerPhase_ = 0;
  QTimer spinnerTimer_;
};

// A small borderless button: its title alone, brighter while pressed.
class TextButton final : public QAbstractButton {
  Q_OBJECT
 public:
  TextButton(const QString& title, const QFont& font, const QColor& color, QWidget* parent = nullptr);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QColor color_;
};

}  // namespace tessaloom::ui::analysis
