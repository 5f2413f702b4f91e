#include "TessaloomApp/ui/window/qt/PageRowCellWidget.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QEasingCurve>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <algorithm>
#include <cmath>
#include <utility>

#include "TessaloomApp/ui/chrome/ChromeMotion.h"
#include "TessaloomApp/ui/chrome/qt/WorkspaceSurfaces.h"

#include "TessaloomApp/ui/window/WorkspaceCanvasRowMotion.h"

namespace tessaloom::ui::window {
namespace {

// The shared secondary text colour, used by titles and the rename field.
const QColor kTitleColor(178, 182, 192);
const QColor kOutlineColor(169, 180, 224, static_cast<int>(std::lround(0.55 * 255)));
constexpr double kPageCornerRadius = 22;
constexpr double kTitleFontSize = 13;

QFont titleFont(double pixelSize) {
  QFont font(QStringLiteral("DejaVu Sans"));
  font.setPixelSize(std::max(1, static_cast<int>(std::lround(pixelSize))));
  return font;
}

QRect pixelRect(double x, double y, double width, double height) { return QRectF(x, y, width, height).toAlignedRect(); }

// The floating page's rim around its canvas; it takes no pointer input.
class FloatingOutline final : public QWidget {
 public:
  explicit FloatingOutline(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_TransparentForMouseEvents); }
  double radius = 0;
  double lineWidth = 1;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(kOutlineColor, lineWidth));
    painter.setBrush(Qt::NoBrush);
    // Drawn inside the canvas's edge.
    const double inset = lineWidth / 2;
    const QRectF frame = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    painter.drawRoundedRect(frame, std::max(0.0, radius - inset), std::max(0.0, radius - inset));
  }
};

// A cell outside the visible range is drawn (it may glide in) but not offered to assistive
// technology.
class PageRowCellAccessible final : public QAccessibleWidget {
 public:
  explicit PageRowCellAccessible(PageRowCellWidget* widget) : QAccessibleWidget(widget, QAccessible::Grouping) {}

  QAccessible::State state() const override {
    QAccessible::State state = QAccessibleWidget::state();
    if (hidden()) state.invisible = true;
    return state;
  }
  int childCount() const override { return hidden() ? 0 : QAccessibleWidget::childCount(); }
  QAccessibleInterface* child(int index) const override { return hidden() ? nullptr : QAccessibleWidget::child(index); }
  QAccessibleInterface* childAt(int x, int y) const override {
    return hidden() ? nullptr : QAccessibleWidget::childAt(x, y);
  }

 private:
  bool hidden() const {
    const auto* cell = static_cast<PageRowCellWidget*>(widget());
    return cell->hasCell() && cell->cell().accessibilityHidden;
  }
};

QAccessibleInterface* pageRowAccessibilityFactory(const QString&, QObject* object) {
  if (auto* cell = qobject_cast<PageRowCellWidget*>(object)) return new PageRowCellAccessible(cell);
  return nullptr;
}

qreal easeInOutCurve(qreal progress) { return chrome::easeInOut(progress); }

}  // namespace

void installPageRowAccessibility() {
  static const bool installed = [] {
    QAccessible::installFactory(&pageRowAccessibilityFactory);
    return true;
  }();
  (void)installed;
}

PageCanvasFrame::PageCanvasFrame(QWidget* parent) : QWidget(parent) { new chrome::WorkspaceForegroundTracker(this); }

void PageCanvasFrame::setBackground(QRectF rect, double radius) {
  background_ = rect;
  radius_ = radius;
  update();
}

void PageCanvasFrame::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath shape;
  shape.addRoundedRect(background_, radius_, radius_);
  chrome::paintWorkspaceForeground(painter, *this, shape);
}

PageRowCellWidget::PageRowCellWidget(exec::MainExecutor& main, QWidget* parent)
    : QWidget(parent),
      main_(main),
      canvas_(new PageCanvasFrame(this)),
      preview_(new canvas::PhonePreviewWidget(main, canvas_)),
      title_(new chrome::ElidedTextLabel(this)),
      outline_(new FloatingOutline(this)) {
  installPageRowAccessibility();
  title_->setAlignment(Qt::AlignCenter);
  QPalette palette = title_->palette();
  palette.setColor(QPalette::WindowText, kTitleColor);
  title_->setPalette(palette);
  // Inside a scroll area's viewport the background role is Base, which would turn the
  // text's own role into Text.
  title_->setForegroundRole(QPalette::WindowText);
  outline_->hide();
  glide_.setDuration(static_cast<int>(std::lround(kRowMotionSeconds * 1000)));
  QEasingCurve curve;
  curve.setCustomType(&easeInOutCurve);
  glide_.setEasingCurve(curve);
  connect(&glide_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
    shownX_ = value.toDouble();
    place();
    showPreviewWhenSeen();
  });
}

