// A context menu as a plain value: the items in order, each with its title, whether it can
// be chosen, its tool tip and what choosing it does. The Qt layer shows it as a QMenu.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tessaloom::ui::canvas {

struct ContextMenuItem {
  std::string title;
  bool enabled = true;
  std::optional<std::string> toolTip;
  // Run when the item is chosen.
  std::function<void()> action;
};

struct ContextMenuDescription {
  std::vector<ContextMenuItem> items;
};

}  // namespace tessaloom::ui::canvas
