/*
 * Turns a row composition into widgets: a strip that clips one cell per page, a floating cell
 * above it, and the line and marker of an insertion gap. layoutRow() brings them all in step with
 * the composition, reusing cells by page ID, and runs for a new composition, new actions or a new
 * size. A new row frame takes the shorter way through placeCells(), which only moves the strip's
 * cells. Positions stay in row points until the magnification, the width over the composition's
 * width, turns them into pixels.
 */
#include "TessaloomApp/ui/window/qt/PageRowView.h"

#include <QGraphicsDropShadowEffect>
#include <QPainter>
#include <QPainterPath>
#include <cmath>
#include <utility>

#include "TessaloomApp/ui/canvas/qt/QtColor.h"
#include "TessaloomApp/ui/qtbridge/SymbolIcons.h"

namespace tessaloom::ui::window {
namespace {

constexpr double kMarkerSymbolSide = 11;  // the 13-point "plus" glyph's box

// Shifts to the origin, scales, then rounds outward: x 10.3 and width 20 at 1.5 span 15.45 to
// 45.45 and become 15 to 46.
QRect pixelRect(const Rect& rect, double m, double originX = 0, double originY = 0) {
  return QRectF((rect.x - originX) * m, (rect.y - originY) * m, rect.width * m, rect.height * m).toAlignedRect();
}

// The insertion gap's line; it takes no pointer input.
class GapLine final : public QWidget {
 public:
  explicit GapLine(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_TransparentForMouseEvents); }
  // In widget pixels; layoutRow() sets it to 2 points times the magnification.
  double radius = 2;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), radius, radius);
    painter.fillPath(shape, canvas::toQColor(canvas::ColorRole::pageRowDropTarget));
  }
};

}  // namespace

InsertionMarker::InsertionMarker(QWidget* parent) : QAbstractButton(parent) {
  // Mouse events pass through and Tab skips the marker, so clicked() comes from a press made in
  // code, such as the press action of assistive technology.
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setFocusPolicy(Qt::NoFocus);
  setAccessibleName(QStringLiteral("Add blank page here"));
  fade_.setDuration(kFadeMilliseconds);
  fade_.setEasingCurve(QEasingCurve::InOutQuad);
  connect(&fade_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
    opacity_ = value.toDouble();
    update();
  });
  // The marker is hidden only after a fade-out has run to its end. Stopping a fade early does not
  // emit finished(), so a reversed fade does not hide it.
  connect(&fade_, &QAbstractAnimation::finished, this, [this] {
    if (!presented_) hide();
  });
}

void InsertionMarker::present(bool shown, bool animated) {
  // Repeating the current state leaves a running fade alone, unless the caller asks for no
  // animation; then the fade is cut short at its target.
  if (shown == presented_ && (animated || !isFading())) return;
  presented_ = shown;
  fade_.stop();
  const double target = shown ? 1 : 0;
  // Showing the marker here, at opacity 0, makes the isHidden() test below false, so an appearing
  // marker can fade in.
  if (shown && isHidden()) {
    opacity_ = 0;
    show();
  }
  // Off screen there is nothing to watch fade.
  const bool onScreen = parentWidget() != nullptr && parentWidget()->isVisible();
  if (!animated || !onScreen || isHidden()) {
    opacity_ = target;
    setVisible(shown);
    update();
    return;
  }
  // Starts from the opacity shown now: a fade-out reversed at 0.4 climbs from 0.4 without a jump.
  fade_.setStartValue(opacity_);
  fade_.setEndValue(target);
  fade_.start();
}

void InsertionMarker::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setOpacity(opacity_);
  const QRectF bounds(rect());
  painter.setPen(Qt::NoPen);
  painter.setBrush(canvas::toQColor(canvas::ColorRole::pageRowAddFill));
  painter.drawEllipse(bounds);
  // The glyph keeps its share of the marker: 11 pixels at a width of 20, 22 at 40.
  const double side = kMarkerSymbolSide * bounds.width() / 20;
  const QRectF symbol(bounds.center() - QPointF(side / 2, side / 2), QSizeF(side, side));
  qtbridge::paintSymbol(painter, "plus", symbol, canvas::toQColor(canvas::ColorRole::pageRowAddSymbol));
}

// The floating page is a child of the row, not of the strip, so the strip's bounds do not cut it
// off.
PageRowView::PageRowView(exec::MainExecutor& main, QWidget* parent)
    : QWidget(parent),
      main_(main),
      strip_(new QWidget(this)),
      floating_(new PageRowCellWidget(main, this)),
      gapLine_(new GapLine(this)),
      gapMarker_(new InsertionMarker(this)) {
  floating_->setAttribute(Qt::WA_TransparentForMouseEvents);
  auto* shadow = new QGraphicsDropShadowEffect(floating_);
  shadow->setColor(canvas::toQColor(canvas::ColorRole::pageRowShadow));
  shadow->setBlurRadius(16);
  shadow->setOffset(0, 3);
  floating_->setGraphicsEffect(shadow);
  floating_->hide();
  gapLine_->hide();
  gapMarker_->hide();
  // The action and the gap are read at the click, so this one connection serves later actions and
  // gaps too.
  connect(gapMarker_, &QAbstractButton::clicked, this, [this] {
    if (actions_.insertPage) actions_.insertPage(gapMarker_->gap());
  });
}

void PageRowView::setActions(PageRowActions actions) {
  actions_ = std::move(actions);
  // The cells copy closures out of the actions in setCell(), so new actions reach them only
  // through another layout.
  layoutRow(false);
}

