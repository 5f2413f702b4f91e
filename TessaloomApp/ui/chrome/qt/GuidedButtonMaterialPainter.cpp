/*
 * Paints a button's background from computed layers and animates how strongly its highlight shows.
 * The presenter stores the current material and a highlight level; a new material either starts a
 * fade or sets the level at once, and each fade step stores the level and requests a repaint. The
 * owner's paint event then calls back into the presenter, which draws with whatever material and
 * level it holds at that moment.
 */
#include "TessaloomApp/ui/chrome/qt/GuidedButtonMaterialPainter.h"

#include <QEasingCurve>
#include <QLinearGradient>
#include <QPainterPath>
#include <QPen>
#include <QWidget>
#include <algorithm>
#include <cmath>

#include "TessaloomApp/ui/canvas/qt/QtColor.h"
#include "TessaloomApp/ui/canvas/qt/ScenePainter.h"
#include "TessaloomApp/ui/chrome/ChromeMotion.h"
#include "TessaloomApp/ui/chrome/qt/WorkspaceReduceMotion.h"

namespace tessaloom::ui::chrome {
namespace {

void fillGradient(QPainter& painter, const QPainterPath& path, const QRectF& frame, const canvas::Color& top,
                  const canvas::Color& bottom) {
  // Skipped only when both ends are transparent; a gradient with one visible end still has to be
  // painted.
  if (top.opacity <= 0 && bottom.opacity <= 0) return;
  QLinearGradient gradient(frame.topLeft(), frame.bottomLeft());
  gradient.setColorAt(0, canvas::toQColor(top));
  gradient.setColorAt(1, canvas::toQColor(bottom));
  painter.fillPath(path, gradient);
}

// A 1-point stroke that lies wholly inside `frame`.
void strokeInside(QPainter& painter, const QRectF& frame, const GuidedButtonMaterial& material,
                  const canvas::Color& color) {
  if (color.opacity <= 0) return;
  // A stroke is centred on its path, so the path moves in by half the pen width. For a frame from
  // 0 to 100 it runs from 0.5 to 99.5 and the pen covers exactly 0 to 100. The radius shrinks by
  // the same half and is held at 0 for nearly square corners.
  const QRectF inset = frame.adjusted(0.5, 0.5, -0.5, -0.5);
  painter.strokePath(canvas::roundedRectPath(inset, std::max(0.0, material.cornerRadius - 0.5), material.cornerStyle),
                     QPen(canvas::toQColor(color), 1));
}

// QEasingCurve takes a plain function pointer on qreal, which this wrapper provides.
qreal easeInOutCurve(qreal progress) { return easeInOut(progress); }

}  // namespace

void paintGuidedButtonMaterial(QPainter& painter, const QRectF& frame, const GuidedButtonMaterial& material) {
  paintGuidedButtonMaterial(painter, frame, material, material.highlighted ? 1 : 0);
}

void paintGuidedButtonMaterial(QPainter& painter, const QRectF& frame, const GuidedButtonMaterial& material,
                               double highlight) {
  const GuidedButtonMaterialLayers layers = guidedButtonMaterialLayers(material, highlight);
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  const QPainterPath path = canvas::roundedRectPath(frame, material.cornerRadius, material.cornerStyle);
  fillGradient(painter, path, frame, layers.baseTop, layers.baseBottom);
  fillGradient(painter, path, frame, layers.highlightTop, layers.highlightBottom);
  strokeInside(painter, frame, material, layers.plainBorder);
  strokeInside(painter, frame, material, layers.highlightBorder);
  painter.restore();
}

GuidedButtonMaterialPresenter::GuidedButtonMaterialPresenter(QWidget* owner) : QObject(owner), owner_(owner) {
  fade_.setDuration(static_cast<int>(std::lround(kGuidedButtonHighlightSeconds * 1000)));
  QEasingCurve curve;
  curve.setCustomType(&easeInOutCurve);
  fade_.setEasingCurve(curve);
  connect(&fade_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
    highlight_ = value.toDouble();
    if (owner_ != nullptr) owner_->update();
  });
}

void GuidedButtonMaterialPresenter::setMaterial(const GuidedButtonMaterial& material) {
  // An equal material returns early, so callers may set it repeatedly without disturbing a running
  // fade.
  if (material == material_) return;
  const bool highlightChanged = material.highlighted != material_.highlighted;
  material_ = material;
  const double target = material.highlighted ? 1 : 0;
  // A button not on screen shows its new look when it appears, without a fade.
  const bool shown = owner_ != nullptr && owner_->isVisible();
  if (highlightChanged && shown && !workspaceReduceMotion()) {
    fade_.stop();
    // Starting from the current level avoids a jump when the highlight flips midway: turned off at
    // 0.4, it fades from 0.4 to 0, again over the full duration.
    fade_.setStartValue(highlight_);
    fade_.setEndValue(target);
    fade_.start();
  } else if (highlightChanged || !isFading()) {
    // Reached when the highlight changed but must not fade, or when no fade runs. If only other
    // fields change during a fade, neither branch is taken: the fade goes on to the same target
    // and paints with the new material.
    fade_.stop();
    highlight_ = target;
  }
  if (owner_ != nullptr) owner_->update();
}

void GuidedButtonMaterialPresenter::paint(QPainter& painter, const QRectF& frame) const {
  paintGuidedButtonMaterial(painter, frame, material_, highlight_);
}

}  // namespace tessaloom::ui::chrome
