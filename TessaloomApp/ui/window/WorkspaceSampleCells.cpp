/*
 * Scans the grid backwards and tests each cell against the placements until one is free.
 */
#include "TessaloomApp/ui/window/WorkspaceSampleCells.h"

namespace tessaloom::ui::window {

std::optional<model::CellRect> lastFreeSampleCell(int64_t columns, int64_t rows,
                                                  const std::vector<model::Placement>& placements) {
  for (int64_t row = rows - 1; row >= 0; --row) {
    // In a grid of 4 columns and 6 rows the first cell tried is column 3, row 5. A size of zero or
    // less tries none.
    for (int64_t column = columns - 1; column >= 0; --column) {
      const model::CellRect cell{column, row, 1, 1};
      bool covered = false;
      for (const model::Placement& placement : placements) {
        if (placement.cells.overlaps(cell)) {
          covered = true;
          break;
        }
      }
      if (!covered) {
        return cell;
      }
    }
  }
  return std::nullopt;
}

}  // namespace tessaloom::ui::window
