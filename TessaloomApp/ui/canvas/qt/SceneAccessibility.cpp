/*
 * Presents a painted scene to assistive technology as a tree of accessible objects. The scene's
 * elements are first reduced to plain nodes; the interfaces for the widget and its nodes then
 * answer Qt's queries from the widget's current tree, finding a node by its path of child indexes.
 * A node interface keeps the generation it was made in and goes invalid once the widget's
 * generation differs. The widget's cache holds one interface per path and drops them all when
 * asked for another generation. The factory has to be installed before Qt first queries a preview,
 * or Qt builds its standard widget interface instead.
 */
#include "TessaloomApp/ui/canvas/qt/SceneAccessibility.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPointer>
#include <utility>

#include "TessaloomApp/ui/canvas/qt/PhonePreviewWidget.h"

namespace tessaloom::ui::canvas {
namespace {

Rect elementFrame(const Element& element) {
  return std::visit(
      [](const auto& content) -> Rect {
        using T = std::decay_t<decltype(content)>;
        // Chosen at compile time, so a Group needs no `frame` member and the other contents need
        // no `bounds`.
        if constexpr (std::is_same_v<T, Group>) {
          return content.bounds;
        } else {
          return content.frame;
        }
      },
      element.content);
}

// Appends what the element contributes to `out`, in scene order. A hidden element drops its whole
// subtree. A group without a node of its own adds no level: if it holds two texts, both land
// directly in `out`.
void collect(const Element& element, std::vector<SceneAccessibilityNode>& out) {
  // The live line edit over a name field speaks for it (it is the widget's own child).
  if (element.accessibilityHidden || std::holds_alternative<NameField>(element.content)) return;
  const auto* group = std::get_if<Group>(&element.content);
  if (element.accessibility) {
    const AccessibilityNode& source = *element.accessibility;
    SceneAccessibilityNode node;
    node.name = source.label;
    node.description = source.hint;
    node.value = source.value;
    node.actions = source.actions;
    node.container = !source.leaf;
    node.frame = elementFrame(element);
    // Children are gathered only for a non-leaf; a leaf speaks for everything inside it, so its
    // texts are not read a second time.
    if (node.container && group != nullptr) {
      for (const Element& child : group->children) collect(child, node.children);
    }
    out.push_back(std::move(node));
    return;
  }
  if (const auto* text = std::get_if<TextRun>(&element.content)) {
    // A text without its own node is read as what it says.
    SceneAccessibilityNode node;
    node.kind = SceneAccessibilityNode::Kind::text;
    node.name = text->text;
    node.frame = text->frame;
    out.push_back(std::move(node));
  } else if (group != nullptr) {
    for (const Element& child : group->children) collect(child, out);
  }
}

QString qString(const std::string& text) { return QString::fromStdString(text); }

// Follows child indexes down from the top level: {1, 0} is the first child of the second top-level
// node. An empty path or an index out of range gives null. The result points into `tree` and lasts
// only as long as that tree is unchanged.
const SceneAccessibilityNode* nodeAt(const std::vector<SceneAccessibilityNode>& tree, const std::vector<int>& path) {
  const std::vector<SceneAccessibilityNode>* level = &tree;
  const SceneAccessibilityNode* node = nullptr;
  for (const int index : path) {
    if (index < 0 || static_cast<size_t>(index) >= level->size()) return nullptr;
    node = &(*level)[static_cast<size_t>(index)];
    level = &node->children;
  }
  return node;
}

QAccessibleInterface* nodeInterface(PhonePreviewWidget* widget, std::vector<int> path);

// Takes a global point back through the widget and the inverted canvas transform, because node
// frames are in scene coordinates. Searches just the given level and returns -1 when nothing is
// hit.
int childIndexAt(PhonePreviewWidget* widget, const std::vector<SceneAccessibilityNode>& nodes, int x, int y) {
  const QPoint local = widget->mapFromGlobal(QPoint(x, y));
  const QPointF point = widget->canvasTransform().inverted().map(QPointF(local));
  // The frontmost node under the point: the last drawn.
  for (int index = static_cast<int>(nodes.size()) - 1; index >= 0; --index) {
    const Rect& frame = nodes[static_cast<size_t>(index)].frame;
    if (QRectF(frame.x, frame.y, frame.width, frame.height).contains(point)) return index;
  }
  return -1;
}

// One node of a preview's scene, found again by its path whenever it is asked.
class SceneNodeAccessible final : public QAccessibleInterface, public QAccessibleActionInterface {
 public:
  SceneNodeAccessible(PhonePreviewWidget* widget, std::vector<int> path)
      : widget_(widget), generation_(widget->accessibilityGeneration()), path_(std::move(path)) {}

