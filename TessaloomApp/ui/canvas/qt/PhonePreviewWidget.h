// A phone preview on screen: paints the preview's scene scaled uniformly to the widget
// (centred), places the in-place name field over the scene's name field, and offers the
// scene's accessibility tree (SceneAccessibility.h).
#pragma once

#include <QPointer>
#include <QTransform>
#include <QWidget>
#include <optional>
#include <vector>

#include "TessaloomApp/ui/canvas/PhonePreview.h"
#include "TessaloomApp/ui/canvas/WalkthroughAnchorSink.h"
#include "TessaloomApp/ui/canvas/qt/InlineNameField.h"
#include "TessaloomApp/ui/canvas/qt/SceneAccessibility.h"
#include "platform/exec/MainExecutor.h"

namespace tessaloom::ui::canvas {

class PhonePreviewWidget final : public QWidget {
  Q_OBJECT
 public:
  explicit PhonePreviewWidget(exec::MainExecutor& main, QWidget* parent = nullptr);
  ~PhonePreviewWidget() override;

  // Shows a new preview value: composes its scene once and repaints.
  void setPreview(PhonePreview preview);
  // None until the first preview is set.
  const std::optional<PhonePreview>& preview() const { return preview_; }
  const CanvasScene& scene() const { return scene_; }

  // From canvas points to widget coordinates.
  QTransform canvasTransform() const;

  // The accessibility tree of the current scene; its generation changes with every new
  // preview, so interfaces over an older tree know they are gone.
  const std::vector<SceneAccessibilityNode>& accessibilityTree() const { return accessibilityTree_; }
  uint64_t accessibilityGeneration() const { return accessibilityGeneration_; }

  SceneAccessibilityCache& accessibilityCache() { return accessibilityCache_; }

  // The name field shown over the scene's name field; null when the scene has none.
  InlineNameField* nameField() const { return nameField_; }

  // Receives the scene's walkthrough anchors in window coordinates whenever the preview,
  // the widget's size or its place changes; null stops the reports. The sink must outlive
  // the widget or be replaced first.
  void setAnchorSink(WalkthroughAnchorSink* sink);

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void moveEvent(QMoveEvent* event) override;

 private:
  void updateNameField();
  void reportAnchors();

  exec::MainExecutor& main_;
  std::optional<PhonePreview> preview_;
  CanvasScene scene_;
  std::vector<SceneAccessibilityNode> accessibilityTree_;
  uint64_t accessibilityGeneration_ = 0;
  QPointer<InlineNameField> nameField_;
  SceneAccessibilityCache accessibilityCache_;
  WalkthroughAnchorSink* anchorSink_ = nullptr;
};

}  // namespace tessaloom::ui::canvas
