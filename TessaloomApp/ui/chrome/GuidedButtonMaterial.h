// The background of the workspace's main buttons, plain or highlighted when the workspace
// suggests the button as the next step. It draws, bottom to top, a base fill, the highlight
// fill, the plain border and the highlight border, all in one rounded rectangle.
#pragma once

#include "TessaloomApp/ui/canvas/CanvasScene.h"
#include "TessaloomApp/ui/chrome/ChromeColor.h"

namespace tessaloom::ui::chrome {

struct GuidedButtonMaterial {
  // The look of the button when not highlighted, and the colour family of its highlight.
  enum class Neutral { toolbar, sync };

  bool highlighted = false;
  Neutral neutral = Neutral::toolbar;
  double cornerRadius = 0;
  canvas::CornerStyle cornerStyle = canvas::CornerStyle::continuous;
  bool operator==(const GuidedButtonMaterial&) const = default;
};

// The four layers of a material. Gradients run from the top to the bottom; the borders are
// 1-point strokes inside the shape. A layer that is not drawn has opacity 0.
struct GuidedButtonMaterialLayers {
  ChromeColor baseTop;
  ChromeColor baseBottom;
  ChromeColor highlightTop;
  ChromeColor highlightBottom;
  ChromeColor plainBorder;
  ChromeColor highlightBorder;
  bool operator==(const GuidedButtonMaterialLayers&) const = default;
};

GuidedButtonMaterialLayers guidedButtonMaterialLayers(const GuidedButtonMaterial& material);

}  // namespace tessaloom::ui::chrome
