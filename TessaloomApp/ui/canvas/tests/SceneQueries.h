// Lookups the canvas tests make in a scene.
#pragma once

#include <string>
#include <variant>
#include <vector>

#include "TessaloomApp/ui/canvas/CanvasScene.h"

namespace tessaloom::ui::canvas::testing {

inline const Group& groupOf(const Element& element) { return std::get<Group>(element.content); }
inline const Shape& shapeOf(const Element& element) { return std::get<Shape>(element.content); }
inline const TextRun& textOf(const Element& element) { return std::get<TextRun>(element.content); }

// The element, anywhere under `elements`, that assistive technology reads under `label`.
inline const Element* labelled(const std::vector<Element>& elements, const std::string& label) {
  for (const Element& element : elements) {
    if (element.accessibility && element.accessibility->label == label) return &element;
    if (const auto* group = std::get_if<Group>(&element.content)) {
      if (const Element* found = labelled(group->children, label)) return found;
    }
  }
  return nullptr;
}

}  // namespace tessaloom::ui::canvas::testing
