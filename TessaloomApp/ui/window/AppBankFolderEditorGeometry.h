// Where each App Bank item sits on the bank's grid of 42-point cells, the rectangles it
// occupies and draws its content in, how many rows the bank uses, and where the editor of
// a folder opened from the bank goes. Drawing, hit tests, carried visuals and the window's
// bank height all ask these operations, so what is drawn and what is hit agree.
//
// All values are points in the bank panel's coordinates, origin at its top-left corner.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "TessaloomLayout/model/CanvasGeometry.h"
#include "TessaloomLayout/model/Layout.h"

namespace tessaloom::ui::window {

class AppBankFolderEditorGeometry {
 public:
  static constexpr double cellPitch = 42;
  static constexpr double gridOriginX = 24;
  static constexpr double gridOriginY = 51;
  static constexpr double itemWidth = 34;
  static constexpr double itemHeight = 38;
  static constexpr double editorWidth = 144;
  static constexpr double editorHeight = 236;
  static constexpr double editorLeft = 24;
  static constexpr double editorGap = 12;  // between the last used row and the editor
  static constexpr double editorRightClearance = 24;
  static constexpr double editorBottomClearance = 13;

  // One bank item placed on the grid.
  struct BankCellPlacement {
    int64_t index = 0;  // position in the layout's bank
    model::Item item;
    model::CellRect cells;  // width and height at least 1
    bool operator==(const BankCellPlacement&) const = default;
  };

  // The bank's items packed row by row, in bank order. A cursor only moves forward, so a
  // later item never fills a hole left before an earlier one; an item wider than the bank
  // gets no placement. The last packing is kept per thread and reused while the layout's
  // bank, its banked widget sizes and the width are the same.
  static std::vector<BankCellPlacement> bankPlacements(const model::Layout& layout, double width);
  // The largest row + height over the placements; 0 for none.
  static int64_t occupiedRowCount(const model::Layout& layout, double width);
  // A 1 × 1 item at row-major grid position `index`; the zero rectangle below 0.
  static model::Rect slotFrame(int64_t index, double width);
  // The bank item at `index`; an index without a placement falls back to its slot frame.
  static model::Rect itemFrame(int64_t index, const model::Layout& layout, double width);
  // Where the item's content is drawn: the icon square of an app or folder, the whole
  // frame of a widget; none for an index without a placement.
  static std::optional<model::Rect> contentFrame(int64_t index, const model::Layout& layout, double width);
  // The side of an app icon drawn in a 1 × 1 bank cell.
  static double bankIconSide(const model::Layout& layout);
  // The folder editor below the used rows; none when the bank has no positive finite size
  // or the editor does not fit with its clearances.
  static std::optional<model::Rect> editorFrame(const model::Layout& layout, double width, double height);
};

}  // namespace tessaloom::ui::window
