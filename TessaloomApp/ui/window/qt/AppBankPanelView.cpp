/*
 * Draws a composition in bank points at the widget's current magnification and stacks child layers
 * over it for what moves or has to lie above the cells. setComposition() stores the new state,
 * feeds the carried layers and the folder editor, then lays out, reports anchors and schedules a
 * repaint; a resize repeats only the layout and the report. The magnification is worked out from
 * the width on each use, so painting, layout and anchors agree without a stored scale. The cells
 * are painted by the panel itself, the feedback by an overlay that reads the same composition back
 * through the panel.
 */
#include "TessaloomApp/ui/window/qt/AppBankPanelView.h"

#include <QFontMetricsF>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "TessaloomApp/ui/canvas/qt/QtColor.h"
#include "TessaloomApp/ui/canvas/qt/ScenePainter.h"
#include "TessaloomApp/ui/chrome/qt/WorkspaceFont.h"
#include "TessaloomApp/ui/chrome/qt/WorkspaceSurfaces.h"

namespace tessaloom::ui::window {
namespace {

// In bank points, like the lengths below; the magnification turns them into pixels at paint time.
constexpr double kCornerRadius = 18;
constexpr double kHeaderInset = 20;
constexpr double kTitleRowHeight = 19;
constexpr double kTitleSpacing = 12;
constexpr double kEmptyTextGap = 21;
constexpr double kEmptyTextHeight = 16;
const QColor kSecondaryTextColor(178, 182, 192);
// White at 8 percent: 0.08 * 255 = 20.4, rounded to an alpha of 20.
const QColor kBorderColor(255, 255, 255, static_cast<int>(std::lround(0.08 * 255)));

QString qString(const std::string& text) { return QString::fromStdString(text); }

QRectF qRect(const model::Rect& rect) { return {rect.x, rect.y, rect.width, rect.height}; }

// QRectF::intersects() is false for an empty rectangle and for two that only share an edge, so a
// cell without width or height is skipped.
bool intersects(const model::Rect& rect, const QRectF& area) { return qRect(rect).intersects(area); }

// The marquee, the group's landing places and the targeted bank folder, over the carried
// pictures; and the panel's rim over everything but the folder editor.
class BankFeedbackLayer final : public QWidget {
 public:
  // Stores only the reference, because the panel is still being constructed here; its composition
  // is first read when painting.
  explicit BankFeedbackLayer(AppBankPanelView& panel) : QWidget(&panel), panel_(panel) {
    // The layer covers the whole panel, so without this it would take the mouse events meant for
    // what lies beneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (const std::optional<AppBankPanelComposition>& composition = panel_.composition()) {
      const double m = panel_.magnification();
      painter.save();
      // Elements are in bank points. The scale is undone before the rim, which multiplies by the
      // magnification itself.
      painter.scale(m, m);
      for (const canvas::Element& element : composition->marquee) canvas::paintElement(painter, element);
      for (const canvas::Element& element : composition->groupLandingPlaces) canvas::paintElement(painter, element);
      if (composition->folderTargetMarker) canvas::paintElement(painter, *composition->folderTargetMarker);
      painter.restore();
    }
    // The 1-point rim inside the rounded frame, in widget pixels.
    const double m = panel_.magnification();
    // A stroke is centred on its path, so half its width is taken off each side to keep it within
    // the widget. At magnification 2 the pen is 2 wide, the inset 1 and the radius 36 - 1 = 35.
    const double inset = m / 2;
    painter.setPen(QPen(kBorderColor, m));
    painter.setBrush(Qt::NoBrush);
    const double radius = std::max(kCornerRadius * m - inset, 0.0);
    painter.drawRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), radius, radius);
  }

 private:
  const AppBankPanelView& panel_;
};

}  // namespace

