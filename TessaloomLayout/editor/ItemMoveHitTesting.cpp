/*
 * Finds what lies under a point and where a drop there would go. The Dock is asked before the
 * page, and the page's cells count only when it has no unresolved items. The shorter overloads
 * build the geometry and pass it on.
 */
#include "TessaloomLayout/editor/ItemMoveHitTesting.h"

namespace tessaloom::editor::ItemMoveHitTesting {

using namespace model;

std::optional<MoveDestination> destination(const Layout& layout, const Page& page, Point point) {
  // Tested here as well as in the longer overload so that a NaN or infinite coordinate returns
  // before any geometry is built.
  if (!point.isFinite()) return std::nullopt;
  return destination(layout, PhoneContentGeometry(layout, false), page, point);
}

std::optional<Item> item(const Layout& layout, const Page& page, Point point) {
  if (!point.isFinite()) return std::nullopt;
  return item(layout, PhoneContentGeometry(layout, false), page, point);
}

std::optional<MoveDestination> destination(const Layout& layout, const PhoneContentGeometry& geometry, const Page& page,
                                           Point point) {
  if (!point.isFinite()) return std::nullopt;
  if (auto target = geometry.dockTarget(*layout.dock, point)) return target;
  // Coming after the Dock test, this blocks only the page's cells; the Dock can still take the
  // drop.
  if (!page.unresolvedItems.empty()) return std::nullopt;
  if (const auto cell = geometry.gridCell(point)) return MoveDestination::page(page.id, cell->column, cell->row);
  return std::nullopt;
}

std::optional<Item> item(const Layout& layout, const PhoneContentGeometry& geometry, const Page& page, Point point) {
  if (!point.isFinite()) return std::nullopt;
  const std::vector<Item>& dock = *layout.dock;
  if (const auto slot = geometry.dockSlotIndex(static_cast<int64_t>(dock.size()), point)) {
    const Item& docked = dock[static_cast<size_t>(*slot)];
    // Other kinds in a Dock slot do not end the search; the page is tried next.
    if (docked.kind == Item::Kind::app || docked.kind == Item::Kind::folder) return docked;
  }
  if (!page.unresolvedItems.empty()) return std::nullopt;
  for (const Placement& placement : *page.placements) {
    if (placement.item.kind == Item::Kind::unknown) continue;
    if (geometry.cellFrame(placement.cells).contains(point)) return placement.item;
  }
  return std::nullopt;
}

}  // namespace tessaloom::editor::ItemMoveHitTesting
