// The content of the page row: the pages side by side with their titles, masked to the
// visible strip; the insertion gap with its "+" marker; and the floating page (the held page,
// or the page settling after a drop) raised above them. It draws the composition the pages
// column computes, in row points times the magnification of the canvas around it (its width
// over the composition's width). The pages of the strip stand where the row's motion presents
// them: at the frame's origin plus their slot in it.
#pragma once

#include <QAbstractButton>
#include <QVariantAnimation>
#include <QWidget>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "TessaloomApp/ui/window/LeftWorkspaceColumn.h"
#include "TessaloomApp/ui/window/qt/PageRowActions.h"
#include "TessaloomApp/ui/window/qt/PageRowCellWidget.h"
#include "platform/exec/MainExecutor.h"

namespace tessaloom::ui::window {

// The "+" marker of the insertion gap. Clicks pass through to the page row's pointer router;
// the marker's press, offered to assistive technology as its default action, inserts a page.
// It fades in where it appears and fades out where it was; off screen it comes and goes at
// once.
class InsertionMarker final : public QAbstractButton {
  Q_OBJECT
 public:
  static constexpr int kFadeMilliseconds = 200;

  explicit InsertionMarker(QWidget* parent = nullptr);
  int64_t gap() const { return gap_; }
  void setGap(int64_t gap) { gap_ = gap; }

  // Fades the marker in (shown) or out and then hides it; not `animated`, it comes or goes at
  // once.
  void present(bool shown, bool animated = true);
  // Whether the marker is shown or fading in, as opposed to fading out or hidden.
  bool isPresented() const { return presented_; }
  bool isFading() const { return fade_.state() == QAbstractAnimation::Running; }
  double opacity() const { return opacity_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int64_t gap_ = 0;
  bool presented_ = false;
  double opacity_ = 0;
  QVariantAnimation fade_;
};

class PageRowView final : public QWidget {
  Q_OBJECT
 public:
  explicit PageRowView(exec::MainExecutor& main, QWidget* parent = nullptr);

  void setActions(PageRowActions actions);
  // Draws a new composition; none empties the row. A settling floating page whose x changed
  // glides there.
  void setComposition(std::optional<PageRowComposition> composition);
  // The frame of the row's motion to draw the strip's pages at; none draws them at their
  // composed x.
  void setRowFrame(std::optional<WorkspaceCanvasRowFrame> frame);
  const std::optional<WorkspaceCanvasRowFrame>& rowFrame() const { return rowFrame_; }
  const std::optional<PageRowComposition>& composition() const { return composition_; }

  // Widget pixels per row point.
  double magnification() const;

  // The masked strip that holds the cells.
  QWidget& strip() const { return *strip_; }
  // The strip's cell of a page; null when the page has none.
  PageRowCellWidget* cell(const std::string& pageID) const;
  std::vector<PageRowCellWidget*> cells() const;
  // Null when there is no floating page.
  PageRowCellWidget* floatingPage() const;
  QWidget& gapLine() const { return *gapLine_; }
  InsertionMarker& gapMarker() const { return *gapMarker_; }

  QSize sizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void layoutRow(bool animated);
  // Moves the strip's pages to the row frame.
  void placeCells();
  double presentedX(const PageRowCell& cell) const;

  exec::MainExecutor& main_;
  PageRowActions actions_;
  std::optional<PageRowComposition> composition_;
  std::optional<WorkspaceCanvasRowFrame> rowFrame_;
  QWidget* strip_;
  std::map<std::string, PageRowCellWidget*> cells_;
  PageRowCellWidget* floating_;
  std::string floatingPageID_;
  QWidget* gapLine_;
  InsertionMarker* gapMarker_;
};

}  // namespace tessaloom::ui::window
