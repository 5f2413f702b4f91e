// The background of the workspace's main buttons, plain or highlighted when the workspace
// suggests the button as the next step. It draws, bottom to top, a base fill, the highlight
// fill, the plain border and the highlight border, all in one rounded rectangle. A change of
// the highlight fades over 0.65 s on the ease-in-out curve, or switches at once when the
// desktop asks for reduced motion; the material never takes a click.
#pragma once

#include "TessaloomApp/ui/canvas/CanvasScene.h"
#include "TessaloomApp/ui/canvas/Palette.h"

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
  canvas::Color baseTop;
  canvas::Color baseBottom;
  canvas::Color highlightTop;
  canvas::Color highlightBottom;
  canvas::Color plainBorder;
  canvas::Color highlightBorder;
  bool operator==(const GuidedButtonMaterialLayers&) const = default;
};

// How long a change of the highlight fades.
inline constexpr double kGuidedButtonHighlightSeconds = 0.65;

// The layers of the material as its `highlighted` flag says.
GuidedButtonMaterialLayers guidedButtonMaterialLayers(const GuidedButtonMaterial& material);
// The layers part way through a fade: `highlight` 0 is the plain look, 1 the highlighted
// one; the highlight layers show by that share and the plain border by the rest.
GuidedButtonMaterialLayers guidedButtonMaterialLayers(const GuidedButtonMaterial& material, double highlight);

}  // namespace tessaloom::ui::chrome
