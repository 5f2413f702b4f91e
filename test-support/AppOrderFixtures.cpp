/*
 * Edits the placements of a layout directly, and builds or takes apart raw icon states. The two
 * editing functions change the layout they are given and do not check that a target cell is free
 * or inside the grid.
 */
#include "test-support/AppOrderFixtures.h"

#include <stdexcept>

#include "platform/plist/PlistCodec.h"
#include "test-support/SpringBoardFixtures.h"

namespace tessaloom::testing {

using model::Item;
using model::Placement;
using plist::Array;
using plist::Value;
namespace sb = springboard;

void exchangeApps(model::Layout& layout, size_t pageIndex, const std::string& appA, const std::string& appB,
                  model::PlacementOrigin origin) {
  auto& placements = layout.pages.edit()[pageIndex].placements.edit();
  Placement* a = nullptr;
  Placement* b = nullptr;
  for (Placement& p : placements) {
    if (p.item == Item::app(appA)) a = &p;
    if (p.item == Item::app(appB)) b = &p;
  }
  if (!a || !b) throw std::logic_error("both apps must be placed on the page");
  // Only cells and origins change; the placements keep their positions in the vector, so its order
  // may no longer follow the cells.
  std::swap(a->cells, b->cells);
  a->origin = origin;
  b->origin = origin;
}

void placeAppByHand(model::Layout& layout, const std::string& appID, size_t pageIndex, int64_t column, int64_t row) {
  auto& pages = layout.pages.edit();
  // The app is taken off the pages first so that it cannot be placed twice. An entry in the Dock
  // or in a folder stays.
  for (model::Page& page : pages) {
    std::erase_if(page.placements.edit(), [&](const Placement& p) { return p.item == Item::app(appID); });
  }
  pages[pageIndex].placements.edit().push_back(
      {Item::app(appID), {column, row, 1, 1}, model::PlacementOrigin::manualDraft});
}

plist::Value iconStateWithPlaceholders() {
  const Array page0{Value(sb::app("app.p1")), sb::placeholder(), Value(sb::app("app.p2")), sb::placeholder(),
                    Value(sb::app("app.p3"))};
  const Array page1{Value(sb::app("app.q1")), Value(sb::app("app.q2"))};
  return sb::iconState(Array{Value(sb::app("app.dock.a"))}, {page0, page1});
}

plist::Array rawList(std::span<const uint8_t> iconState, size_t index) {
  const Value root = plist::read(iconState);
  // An entry that is not a list gives an empty array. The result is a copy, since `root` ends with
  // this function.
  return root.asArray()->at(index).asArray() ? *root.asArray()->at(index).asArray() : Array{};
}

}  // namespace tessaloom::testing
