// What assistive technology is told of a scene, and the Qt accessibility interfaces that
// present it for a PhonePreviewWidget. Hidden elements (and their children) are left out;
// a node marked as a leaf hides its element's children; a container keeps them; an
// element without a node passes its children up to the nearest node, and a text without
// a node is read as its own text. Named actions become accessibility action names that
// call the scene's closures. A name field is read through the line edit the widget places
// over it.
#pragma once

#include <QAccessibleInterface>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "TessaloomApp/ui/canvas/CanvasScene.h"

namespace tessaloom::ui::canvas {

struct SceneAccessibilityNode {
  enum class Kind { element, text };
  Kind kind = Kind::element;
  std::string name;
  std::string description;
  std::string value;
  std::vector<AccessibilityNode::Action> actions;
  bool container = false;
  Rect frame;  // canvas points
  std::vector<SceneAccessibilityNode> children;
};

// The accessibility tree of a scene: its top-level nodes, front to back as drawn order
// goes (back to front).
std::vector<SceneAccessibilityNode> sceneAccessibilityTree(const CanvasScene& scene);

// The interfaces made for the nodes of one widget's tree, by path of child indices; all
// are dropped when the tree changes and when the widget goes.
class SceneAccessibilityCache {
 public:
  SceneAccessibilityCache() = default;
  SceneAccessibilityCache(const SceneAccessibilityCache&) = delete;
  SceneAccessibilityCache& operator=(const SceneAccessibilityCache&) = delete;
  ~SceneAccessibilityCache() { clear(); }

  // The interface of the node at `path` in tree `generation`, made by `make` the first time.
  QAccessibleInterface* node(uint64_t generation, const std::vector<int>& path,
                             const std::function<QAccessibleInterface*()>& make);
  void clear();

 private:
  uint64_t generation_ = 0;
  std::map<std::vector<int>, unsigned> ids_;
};

// The factory that gives every PhonePreviewWidget its scene's accessibility tree; installed
// once per application, more calls do nothing.
void installSceneAccessibility();
QAccessibleInterface* sceneAccessibilityFactory(const QString& className, QObject* object);

}  // namespace tessaloom::ui::canvas
