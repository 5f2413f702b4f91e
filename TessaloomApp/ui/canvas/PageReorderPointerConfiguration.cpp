/*
 * Supplies the configuration's default way of showing a context menu: the menu and its event go
 * unchanged to the canvas host.
 */
#include "TessaloomApp/ui/canvas/PageReorderPointerConfiguration.h"

#include "TessaloomApp/ui/canvas/CanvasHost.h"

namespace tessaloom::ui::canvas {

void PageReorderPointerConfiguration::defaultPresentContextMenu(const ContextMenuDescription& menu,
                                                                const PointerEvent& event, CanvasHost& host) {
  host.presentContextMenu(menu, event);
}

}  // namespace tessaloom::ui::canvas
