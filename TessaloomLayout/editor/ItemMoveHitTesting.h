// Pointer positions on the phone picture of one Home page, in the editor's terms: the
// item under the pointer (to pick it up) and the drop target it designates while an
// item is carried. The hit areas are exactly the frames the canvas draws.
#pragma once

#include <optional>

#include "TessaloomLayout/model/CanvasGeometry.h"
#include "TessaloomLayout/model/Layout.h"
#include "TessaloomLayout/model/MoveDestination.h"
#include "TessaloomLayout/model/PhoneContentGeometry.h"

namespace tessaloom::editor::ItemMoveHitTesting {

// The Dock first (onto an icon or between icons), then a cell of `page`. A page with
// unresolved items offers no cells. None for a point with a non-finite coordinate.
std::optional<model::MoveDestination> destination(const model::Layout& layout, const model::Page& page,
                                                  model::Point point);

// An app or folder icon in the Dock, then the first placement of `page` whose whole
// span holds the point (unknown items are never hit). A page with unresolved items
// offers none of its items.
std::optional<model::Item> item(const model::Layout& layout, const model::Page& page, model::Point point);

// The same with the layout's geometry measured once by the caller, for callers that test
// many pages or points of one layout: `geometry` must be
// `model::PhoneContentGeometry(layout, false)`.
std::optional<model::MoveDestination> destination(const model::Layout& layout,
                                                  const model::PhoneContentGeometry& geometry, const model::Page& page,
                                                  model::Point point);
std::optional<model::Item> item(const model::Layout& layout, const model::PhoneContentGeometry& geometry,
                                const model::Page& page, model::Point point);

}  // namespace tessaloom::editor::ItemMoveHitTesting
