// A 42-point-high button of the top bar: a title (with an optional spinner before it) over a
// GuidedButtonMaterial whose highlight fades in and out, darkened while pressed by the
// ReferenceButtonStyle. Only the rounded rectangle takes clicks. Its accessibility value is reported next to its name.
#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QString>
#include <QTimer>
#include <string>

#include "TessaloomApp/ui/chrome/GuidedButtonMaterial.h"
#include "TessaloomApp/ui/chrome/qt/GuidedButtonMaterialPainter.h"

namespace tessaloom::ui::chrome {

class WorkspaceToolbarButton final : public QAbstractButton {
  Q_OBJECT
 public:
  explicit WorkspaceToolbarButton(QWidget* parent = nullptr);

  void setMaterial(const GuidedButtonMaterial& material);
  const GuidedButtonMaterial& material() const { return material_.material(); }
  // The material as drawn now, its highlight perhaps part way through a fade.
  const GuidedButtonMaterialPresenter& materialPresenter() const { return material_; }
  void setLabelColor(const QColor& color);
  // A symbol before the title (see SymbolIcons); none by default. The spinner takes its
  // place while it shows.
  void setLeadingSymbol(std::string name);
  const std::string& leadingSymbol() const { return leadingSymbol_; }
  void setShowsSpinner(bool shows);
  bool showsSpinner() const { return showsSpinner_; }
  void setAccessibilityValue(const QString& value) { accessibilityValue_ = value; }
  const QString& accessibilityValue() const { return accessibilityValue_; }

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool hitButton(const QPoint& pos) const override;

 private:
  GuidedButtonMaterialPresenter material_;
  QColor labelColor_;
  std::string leadingSymbol_;
  bool showsSpinner_ = false;
  int spinnerPhase_ = 0;
  QTimer spinnerTimer_;
  QString accessibilityValue_;
};

}  // namespace tessaloom::ui::chrome
