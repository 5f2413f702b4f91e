// Paints a GuidedButtonMaterial behind a button's label, and fades its highlight.
#pragma once

#include <QColor>
#include <QObject>
#include <QPainter>
#include <QRectF>
#include <QVariantAnimation>

#include "TessaloomApp/ui/canvas/qt/QtColor.h"
#include "TessaloomApp/ui/chrome/GuidedButtonMaterial.h"

class QWidget;

namespace tessaloom::ui::chrome {

// Fills `frame` with the material's layers, bottom to top.
void paintGuidedButtonMaterial(QPainter& painter, const QRectF& frame, const GuidedButtonMaterial& material);
// The same part way through a fade of its highlight: `highlight` 0 is the plain look, 1 the
// highlighted one.
void paintGuidedButtonMaterial(QPainter& painter, const QRectF& frame, const GuidedButtonMaterial& material,
                               double highlight);

// The material a button draws behind its label. A change of `highlighted` fades over 0.65 s
// on the ease-in-out curve, from wherever the fade stands, or switches at once while the
// desktop asks for reduced motion or the owner is not shown; each step repaints the owner. The owner paints the
// material in its own paint event, so the material takes no click of its own.
class GuidedButtonMaterialPresenter final : public QObject {
  Q_OBJECT
 public:
  explicit GuidedButtonMaterialPresenter(QWidget* owner);

  void setMaterial(const GuidedButtonMaterial& material);
  const GuidedButtonMaterial& material() const { return material_; }
  // How far the highlight shows now, 0 … 1.
  double highlight() const { return highlight_; }
  bool isFading() const { return fade_.state() == QAbstractAnimation::Running; }

  void paint(QPainter& painter, const QRectF& frame) const;

 private:
  QWidget* owner_;
  GuidedButtonMaterial material_;
  double highlight_ = 0;
  QVariantAnimation fade_;
};

}  // namespace tessaloom::ui::chrome
