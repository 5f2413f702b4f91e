// One page of the page row: the page canvas (the foreground surface clipped to the page's
// rounded corners, with the phone preview over it) and, below it, the title or the rename
// field. The same widget draws the floating page, which adds an outline around the canvas.
// A floating page glides to a new x on the row's ease-in-out curve; the strip's pages stand
// where the row's motion puts them.
#pragma once

#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>
#include <optional>
#include <string>

#include "TessaloomApp/ui/canvas/qt/InlineNameField.h"
#include "TessaloomApp/ui/canvas/qt/PhonePreviewWidget.h"
#include "TessaloomApp/ui/chrome/qt/ElidedTextLabel.h"
#include "TessaloomApp/ui/window/LeftWorkspaceColumn.h"
#include "TessaloomApp/ui/window/qt/PageRowActions.h"
#include "platform/exec/MainExecutor.h"

namespace tessaloom::ui::window {

// The page canvas: paints the foreground surface and clips the preview to the canvas frame.
class PageCanvasFrame final : public QWidget {
  Q_OBJECT
 public:
  explicit PageCanvasFrame(QWidget* parent = nullptr);
  // The rounded page background, in this widget's pixels.
  void setBackground(QRectF rect, double radius);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QRectF background_;
  double radius_ = 0;
};

class PageRowCellWidget final : public QWidget {
  Q_OBJECT
 public:
  PageRowCellWidget(exec::MainExecutor& main, QWidget* parent = nullptr);

  // Shows a cell of `row` at `magnification` widget pixels per row point; the floating page
  // is drawn `outlined`.
  void setCell(const PageRowCell& cell, const PageRowComposition& row, double magnification,
               const PageRowActions& actions, bool outlined);
  // The cell shown; only once `setCell` was called.
  const PageRowCell& cell() const { return *cell_; }
  bool hasCell() const { return cell_.has_value(); }

  // Where the cell stands: its x in row points and the row x of its parent's left edge.
  // `animated` glides from the x shown now over 0.4 s on the ease-in-out curve; otherwise
  // the cell jumps. The preview set with the cell is composed once the cell stands in sight
  // (or in the visible range).
  void moveTo(double x, bool animated);
  void setParentOriginX(double originX);
  double shownX() const { return shownX_; }
  double targetX() const { return targetX_; }
  bool gliding() const { return glide_.state() == QAbstractAnimation::Running; }

  PageCanvasFrame& canvas() const { return *canvas_; }
  // The page's preview. A cell masked out of the row (outside the visible range and out of
  // sight) keeps the preview it showed last until it comes into sight.
  canvas::PhonePreviewWidget& preview() const { return *preview_; }
  chrome::ElidedTextLabel& title() const { return *title_; }
  // The rename field while the page is renamed; null otherwise.
  canvas::InlineNameField* renameField() const { return renameField_; }

 private:
  void place();
  // Composes the preview set last once the cell, where it stands now, can be seen.
  void showPreviewWhenSeen();
  bool previewSeen() const;
  void updateRenameField(const PageRowComposition& row, double magnification, const PageRowActions& actions);

  exec::MainExecutor& main_;
  std::optional<PageRowCell> cell_;
  // The preview set while the cell could not be seen, not composed yet.
  std::optional<canvas::PhonePreview> pendingPreview_;
  PageCanvasFrame* canvas_;
  canvas::PhonePreviewWidget* preview_;
  chrome::ElidedTextLabel* title_;
  QPointer<canvas::InlineNameField> renameField_;
  QWidget* outline_;
  double magnification_ = 1;
  double parentOriginX_ = 0;
  double shownX_ = 0;
  double targetX_ = 0;
  QVariantAnimation glide_;
};

// Makes hidden cells (pages outside the visible range) invisible to assistive technology.
void installPageRowAccessibility();

}  // namespace tessaloom::ui::window
