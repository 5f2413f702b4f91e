// The cells of a sample page the practice window seats a carried item on.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "TessaloomLayout/model/LayoutElements.h"

namespace tessaloom::ui::window {

// The last free 1 × 1 cell of a grid, searching the rows from the bottom and each row from
// the right; cells covered by a placement are not free.
std::optional<model::CellRect> lastFreeSampleCell(int64_t columns, int64_t rows,
                                                  const std::vector<model::Placement>& placements);

}  // namespace tessaloom::ui::window
