/*
 * Turns a preview value into a scene once and derives the painting, the inline name field, the
 * accessibility tree and the walkthrough anchors from that stored scene. Painting, field and
 * anchors share one transform, so they stay aligned as the widget changes size. A resize
 * recomputes the field and the anchors, while a move only needs the anchors, since those are in
 * window coordinates.
 */
#include "TessaloomApp/ui/canvas/qt/PhonePreviewWidget.h"

#include <QAccessible>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <utility>

#include "TessaloomApp/ui/canvas/qt/QtColor.h"
#include "TessaloomApp/ui/canvas/qt/ScenePainter.h"
#include "TessaloomApp/ui/canvas/qt/TextFitting.h"

namespace tessaloom::ui::canvas {
namespace {

// The first element of the scene that is a name field.
const Element* findNameField(const std::vector<Element>& elements) {
  // Depth first, so a field inside an earlier group wins over a later one at the top level. The
  // result points into the given elements and is valid only until they are replaced.
  for (const Element& element : elements) {
    if (std::holds_alternative<NameField>(element.content)) return &element;
    if (const auto* group = std::get_if<Group>(&element.content)) {
      if (const Element* inner = findNameField(group->children)) return inner;
    }
  }
  return nullptr;
}

QString previewQString(const std::string& text) { return QString::fromStdString(text); }

Qt::Alignment qAlignment(TextAlignment alignment) {
  switch (alignment) {
    case TextAlignment::leading: return Qt::AlignLeft | Qt::AlignVCenter;
    case TextAlignment::trailing: return Qt::AlignRight | Qt::AlignVCenter;
    case TextAlignment::center: break;
  }
  return Qt::AlignCenter;
}

}  // namespace

PhonePreviewWidget::PhonePreviewWidget(exec::MainExecutor& main, QWidget* parent) : QWidget(parent), main_(main) {
  installSceneAccessibility();
}

// Takes the widget's anchors back from the sink, which would otherwise keep entries for a widget
// that is gone.
PhonePreviewWidget::~PhonePreviewWidget() { setAnchorSink(nullptr); }

void PhonePreviewWidget::setAnchorSink(WalkthroughAnchorSink* sink) {
  // An empty list withdraws this widget's anchors from the old sink. Setting the same sink again
  // skips this and just reports anew.
  if (anchorSink_ != nullptr && anchorSink_ != sink) anchorSink_->reportAnchors(this, {});
  anchorSink_ = sink;
  reportAnchors();
}

void PhonePreviewWidget::reportAnchors() {
  if (anchorSink_ == nullptr) return;
  const QTransform transform = canvasTransform();
  const QPoint origin = mapTo(window(), QPoint(0, 0));
  std::vector<AnchorRect> anchors;
  anchors.reserve(scene_.anchors.size());
  for (const AnchorRect& anchor : scene_.anchors) {
    // The transform gives widget coordinates and the origin shifts them into the window: x 10 at
    // scale 2 with a left margin of 5, in a widget at 100, becomes 125.
    const QRectF rect = transform.mapRect(QRectF(anchor.rect.x, anchor.rect.y, anchor.rect.width, anchor.rect.height))
                            .translated(origin);
    anchors.push_back({anchor.anchor, {rect.x(), rect.y(), rect.width(), rect.height()}});
  }
  anchorSink_->reportAnchors(this, std::move(anchors));
}

void PhonePreviewWidget::setPreview(PhonePreview preview) {
  preview_ = std::move(preview);
  // The scene comes first, because the tree, the name field and the anchors below are all read
  // from it.
  scene_ = preview_->body();
  accessibilityTree_ = sceneAccessibilityTree(scene_);
  ++accessibilityGeneration_;
  updateNameField();
  reportAnchors();
  update();
  if (QAccessible::isActive()) {
    QAccessibleEvent event(this, QAccessible::ObjectReorder);
    QAccessible::updateAccessibility(&event);
  }
}

QTransform PhonePreviewWidget::canvasTransform() const {
  const Size canvas = scene_.size;
  // Written as negated comparisons so that NaN also ends in the identity transform, as do zero and
  // negative sizes, which would break the divisions below.
  if (!(canvas.width > 0) || !(canvas.height > 0)) return {};
  // The smaller ratio makes the whole scene fit: 200 by 400 in a widget of 300 by 400 gives scale
  // 1, a left margin of 50 and no top margin.
  const double scale = std::min(width() / canvas.width, height() / canvas.height);
  const double left = (width() - canvas.width * scale) / 2;
  const double top = (height() - canvas.height * scale) / 2;
  return QTransform(scale, 0, 0, scale, left, top);
}

QSize PhonePreviewWidget::sizeHint() const {
  return {static_cast<int>(std::ceil(scene_.size.width)), static_cast<int>(std::ceil(scene_.size.height))};
}

void PhonePreviewWidget::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setTransform(canvasTransform());
  paintScene(painter, scene_);
}

void PhonePreviewWidget::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  updateNameField();
  reportAnchors();
}

void PhonePreviewWidget::moveEvent(QMoveEvent* event) {
  QWidget::moveEvent(event);
  reportAnchors();
}

void PhonePreviewWidget::updateNameField() {
  const Element* element = findNameField(scene_.elements);
  if (element == nullptr) {
    if (nameField_) {
      // Naming is ended before the field goes. Deletion waits for the event loop, since the new
      // preview may come from one of the field's own callbacks, and the pointer is cleared now so
      // that a later scene gets a fresh field.
      nameField_->endNaming();
      nameField_->hide();
      nameField_->deleteLater();
      nameField_ = nullptr;
    }
    return;
  }
  const auto* field = &std::get<NameField>(element->content);
  const QTransform transform = canvasTransform();
  const double scale = transform.m11();
  InlineNameField::Value value;
  value.text = previewQString(field->text);
  // The function is copied into the closure because `field` points into the scene, which the next
  // preview replaces.
  value.write = [write = field->write](const QString& text) {
    if (write) write(text.toStdString());
  };
  value.placeholder = previewQString(field->placeholder);
  value.accessibilityName = previewQString(element->accessibility ? element->accessibility->label : field->placeholder);
  // The font follows the scale, so 16 at 0.5 gives 8, and stays at least 1 where a tiny widget
  // would round it to 0.
  value.font = canvasFont(field->weight, std::max(1, static_cast<int>(std::lround(field->fontSize * scale))));
  value.textColor = toQColor(field->color.withByteOpacity());
  value.submit = field->submit;
  value.cancel = field->cancel;
  // An existing field is updated in place, so the widget and any focus it holds survive a new
  // preview.
  if (nameField_) {
    nameField_->updateView(value);
  } else {
    nameField_ = new InlineNameField(main_, value, this);
  }
  nameField_->setAlignment(qAlignment(field->alignment));
  const QRectF frame =
      transform.mapRect(QRectF(field->frame.x, field->frame.y, field->frame.width, field->frame.height));
  // Rounds outward to whole pixels, so the field covers its scaled frame fully.
  nameField_->setGeometry(frame.toAlignedRect());
  nameField_->show();
}

}  // namespace tessaloom::ui::canvas
