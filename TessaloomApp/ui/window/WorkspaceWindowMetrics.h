// Every size the workspace window derives on a layout pass from its own size, the owner's
// zoom and the working layout, and what it hands the pages column. Computed here once, so
// the top bar, the column and the analysis panel never recompute them. Also the owner's
// zoom with the canvas's zoom commands over it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "TessaloomApp/ui/canvas/CanvasZoomActions.h"
#include "TessaloomLayout/model/Layout.h"
#include "TessaloomLayout/model/WorkspaceCanvasGeometry.h"
#include "TessaloomLayout/model/WorkspaceSurfaceGeometry.h"

namespace tessaloom::workspace {
class WorkspaceModel;
}

namespace tessaloom::ui::window {

// What the pages column is built with.
struct WorkspacePagesColumnMetrics {
  double width = 0;
  int64_t visiblePageCount = 1;
  double layoutScale = 1;
  double columnHeight = 0;
  double bankHeight = 0;
  bool operator==(const WorkspacePagesColumnMetrics&) const = default;
};

struct WorkspaceWindowMetrics {
  // Rows of an App Bank that holds nothing, and what one row and the fixed parts add.
  static constexpr int64_t minimumBankRows = 3;
  static constexpr double bankRowPitch = 42;
  static constexpr double bankFixedHeight = 51 + 38 + 13;  // first row's top, one cell, bottom margin
  // Rows an App Bank folder's editor takes below the occupied rows.
  static constexpr int64_t editorRows = 6;
  // The top bar and the room above and below the pages row.
  static constexpr double chromeHeight = 82;

  bool panelShown = false;
  double sideMargin = 0;
  double panelGap = 0;
  double panelWidth = 0;
  double columnWidth = 0;
  double heightCap = 1;
  double fittingScale = 1;
  double scale = 1;
  double layoutScale = 1;
  int64_t occupiedRows = 0;
  int64_t bankRows = minimumBankRows;
  double bankNeed = 0;
  double editorNeed = 0;
  model::WorkspaceSurfaceGeometry surface;
  double columnAreaHeight = 0;
  double contentHeight = 0;

  // A window `width` × `height`, the owner's zoom factor `zoomFactor`, the working layout
  // when there is one, and whether the open folder was opened from the App Bank.
  static WorkspaceWindowMetrics measure(double width, double height, bool panelShown, double zoomFactor,
                                        const std::optional<model::Layout>& workingLayout, bool bankFolderOpen);
  // The same for the model's working layout and open folder.
  static WorkspaceWindowMetrics measure(double width, double height, bool panelShown, double zoomFactor,
                                        const workspace::WorkspaceModel& model);

  WorkspacePagesColumnMetrics pagesColumn() const;

  bool operator==(const WorkspaceWindowMetrics&) const = default;
};

// The owner's zoom factor relative to the fitting scale, and the token that makes the
// magnifiable canvas drop its own magnification and scroll back to the start. Every zoom
// command bumps the token.
class WorkspaceWindowZoom {
 public:
  model::WorkspaceLayoutZoom layoutZoom;
  int magnificationResetToken = 0;

  // One step in, never beyond the height cap. The factor is first set to what the screen
  // shows (scale ÷ fitting scale), so a factor the height cap had clipped is not kept.
  void increase(double scale, double fittingScale, double heightCap);
  // One step out from what the screen shows.
  void decrease(double scale, double fittingScale);
  // Back to the fitting scale.
  void reset();

  // The three commands over `metrics`' scale, fitting scale and height cap; each then runs
  // `changed`, with which the window lays itself out again at the new zoom. The closures hold
  // this object; it must outlive them.
  canvas::CanvasZoomActions actions(const WorkspaceWindowMetrics& metrics, std::function<void()> changed = {});
};

}  // namespace tessaloom::ui::window
