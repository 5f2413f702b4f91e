// What every full-window page of the workspace window shares: a header with the "Back to
// workspace" button and the page's 22-point title, a 1-point rule of white at 7 %, and a
// scrolling area under it on the pages' backdrop. Most pages put their content in the shared
// card: as wide as the page allows up to 720 points, padded 20, on the workspace foreground
// with a rounded (16, continuous) rim of white at 8 %. The title is a heading for assistive
// technology.
#pragma once

#include <QHBoxLayout>
#include <QLabel>
#include <QMargins>
#include <QScrollArea>
#include <QString>
#include <QVBoxLayout>
#include <QWidget>
#include <functional>
#include <string>
#include <string_view>

#include "TessaloomApp/ui/canvas/qt/QtColor.h"
#include "TessaloomApp/ui/chrome/qt/WorkspaceToolbarButton.h"

namespace tessaloom::ui::chrome {
class WorkspaceForeground;
}

namespace tessaloom::ui::shell {

// A card of a page: the workspace foreground behind its content, clipped to a rounded
// rectangle of `radius` (continuous corners), with a rim of white at 8 % when `rimmed`.
class WorkspacePageCard final : public QWidget {
  Q_OBJECT
 public:
  WorkspacePageCard(QWidget* parent, double radius, bool rimmed);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  chrome::WorkspaceForeground* foreground_;
  double radius_;
  bool rimmed_;
};

class WorkspacePageFrame final : public QWidget {
  Q_OBJECT
 public:
  // The page's text colour: sRGB (240, 241, 245).
  static QColor textColor() { return canvas::toQColor(canvas::ColorRole::text); }
  // The secondary text colour of notes and captions: sRGB (178, 182, 192).
  static QColor secondaryTextColor() { return canvas::toQColor(canvas::ColorRole::secondaryText); }

  WorkspacePageFrame(const QString& title, std::function<void()> onReturn, QWidget* parent = nullptr);

  // The back button's accessibility hint; none by default.
  void setReturnHint(const QString& hint);
  chrome::WorkspaceToolbarButton& returnButton() const { return *returnButton_; }
  QLabel& titleLabel() const { return *title_; }
  // The header's row, for buttons after the title (a stretch follows the title already).
  QHBoxLayout& header() const { return *header_; }
  QScrollArea& scrollArea() const { return *scrollArea_; }

  // Makes the shared card and returns its column (`spacing` apart) to fill; what it holds
  // spans the card's width unless added with an alignment. `outerMargins` pad the card
  // inside the scrolling area.
  QVBoxLayout& makeCard(const QMargins& outerMargins, int spacing = 16);
  // The card's widget, once made.
  QWidget* card() const { return card_; }
  // Puts `content` in the scrolling area as it is (for pages with a layout of their own).
  void setScrollContent(QWidget* content);

  // A header button in the style of the back button (for a page's own header actions),
  // with `symbol` (see SymbolIcons) before its label when one is named.
  static chrome::WorkspaceToolbarButton* makeHeaderButton(const QString& text, const QFont& font, QWidget* parent,
                                                          const std::string& symbol = {});

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  QWidget* backdrop_;
  QHBoxLayout* header_;
  QLabel* title_;
  chrome::WorkspaceToolbarButton* returnButton_;
  QScrollArea* scrollArea_;
  QWidget* card_ = nullptr;
};

// A page whose frame fills it and that reads what it shows again whenever it is shown or its
// window becomes active (a change may have been made elsewhere meanwhile).
class WorkspaceLivePage : public QWidget {
  Q_OBJECT
 public:
  using QWidget::QWidget;

  WorkspacePageFrame& frame() const { return *frame_; }
  // Reads everything the page shows again and shows it.
  virtual void refresh() = 0;

 protected:
  // The frame the page is built in; call once, from the constructor.
  WorkspacePageFrame* makeFrame(const QString& title, std::function<void()> onReturn);
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  WorkspacePageFrame* frame_ = nullptr;
};

// A page's UTF-8 text as a Qt string.
inline QString pageString(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// A 1-point divider backed by white at 7 %, as between a card's groups.
QWidget* makePageDivider(QWidget* parent);

// A plain-text label in `font` and `color` that wraps to as many lines as it needs; a
// heading for assistive technology when `heading`.
QLabel* makePageText(const QString& text, const QFont& font, const QColor& color, QWidget* parent,
                     bool heading = false);

// A plain-text label on one line, a heading for assistive technology (a page's or a card's
// title).
QLabel* makePageHeading(const QString& text, const QFont& font, const QColor& color, QWidget* parent);

}  // namespace tessaloom::ui::shell
