// Builds the QMenu that shows a context menu description: one action per item, in order,
// with its title, whether it can be chosen and its tool tip (shown also on disabled items);
// choosing an action runs the item's action. The menu has the workspace's dark look.
#pragma once

#include <QMenu>
#include <memory>

#include "TessaloomApp/ui/canvas/ContextMenuDescription.h"

namespace tessaloom::ui::canvas {

std::unique_ptr<QMenu> buildContextMenu(const ContextMenuDescription& description, QWidget* parent);

}  // namespace tessaloom::ui::canvas
