// SpringBoard import: any icon state and metrics either fail with SpringBoardImportError
// or give a layout whose placements fit the grid without overlapping, the same layout
// on every run, with widgets only on supported anchors when those are in use.
//
// Input: two bytes of metrics length (big-endian), the metrics, then the icon state.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>
#include <vector>

#include "TessaloomLayout/model/QualifiedWidgetAnchors.h"
#include "TessaloomLayout/model/SpringBoardImporter.h"

using namespace tessaloom::model;

namespace {

std::optional<Layout> importOrNone(std::span<const uint8_t> iconState, std::span<const uint8_t> metrics,
                                   bool qualified) {
  static const SpringBoardImportContext context{"fuzz-capture", 700000000.0, "Phone1,1", "17.0", "21A329"};
  try {
    return SpringBoardImporter::importLayout(iconState, metrics, context, qualified);
  } catch (const SpringBoardImportError&) {
    return std::nullopt;
  }
}

void checkPlacements(const Layout& layout, bool qualified) {
  const bool anchored = qualified && layout.grid == Grid{4, 6};
  for (const Page& page : layout.pages) {
    std::vector<bool> taken(static_cast<size_t>(layout.grid.columns * layout.grid.rows), false);
    for (const Placement& p : page.placements.get()) {
      if (!p.cells.fitsInGrid(layout.grid)) std::abort();
      if (anchored && p.item.kind == Item::Kind::widget &&
          !QualifiedWidgetAnchors::isRuleAnchor(p.cells.column, p.cells.row, p.cells.width, p.cells.height)) {
        std::abort();
      }
      for (int64_t r = p.cells.row; r < p.cells.row + p.cells.height; ++r) {
        for (int64_t c = p.cells.column; c < p.cells.column + p.cells.width; ++c) {
          const auto cell = static_cast<size_t>(r * layout.grid.columns + c);
          if (taken[cell]) std::abort();
          taken[cell] = true;
        }
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const std::span<const uint8_t> input(data + 2, size - 2);
  const size_t metricsLength = std::min<size_t>((size_t{data[0]} << 8) | data[1], input.size());
  const auto metrics = input.first(metricsLength);
  const auto iconState = input.subspan(metricsLength);

  for (bool qualified : {true, false}) {
    const auto layout = importOrNone(iconState, metrics, qualified);
    if (!layout) continue;
    checkPlacements(*layout, qualified);
    const auto again = importOrNone(iconState, metrics, qualified);
    if (!again || !(*again == *layout)) std::abort();
  }
  return 0;
}