void PageRowView::setComposition(std::optional<PageRowComposition> composition) {
  composition_ = std::move(composition);
  // sizeHint() follows the composition's size, so the surrounding layout has to ask for it again.
  updateGeometry();
  layoutRow(true);
}

void PageRowView::setRowFrame(std::optional<WorkspaceCanvasRowFrame> frame) {
  if (frame == rowFrame_) return;
  rowFrame_ = std::move(frame);
  placeCells();
}

double PageRowView::presentedX(const PageRowCell& cell) const {
  // Without a row frame the cell stands at its composed x. With one, an origin of -50 and a slot
  // at 160 put it at 110.
  if (!rowFrame_) return cell.x;
  return rowFrame_->originX + workspaceCanvasSlotX(&*rowFrame_, cell.pageID, cell.fallbackX);
}

void PageRowView::placeCells() {
  if (!composition_) return;
  for (const auto& [id, widget] : cells_) {
    if (widget->hasCell()) widget->moveTo(presentedX(widget->cell()), false);
  }
}

double PageRowView::magnification() const {
  if (!composition_ || !(composition_->size.width > 0) || width() <= 0) return 1;
  return width() / composition_->size.width;
}

PageRowCellWidget* PageRowView::cell(const std::string& pageID) const {
  const auto found = cells_.find(pageID);
  return found == cells_.end() ? nullptr : found->second;
}

std::vector<PageRowCellWidget*> PageRowView::cells() const {
  std::vector<PageRowCellWidget*> result;
  for (const auto& [id, widget] : cells_) result.push_back(widget);
  return result;
}

// isHidden() tells whether the page itself was hidden, whatever the visibility of the row around
// it.
PageRowCellWidget* PageRowView::floatingPage() const { return floating_->isHidden() ? nullptr : floating_; }

QSize PageRowView::sizeHint() const {
  if (!composition_) return {0, 0};
  return QSizeF(composition_->size.width, composition_->size.height).toSize();
}

void PageRowView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // A new size is a new magnification: everything is placed again at once.
  layoutRow(false);
}

void PageRowView::layoutRow(bool animated) {
  if (!composition_) {
    // deleteLater() waits for the event loop, so a cell whose own handler led here is not
    // destroyed while that handler runs.
    for (auto& [id, widget] : cells_) widget->deleteLater();
    cells_.clear();
    floating_->hide();
    floatingPageID_.clear();
    gapLine_->hide();
    gapMarker_->present(false, false);
    strip_->hide();
    return;
  }
  const PageRowComposition& row = *composition_;
  const double m = magnification();

  // The strip: pages outside the mask are cut off by the strip's bounds.
  strip_->setGeometry(pixelRect(row.mask, m));
  strip_->show();
  // Cells are matched by page ID. With A, B and C in place and a row of B and D, B moves over to
  // `kept`, D is created, and A and C stay behind in cells_ to be deleted.
  std::map<std::string, PageRowCellWidget*> kept;
  for (const PageRowCell& cell : row.cells) {
    PageRowCellWidget* widget = nullptr;
    if (auto found = cells_.find(cell.pageID); found != cells_.end()) {
      widget = found->second;
      cells_.erase(found);
    } else {
      widget = new PageRowCellWidget(main_, strip_);
    }
    widget->setCell(cell, row, m, actions_, false);
    // Sets y for good, since the cell's own placing changes only x. The strip starts at the mask's
    // top, so a mask y of -10 at magnification 2 puts the cell at 20.
    widget->move(widget->x(), static_cast<int>(std::lround(-row.mask.y * m)));
    widget->setParentOriginX(row.mask.x);
    // Comes after the size, y and parent origin are set, because moveTo() checks the cell's place
    // in the strip to decide whether to compose its preview.
    widget->moveTo(presentedX(cell), false);
    widget->show();
    kept.emplace(cell.pageID, widget);
  }
  for (auto& [id, widget] : cells_) widget->deleteLater();
  cells_ = std::move(kept);

  if (row.insertionGap) {
    const InsertionGapPresentation& gap = *row.insertionGap;
    if (gap.line) {
      static_cast<GapLine*>(gapLine_)->radius = 2 * m;
      gapLine_->setGeometry(pixelRect(*gap.line, m));
      gapLine_->show();
      gapLine_->raise();
    } else {
      gapLine_->hide();
    }
    gapMarker_->setGap(gap.gap);
    gapMarker_->setGeometry(pixelRect(gap.marker, m));
    gapMarker_->present(true);
    // Raised after the line, so it lies over it; the floating page is raised last and covers both.
    gapMarker_->raise();
  } else {
    // The marker fades out where it stood.
    gapLine_->hide();
    gapMarker_->present(false);
  }

  if (row.floatingPage) {
    const FloatingPage& page = *row.floatingPage;
    // Tested before the ID is replaced below. Only a page that is already floating has a place to
    // glide from; a new one jumps to its x.
    const bool samePage = !floating_->isHidden() && floatingPageID_ == page.cell.pageID;
    floating_->setCell(page.cell, row, m, actions_, true);
    floating_->move(floating_->x(), 0);
    // The held page follows the pointer exactly; a settling page glides to its slot.
    floating_->moveTo(page.cell.x, animated && samePage && !page.held && page.animatesX);
    floatingPageID_ = page.cell.pageID;
    floating_->show();
    floating_->raise();
  } else {
    floating_->hide();
    // With the ID cleared, the next floating page counts as new and does not glide from the old
    // place.
    floatingPageID_.clear();
  }
}

}  // namespace tessaloom::ui::window
