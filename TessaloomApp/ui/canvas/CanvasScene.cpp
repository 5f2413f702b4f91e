#include "TessaloomApp/ui/canvas/CanvasScene.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace tessaloom::ui::canvas {

namespace {

uint8_t component(double unit) { return static_cast<uint8_t>(std::lround(std::clamp(unit, 0.0, 1.0) * 255)); }

}  // namespace

Color Color::unit(double red, double green, double blue, double opacity) {
  return {component(red), component(green), component(blue), opacity};
}

Element shapeElement(Shape shape, bool hitTransparent) {
  Element element;
  element.content = std::move(shape);
  element.hitTransparent = hitTransparent;
  return element;
}

Element textElement(TextRun text) {
  Element element;
  element.content = std::move(text);
  return element;
}

Element groupElement(Group group) {
  Element element;
  element.content = std::move(group);
  return element;
}

}  // namespace tessaloom::ui::canvas
