#include "TessaloomApp/ui/chrome/GuidedButtonMaterial.h"

#include <algorithm>

namespace tessaloom::ui::chrome {

GuidedButtonMaterialLayers guidedButtonMaterialLayers(const GuidedButtonMaterial& material) {
  return guidedButtonMaterialLayers(material, material.highlighted ? 1 : 0);
}

GuidedButtonMaterialLayers guidedButtonMaterialLayers(const GuidedButtonMaterial& material, double highlight) {
  highlight = highlight > 0 ? std::min(highlight, 1.0) : 0;
  GuidedButtonMaterialLayers layers;
  if (material.neutral == GuidedButtonMaterial::Neutral::toolbar) {
    layers.baseTop = {33, 43, 61};
    layers.baseBottom = {41, 51, 72};
    layers.highlightTop = {87, 85, 119, highlight};
    layers.highlightBottom = {104, 101, 143, highlight};
    layers.plainBorder = {104, 120, 153, 0.42 * (1 - highlight)};
    layers.highlightBorder = {166, 157, 200, 0.36 * highlight};
  } else {
    layers.baseTop = {89, 101, 139, 0.38};
    layers.baseBottom = layers.baseTop;
    layers.highlightTop = {106, 116, 181, highlight};
    layers.highlightBottom = {126, 136, 199, highlight};
    layers.plainBorder = {255, 255, 255, 0.13 * (1 - highlight)};
    layers.highlightBorder = {169, 180, 224, 0.18 * highlight};
  }
  return layers;
}

}  // namespace tessaloom::ui::chrome
