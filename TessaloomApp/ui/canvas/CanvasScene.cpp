/*
 * Wraps drawing content in elements and enlarges whole element trees about a fixed point.
 * scaledElement() dispatches on the content's type and recurses through groups, relying on
 * scaledShape() and scaledRect() for the geometry.
 */
#include "TessaloomApp/ui/canvas/CanvasScene.h"

#include <algorithm>
#include <cmath>
#include <type_traits>
#include <utility>
#include <variant>

namespace tessaloom::ui::canvas {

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

Rect scaledRect(const Rect& rect, double factor, Point anchor) {
  // The anchor stays put: with factor 2 and anchor x 4, a rectangle at x 10 and width 20 moves to
  // x 16 and width 40.
  return {anchor.x + (rect.x - anchor.x) * factor, anchor.y + (rect.y - anchor.y) * factor, rect.width * factor,
          rect.height * factor};
}

Shape scaledShape(Shape shape, double factor, Point anchor) {
  shape.frame = scaledRect(shape.frame, factor, anchor);
  shape.cornerRadius *= factor;
  // Gradient end points are in unit coordinates of the frame, so paints need no scaling.
  if (shape.stroke) {
    shape.stroke->width *= factor;
    for (double& length : shape.stroke->dash) length *= factor;
    shape.stroke->dashPhase *= factor;
  }
  return shape;
}

Element scaledElement(Element element, double factor, Point anchor) {
  if (factor == 1) return element;
  std::visit(
      [&](auto& content) {
        using Content = std::decay_t<decltype(content)>;
        if constexpr (std::is_same_v<Content, Shape>) {
          content = scaledShape(std::move(content), factor, anchor);
        } else if constexpr (std::is_same_v<Content, Group>) {
          // Children share the group's canvas coordinates, so they take the same anchor; a local
          // one would pull them apart from the bounds and clip.
          for (Element& child : content.children) child = scaledElement(std::move(child), factor, anchor);
          content.bounds = scaledRect(content.bounds, factor, anchor);
          content.blurRadius *= factor;
          if (content.clip) content.clip = scaledShape(std::move(*content.clip), factor, anchor);
        } else {
          content.frame = scaledRect(content.frame, factor, anchor);
          // Matches text runs and name fields; images and symbols have no font size and scale by
          // frame alone.
          if constexpr (requires { content.fontSize; }) content.fontSize *= factor;
        }
      },
      element.content);
  return element;
}

}  // namespace tessaloom::ui::canvas