// Members are initialised in the order the header declares them, so editorFrame_ exists before it
// becomes the parent of editor_. The layers are children of the panel and are deleted with it.
AppBankPanelView::AppBankPanelView(exec::MainExecutor& main, workspace::CarriedPointerMotion& motion, QWidget* parent)
    : QWidget(parent),
      carriedItem_(new canvas::CarriedItemMotionPresentation(motion, this)),
      carriedGroup_(new canvas::CarriedItemMotionPresentation(motion, this)),
      feedback_(new BankFeedbackLayer(*this)),
      editorFrame_(new QWidget(this)),
      editor_(new canvas::PhonePreviewWidget(main, editorFrame_)) {
  new chrome::WorkspaceForegroundTracker(this);
  setAccessibleName(QStringLiteral("App Bank"));
  setAttribute(Qt::WA_NoSystemBackground);
  // Hidden while empty: the carried layers repaint on every pointer move.
  carriedItem_->hide();
  carriedGroup_->hide();
  editorFrame_->hide();
  layoutLayers();
}

// Sends the sink a last, empty report, so it keeps no anchors under a deleted panel.
AppBankPanelView::~AppBankPanelView() { setAnchorSink(nullptr); }

// A panel 1200 pixels wide showing an 800-point composition gives 1.5. Without a composition, or
// when either width is zero, the result is 1, so callers can divide by it.
double AppBankPanelView::magnification() const {
  if (!composition_ || !(composition_->size.width > 0)) return 1;
  const double m = width() / composition_->size.width;
  return std::isfinite(m) && m > 0 ? m : 1;
}

canvas::PhonePreviewWidget* AppBankPanelView::folderEditor() const {
  // Visibility is asked relative to the panel, so the editor is returned even while the panel or
  // its window is hidden.
  return editorFrame_->isVisibleTo(this) ? editor_ : nullptr;
}

void AppBankPanelView::setComposition(std::optional<AppBankPanelComposition> composition) {
  composition_ = std::move(composition);
  const auto showPicture = [](canvas::CarriedItemMotionPresentation& layer,
                              const std::optional<AppBankCarriedPicture>& picture) {
    if (picture) {
      layer.setContent(picture->content);
      layer.setGrabOffset(picture->grabOffset);
      layer.show();
    } else {
      layer.setContent(std::nullopt);
      layer.hide();
    }
  };
  showPicture(*carriedItem_, composition_ ? composition_->carriedItem : std::nullopt);
  showPicture(*carriedGroup_, composition_ ? composition_->carriedGroup : std::nullopt);

  if (composition_ && composition_->folderEditor) {
    // The preview is set before layoutLayers() runs, which sizes the editor from its scene.
    editor_->setPreview(composition_->folderEditor->preview);
    editorFrame_->show();
  } else {
    editorFrame_->hide();
  }
  layoutLayers();
  reportAnchors();
  update();
  feedback_->update();
}

void AppBankPanelView::layoutLayers() {
  const double m = magnification();
  for (canvas::CarriedItemMotionPresentation* layer : {carriedItem_, carriedGroup_}) {
    layer->setGeometry(rect());
    layer->setMagnification(m);
  }
  feedback_->setGeometry(rect());
  if (composition_ && composition_->folderEditor) {
    const model::Rect frame = composition_->folderEditor->frame;
    // toAlignedRect() rounds outward to whole pixels: edges at 30.5 and 330.5 become 30 and 331,
    // so no fraction of the frame is lost.
    editorFrame_->setGeometry(QRectF(frame.x * m, frame.y * m, frame.width * m, frame.height * m).toAlignedRect());
    // The preview is drawn whole from the frame's top-left corner; the frame cuts off the
    // phone canvas below the folder panel.
    const model::Size canvas = editor_->scene().size;
    editor_->setGeometry(QRectF(0, 0, canvas.width * m, canvas.height * m).toAlignedRect());
  }
  // Back to front: the carried item, the carried group, the feedback, the folder editor.
  carriedItem_->raise();
  carriedGroup_->raise();
  feedback_->raise();
  editorFrame_->raise();
}

void AppBankPanelView::setAnchorSink(canvas::WalkthroughAnchorSink* sink) {
  // A replaced sink is emptied of this panel's anchors first. Setting the same sink again skips
  // that and simply reports afresh.
  if (anchorSink_ != nullptr && anchorSink_ != sink) anchorSink_->reportAnchors(this, {});
  anchorSink_ = sink;
  reportAnchors();
}

