// The frame every workspace dialog shares: a header with an optional symbol and the title, a
// hairline, a scrolling body, a second hairline and a row of buttons, over the dialog
// style's vertical gradient, at a fixed width and height.
//
// Keys: Escape clicks the cancel button and Return the default button, each only while its
// button is enabled. Return never reaches anything else, so a dialog without a default
// button ignores it; Escape without a cancel button goes on to whatever hosts the dialog.
#pragma once

#include <QAbstractButton>
#include <QCheckBox>
#include <QColor>
#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QString>
#include <QVBoxLayout>
#include <QWidget>
#include <optional>
#include <string>

namespace tessaloom::ui::chrome {

// A wrapping paragraph of plain text with extra space between its lines; never rich text.
class WorkspaceDialogParagraph final : public QWidget {
  Q_OBJECT
 public:
  WorkspaceDialogParagraph(const QString& text, const QFont& font, const QColor& color, double lineSpacing,
                           QWidget* parent = nullptr);

  void setText(const QString& text);
  const QString& text() const { return text_; }
  const QColor& color() const { return color_; }

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  // Lays the text out at `width` (drawing it when a painter is given); answers its height.
  double layOut(QPainter* painter, double width) const;

  QString text_;
  QColor color_;
  double lineSpacing_;
};

// A check box drawn for the dark dialogs: a rounded box, filled with the tint and a
// checkmark while checked, beside its title in the primary text colour.
class WorkspaceDialogCheckBox final : public QCheckBox {
  Q_OBJECT
 public:
  explicit WorkspaceDialogCheckBox(const QString& title, QWidget* parent = nullptr);
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }
};

// A full-width 1-point rule in the dialog style's hairline colour.
class WorkspaceDialogHairline final : public QWidget {
  Q_OBJECT
 public:
  explicit WorkspaceDialogHairline(QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

class WorkspaceDialogShell : public QWidget {
  Q_OBJECT
 public:
  WorkspaceDialogShell(const QString& title, std::optional<std::string> symbol, double width, double height,
                       bool actionsFillWidth, QWidget* parent = nullptr);

  void setTitle(const QString& title);
  QString title() const { return title_->text(); }
  // A symbol name we draw (see SymbolIcons), or none.
  void setSymbol(std::optional<std::string> symbol);
  const std::optional<std::string>& symbol() const { return symbol_; }

  // The body's column; the dialog adds its content and sets its spacing.
  QVBoxLayout& content() const { return *content_; }
  // The row of buttons, after the leading spacer unless the actions fill the width.
  QHBoxLayout& actions() const { return *actions_; }
  void setCancelButton(QAbstractButton* button) { cancelButton_ = button; }
  void setDefaultButton(QAbstractButton* button) { defaultButton_ = button; }
  QAbstractButton* cancelButton() const { return cancelButton_; }
  QAbstractButton* defaultButton() const { return defaultButton_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  bool actionsFillWidth_ = false;
  bool actionsPacked_ = false;
  QLabel* title_;
  QWidget* symbolView_;
  std::optional<std::string> symbol_;
  QVBoxLayout* content_;
  QHBoxLayout* actions_;
  QPointer<QAbstractButton> cancelButton_;
  QPointer<QAbstractButton> defaultButton_;
};

}  // namespace tessaloom::ui::chrome