  bool isValid() const override { return node() != nullptr; }
  QObject* object() const override { return nullptr; }
  QWindow* window() const override { return widget_ ? widget_->window()->windowHandle() : nullptr; }

  QAccessibleInterface* parent() const override {
    if (!widget_) return nullptr;
    // A path of one index sits directly under the widget; a longer one drops its last index, so
    // {2, 0} has parent {2}. Empty paths do not get here, since nodeInterface refuses them.
    if (path_.size() == 1) return QAccessible::queryAccessibleInterface(widget_.data());
    return nodeInterface(widget_.data(), std::vector<int>(path_.begin(), path_.end() - 1));
  }
  int childCount() const override {
    const SceneAccessibilityNode* current = node();
    return current != nullptr ? static_cast<int>(current->children.size()) : 0;
  }
  QAccessibleInterface* child(int index) const override {
    // childCount() is 0 for a stale node or a destroyed widget, so this check also guards the use
    // of the widget below.
    if (index < 0 || index >= childCount()) return nullptr;
    std::vector<int> path = path_;
    path.push_back(index);
    return nodeInterface(widget_.data(), std::move(path));
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    for (int index = 0; index < childCount(); ++index) {
      // Comparing pointers works because the cache returns the same interface for the same path
      // within a generation.
      if (this->child(index) == child) return index;
    }
    return -1;
  }
  QAccessibleInterface* childAt(int x, int y) const override {
    const SceneAccessibilityNode* current = node();
    if (current == nullptr) return nullptr;
    const int index = childIndexAt(widget_.data(), current->children, x, y);
    return index < 0 ? nullptr : child(index);
  }

  QString text(QAccessible::Text kind) const override {
    const SceneAccessibilityNode* current = node();
    if (current == nullptr) return {};
    switch (kind) {
      case QAccessible::Name: return qString(current->name);
      case QAccessible::Description: return qString(current->description);
      case QAccessible::Value: return qString(current->value);
      default: return {};
    }
  }
  void setText(QAccessible::Text /*kind*/, const QString& /*text*/) override {}
  QRect rect() const override {
    const SceneAccessibilityNode* current = node();
    if (current == nullptr || !widget_) return {};
    const Rect& frame = current->frame;
    // Rounds outwards so the whole node is covered: a span from 10.4 to 30.6 becomes 10 to 31, 21
    // wide.
    const QRect local =
        widget_->canvasTransform().mapRect(QRectF(frame.x, frame.y, frame.width, frame.height)).toAlignedRect();
    return QRect(widget_->mapToGlobal(local.topLeft()), local.size());
  }
  QAccessible::Role role() const override {
    const SceneAccessibilityNode* current = node();
    if (current == nullptr) return QAccessible::NoRole;
    // Tested before the actions, so a container that has actions is still a grouping; its actions
    // stay reachable through the action interface.
    if (current->container) return QAccessible::Grouping;
    if (!current->actions.empty()) return QAccessible::Button;
    return QAccessible::StaticText;
  }
  QAccessible::State state() const override {
    QAccessible::State state;
    if (!widget_ || !widget_->isVisible()) state.invisible = true;
    return state;
  }
  void* interface_cast(QAccessible::InterfaceType type) override {
    // The cast matters: the action base lies at a different address from the first base, and a
    // void pointer cannot be adjusted later.
    if (type == QAccessible::ActionInterface) return static_cast<QAccessibleActionInterface*>(this);
    return nullptr;
  }

  QStringList actionNames() const override {
    QStringList names;
    if (const SceneAccessibilityNode* current = node()) {
      for (const auto& action : current->actions) names.append(qString(action.name));
    }
    return names;
  }
  // Runs the first action of this name that has something to perform, passing over those that do
  // not.
  void doAction(const QString& name) override {
    const SceneAccessibilityNode* current = node();
    if (current == nullptr) return;
    for (const auto& action : current->actions) {
      if (qString(action.name) != name || !action.perform) continue;
      // The action may replace the widget's tree: run a copy.
      const std::function<void()> perform = action.perform;
      perform();
      // Leaves at once, since `current` and the list being looped over may be gone after the call.
      return;
    }
  }
  QStringList keyBindingsForAction(const QString& /*name*/) const override { return {}; }