// Without a composition the list sent is empty, which withdraws the earlier anchors. With the
// panel at (100, 500) in the window and magnification 1.5, an anchor at (20, 10) sized 40 × 30 is
// reported at (130, 515) sized 60 × 45.
void AppBankPanelView::reportAnchors() {
  if (anchorSink_ == nullptr) return;
  std::vector<canvas::AnchorRect> anchors;
  if (composition_) {
    const double m = magnification();
    const QPointF origin = mapTo(window(), QPoint(0, 0));
    for (const canvas::AnchorRect& anchor : composition_->anchors) {
      const model::Rect& r = anchor.rect;
      anchors.push_back({anchor.anchor, {origin.x() + r.x * m, origin.y() + r.y * m, r.width * m, r.height * m}});
    }
  }
  anchorSink_->reportAnchors(this, std::move(anchors));
}

void AppBankPanelView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  layoutLayers();
  reportAnchors();
}

// The layers move along with the panel, but the anchors are in window coordinates and have to be
// sent again.
void AppBankPanelView::moveEvent(QMoveEvent* event) {
  QWidget::moveEvent(event);
  reportAnchors();
}

void AppBankPanelView::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const double m = magnification();

  // The foreground surface, cut to the panel's rounded frame.
  QPainterPath frame;
  frame.addRoundedRect(QRectF(rect()), kCornerRadius * m, kCornerRadius * m);
  chrome::paintWorkspaceForeground(painter, *this, frame);
  if (!composition_) return;
  const AppBankPanelComposition& panel = *composition_;

  painter.save();
  // The path is in widget pixels, so the clip is set before the scale; set afterwards, it would be
  // magnified a second time.
  painter.setClipPath(frame);
  painter.scale(m, m);

  // The header: the title and the count on one baseline, and the empty bank's hint.
  const QFont titleFont = chrome::WorkspaceFont::medium16();
  const QFont textFont = chrome::WorkspaceFont::regular13();
  const QFontMetricsF titleMetrics(titleFont);
  const QFontMetricsF textMetrics(textFont);
  // Both texts share the larger ascent and descent, centred in the title row. With an ascent of 13
  // and a descent of 4 the line is 17 high and the baseline lies at 20 + (19 - 17) / 2 + 13 = 34.
  const double ascent = std::max(titleMetrics.ascent(), textMetrics.ascent());
  const double lineHeight = ascent + std::max(titleMetrics.descent(), textMetrics.descent());
  const double baseline = kHeaderInset + (kTitleRowHeight - lineHeight) / 2 + ascent;
  const QString title = qString(panel.title);
  painter.setFont(titleFont);
  painter.setPen(canvas::toQColor(canvas::ColorRole::white));
  painter.drawText(QPointF(kHeaderInset, baseline), title);
  painter.setFont(textFont);
  painter.setPen(kSecondaryTextColor);
  painter.drawText(QPointF(kHeaderInset + titleMetrics.horizontalAdvance(title) + kTitleSpacing, baseline),
                   qString(panel.countText));
  if (panel.emptyText) {
    // The hint starts at 20 + 19 + 21 = 60 points. A panel narrower than its two insets gets a
    // width of 0 instead of a negative one.
    const QRectF textFrame(kHeaderInset, kHeaderInset + kTitleRowHeight + kEmptyTextGap,
                           std::max(panel.size.width - 2 * kHeaderInset, 0.0), kEmptyTextHeight);
    painter.drawText(textFrame, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     textMetrics.elidedText(qString(*panel.emptyText), Qt::ElideRight, textFrame.width()));
  }

  // The cells that reach into the part being painted, then the walkthrough's outline and the
  // displaced item's ghost.
  const QRectF exposed(event->rect().x() / m, event->rect().y() / m, event->rect().width() / m,
                       event->rect().height() / m);
  // The exposed area is converted to bank points to match the cell frames: at magnification 2,
  // pixels 100 to 300 are points 50 to 150. Later cells paint over earlier ones.
  for (const AppBankCell& cell : panel.cells) {
    if (cell.opacity > 0 && intersects(cell.frame, exposed)) canvas::paintElement(painter, cell.element);
  }
  if (panel.sampleGroupOutline) canvas::paintElement(painter, *panel.sampleGroupOutline);
  if (panel.displacedItemGhost) canvas::paintElement(painter, *panel.displacedItemGhost);
  painter.restore();
}

}  // namespace tessaloom::ui::window