void PageRowCellWidget::setCell(const PageRowCell& cell, const PageRowComposition& row, double magnification,
                                const PageRowActions& actions, bool outlined) {
  cell_ = cell;
  magnification_ = magnification;
  const double m = magnification;
  const double rowScale = row.rowScale;
  const double pageWidth = 144 * rowScale;
  const double pageHeight = 304 * rowScale;
  resize(pixelRect(0, 0, pageWidth * m, 336 * rowScale * m).size());

  // The canvas is framed at s' and its content drawn at s about the top-left corner.
  canvas_->setGeometry(pixelRect(0, 0, pageWidth * m, pageHeight * m));
  const QRectF content(0, 0, 144 * row.scale * m, 304 * row.scale * m);
  canvas_->setBackground(content, kPageCornerRadius * row.scale * m);
  canvas_->setAccessibleName(QString::fromStdString(cell.accessibilityLabel));
  preview_->setGeometry(content.toAlignedRect());
  // Composed once the cell stands where it can be seen (moveTo() or the glide shows it): a
  // page masked out of the row would compose a scene nobody sees on every change of a carry.
  pendingPreview_ = cell.preview;

  const QRect titleFrame = pixelRect(0, (pageHeight + 16 * rowScale) * m, pageWidth * m, row.titleHeight * m);
  title_->setFont(titleFont(kTitleFontSize * row.scale * m));
  title_->setGeometry(titleFrame);
  title_->setFullText(QString::fromStdString(cell.title));
  title_->setAction(QStringLiteral("Rename page"), [begin = actions.beginRenamingPage, pageID = cell.pageID] {
    if (begin) begin(pageID);
  });
  title_->setVisible(!cell.renaming);
  updateRenameField(row, m, actions);

  auto* outline = static_cast<FloatingOutline*>(outline_);
  outline->radius = kPageCornerRadius * row.scale * m;
  outline->lineWidth = m;
  outline->setGeometry(canvas_->geometry());
  outline->setVisible(outlined);
  outline->raise();
  outline->update();
  place();
}

void PageRowCellWidget::updateRenameField(const PageRowComposition& row, double m, const PageRowActions& actions) {
  if (!cell_->renaming) {
    if (renameField_) {
      renameField_->endNaming();
      renameField_->hide();
      renameField_->deleteLater();
      renameField_ = nullptr;
    }
    return;
  }
  canvas::InlineNameField::Value value;
  value.text = QString::fromStdString(actions.renameDraft ? actions.renameDraft() : std::string());
  value.write = [write = actions.writeRenameDraft](const QString& text) {
    if (write) write(text.toStdString());
  };
  value.placeholder = QString::fromStdString(cell_->renamePlaceholder);
  value.accessibilityName = QStringLiteral("Page name");
  value.font = titleFont(kTitleFontSize * row.scale * m);
  value.textColor = kTitleColor;
  value.submit = actions.commitRename;
  value.cancel = actions.cancelRename;
  if (renameField_) {
    renameField_->updateView(value);
  } else {
    renameField_ = new canvas::InlineNameField(main_, value, this);
  }
  renameField_->setAlignment(Qt::AlignCenter);
  renameField_->setGeometry(title_->geometry());
  renameField_->show();
}

void PageRowCellWidget::moveTo(double x, bool animated) {
  if (animated && x != shownX_) {
    // The glide composes a waiting preview when it brings the cell into sight.
    if (!gliding() || x != targetX_) {
      targetX_ = x;
      glide_.stop();
      glide_.setStartValue(shownX_);
      glide_.setEndValue(x);
      glide_.start();
    }
    showPreviewWhenSeen();
    return;
  }
  glide_.stop();
  targetX_ = x;
  shownX_ = x;
  place();
  showPreviewWhenSeen();
}

void PageRowCellWidget::setParentOriginX(double originX) {
  parentOriginX_ = originX;
  place();
}

void PageRowCellWidget::place() {
  move(static_cast<int>(std::lround((shownX_ - parentOriginX_) * magnification_)), pos().y());
}

void PageRowCellWidget::showPreviewWhenSeen() {
  if (!pendingPreview_ || !previewSeen()) return;
  std::optional<canvas::PhonePreview> preview = std::exchange(pendingPreview_, std::nullopt);
  preview_->setPreview(std::move(*preview));
}

bool PageRowCellWidget::previewSeen() const {
  // Assistive technology reads the cells of the visible range wherever they stand.
  if (!cell_ || !cell_->accessibilityHidden) return true;
  // An open folder's name field lives on its page's preview and follows every change.
  if (pendingPreview_ && pendingPreview_->openFolder) return true;
  if (preview_->preview() && preview_->preview()->openFolder) return true;
  // The parent (the row's strip) cuts its children off at its bounds.
  const QWidget* parent = parentWidget();
  return parent == nullptr || geometry().intersects(parent->rect());
}

}  // namespace tessaloom::ui::window