 private:
  // Looks the node up afresh on each call, as a stored pointer would dangle once the tree is
  // rebuilt. The generation check stops an old path from naming an unrelated node: {0} made in
  // generation 4 finds nothing in generation 5.
  const SceneAccessibilityNode* node() const {
    if (!widget_ || widget_->accessibilityGeneration() != generation_) return nullptr;
    return nodeAt(widget_->accessibilityTree(), path_);
  }

  // Becomes null when the widget is destroyed, so an interface that is still registered can answer
  // with empty results.
  QPointer<PhonePreviewWidget> widget_;
  uint64_t generation_;
  std::vector<int> path_;
};

// Checks the path against the current tree first, so no interface is created or cached for a node
// that does not exist.
QAccessibleInterface* nodeInterface(PhonePreviewWidget* widget, std::vector<int> path) {
  if (widget == nullptr || nodeAt(widget->accessibilityTree(), path) == nullptr) return nullptr;
  return widget->accessibilityCache().node(widget->accessibilityGeneration(), path,
                                           [&] { return new SceneNodeAccessible(widget, path); });
}

// The widget itself: its children are the scene's top-level nodes.
class PhonePreviewAccessible final : public QAccessibleWidget {
 public:
  explicit PhonePreviewAccessible(PhonePreviewWidget* widget) : QAccessibleWidget(widget, QAccessible::Client) {}

  // Scene nodes come first and the live name field last: with three nodes and a field the count is
  // 4 and index 3 is the field.
  int childCount() const override { return static_cast<int>(preview()->accessibilityTree().size()) + fieldCount(); }
  QAccessibleInterface* child(int index) const override {
    const int nodes = static_cast<int>(preview()->accessibilityTree().size());
    if (index < 0) return nullptr;
    if (index < nodes) return nodeInterface(preview(), {index});
    if (index == nodes && fieldCount() == 1) return QAccessible::queryAccessibleInterface(preview()->nameField());
    return nullptr;
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    for (int index = 0; index < childCount(); ++index) {
      if (this->child(index) == child) return index;
    }
    return -1;
  }
  QAccessibleInterface* childAt(int x, int y) const override {
    const int index = childIndexAt(preview(), preview()->accessibilityTree(), x, y);
    return index < 0 ? nullptr : child(index);
  }

 private:
  PhonePreviewWidget* preview() const { return static_cast<PhonePreviewWidget*>(widget()); }
  // The live name field is the widget's child too, so assistive technology finds the
  // editor that has the keyboard focus where Qt reports it.
  int fieldCount() const { return preview()->nameField() != nullptr ? 1 : 0; }
};

}  // namespace

std::vector<SceneAccessibilityNode> sceneAccessibilityTree(const CanvasScene& scene) {
  std::vector<SceneAccessibilityNode> nodes;
  for (const Element& element : scene.elements) collect(element, nodes);
  return nodes;
}

// Returns the interface for a path, calling `make` only the first time in a generation. Qt's
// registry takes ownership of the result; the cache keeps just the id.
QAccessibleInterface* SceneAccessibilityCache::node(uint64_t generation, const std::vector<int>& path,
                                                    const std::function<QAccessibleInterface*()>& make) {
  if (generation != generation_) {
    // Must precede the lookup, or a path used before would return an interface bound to the old
    // generation.
    clear();
    generation_ = generation;
  }
  const auto found = ids_.find(path);
  if (found != ids_.end()) return QAccessible::accessibleInterface(found->second);
  QAccessibleInterface* interface = make();
  ids_.emplace(path, QAccessible::registerAccessibleInterface(interface));
  return interface;
}

void SceneAccessibilityCache::clear() {
  // This deletes the interface objects too, so pointers handed out earlier must not be used
  // afterwards.
  for (const auto& entry : ids_) QAccessible::deleteAccessibleInterface(entry.second);
  ids_.clear();
}

QAccessibleInterface* sceneAccessibilityFactory(const QString& className, QObject* object) {
  (void)className;
  // Null for other objects lets Qt go on to its other factories.
  if (auto* widget = qobject_cast<PhonePreviewWidget*>(object)) return new PhonePreviewAccessible(widget);
  return nullptr;
}

void installSceneAccessibility() {
  // The static's initialiser runs once, so repeated calls do not install the factory again.
  static const bool installed = [] {
    QAccessible::installFactory(&sceneAccessibilityFactory);
    return true;
  }();
  (void)installed;
}

}  // namespace tessaloom::ui::canvas
