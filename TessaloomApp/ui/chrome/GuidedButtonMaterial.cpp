/*
 * Works out a button's layer colours from the palette for any stage of the highlight fade. The
 * flag version passes 0 or 1 to the version with a share, so the resting looks and the fade
 * between them come from the same formulas.
 */
#include "TessaloomApp/ui/chrome/GuidedButtonMaterial.h"

#include <algorithm>

#include "TessaloomApp/ui/canvas/Palette.h"

namespace tessaloom::ui::chrome {
namespace {

// The role's colour with its opacity scaled by `share`.
canvas::Color scaledOpacity(canvas::ColorRole role, double share) {
  // Multiplies the role's own opacity, so a role at 0.4 with a share of 0.5 ends at 0.2.
  const canvas::Color value = canvas::color(role);
  return value.withOpacity(value.opacity * share);
}

}  // namespace

GuidedButtonMaterialLayers guidedButtonMaterialLayers(const GuidedButtonMaterial& material) {
  return guidedButtonMaterialLayers(material, material.highlighted ? 1 : 0);
}

GuidedButtonMaterialLayers guidedButtonMaterialLayers(const GuidedButtonMaterial& material, double highlight) {
  // Holds the share within 0 to 1: 1.4 becomes 1 and -0.2 becomes 0. A NaN fails the comparison
  // and also becomes 0.
  highlight = highlight > 0 ? std::min(highlight, 1.0) : 0;
  GuidedButtonMaterialLayers layers;
  if (material.neutral == GuidedButtonMaterial::Neutral::toolbar) {
    layers.baseTop = canvas::color(canvas::ColorRole::toolbarBaseTop);
    layers.baseBottom = canvas::color(canvas::ColorRole::toolbarBaseBottom);
    // The highlight fills take the share as their opacity outright, unlike the borders, which
    // scale the role's own.
    layers.highlightTop = canvas::color(canvas::ColorRole::toolbarHighlightTop).withOpacity(highlight);
    layers.highlightBottom = canvas::color(canvas::ColorRole::toolbarHighlightBottom).withOpacity(highlight);
    // The borders cross-fade: at 0.25 the plain one keeps 75% of its opacity and the highlighted
    // one has 25%.
    layers.plainBorder = scaledOpacity(canvas::ColorRole::toolbarBorder, 1 - highlight);
    layers.highlightBorder = scaledOpacity(canvas::ColorRole::toolbarHighlightBorder, highlight);
  } else {
    layers.baseTop = canvas::color(canvas::ColorRole::guidedBase);
    // Equal ends make this base a flat colour, not a gradient.
    layers.baseBottom = layers.baseTop;
    layers.highlightTop = canvas::color(canvas::ColorRole::selection).withOpacity(highlight);
    layers.highlightBottom = canvas::color(canvas::ColorRole::guidedHighlightBottom).withOpacity(highlight);
    layers.plainBorder = scaledOpacity(canvas::ColorRole::guidedBorder, 1 - highlight);
    layers.highlightBorder = scaledOpacity(canvas::ColorRole::guidedHighlightBorder, highlight);
  }
  return layers;
}

}  // namespace tessaloom::ui::chrome
