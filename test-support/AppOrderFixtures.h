// Drafts and icon states for the app-order encoder's tests: apps exchanged or moved on a
// read layout the way the editor leaves them, and raw lists read back from a payload.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "TessaloomLayout/model/Layout.h"
#include "platform/plist/PlistValue.h"

namespace tessaloom::testing {

// The two apps of page `pageIndex` exchange their cells; both placements take `origin`.
void exchangeApps(model::Layout& layout, size_t pageIndex, const std::string& appA, const std::string& appB,
                  model::PlacementOrigin origin = model::PlacementOrigin::manualDraft);

// The app taken off every page and placed by hand on page `pageIndex` at (column, row).
void placeAppByHand(model::Layout& layout, const std::string& appID, size_t pageIndex, int64_t column, int64_t row);

// A Home Screen whose first page holds empty slots between its apps:
//   Dock:   app.dock.a
//   page 0: app.p1, empty slot, app.p2, empty slot, app.p3
//   page 1: app.q1, app.q2
plist::Value iconStateWithPlaceholders();

// List `index` of an icon state (0 the Dock, then the pages), read from its bytes.
plist::Array rawList(std::span<const uint8_t> iconState, size_t index);

}  // namespace tessaloom::testing
