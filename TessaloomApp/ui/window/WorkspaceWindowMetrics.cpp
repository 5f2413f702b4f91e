/*
 * Turns the window's size, zoom and layout into one set of sizes, and holds the zoom commands that
 * feed back into it. The model overload of `measure` only gathers its inputs and calls the other
 * one, where each stage uses the results before it: horizontal split, scales, bank height,
 * surface, then column and content heights. The zoom closures work from the scales of one such
 * pass, and the factor they leave belongs in the next.
 */
#include "TessaloomApp/ui/window/WorkspaceWindowMetrics.h"

#include <algorithm>
#include <cmath>

#include "TessaloomApp/ui/window/AppBankFolderEditorGeometry.h"
#include "TessaloomApp/ui/window/WorkspaceHorizontalLayout.h"
#include "TessaloomApp/workspace/WorkspaceDraft.h"
#include "TessaloomApp/workspace/WorkspaceModel.h"

namespace tessaloom::ui::window {
namespace {

using model::WorkspaceLayoutZoom;

// The fixed height already contains the first row, so only further rows add pitch: 3 rows give 2 ×
// 42 + 102 = 186. Expects at least one row.
double bankHeightForRows(int64_t rows) {
  return static_cast<double>(rows - 1) * WorkspaceWindowMetrics::bankRowPitch + WorkspaceWindowMetrics::bankFixedHeight;
}

}  // namespace

WorkspaceWindowMetrics WorkspaceWindowMetrics::measure(double width, double height, bool panelShown, double zoomFactor,
                                                       const std::optional<model::Layout>& workingLayout,
                                                       bool bankFolderOpen) {
  WorkspaceWindowMetrics m;
  m.panelShown = panelShown;
  const WorkspaceHorizontalLayout horizontal = WorkspaceHorizontalLayout::forWidth(width, panelShown);
  m.sideMargin = horizontal.sideMargin;
  m.panelGap = horizontal.panelGap;
  m.panelWidth = horizontal.panelWidth;
  m.columnWidth = horizontal.columnWidth;

  m.heightCap = WorkspaceLayoutZoom::heightFittingScale(height);
  m.fittingScale = WorkspaceLayoutZoom::fittingScale(m.columnWidth, height);
  // The height cap is applied last, so it wins even over the minimum scale. With a fitting scale
  // of 0.8, a zoom factor of 1.5 and a cap of 1.0, the wanted 1.2 becomes 1.0.
  m.scale = std::min(m.heightCap, std::max(m.fittingScale * zoomFactor, WorkspaceLayoutZoom::minimumScale));
  m.layoutScale = WorkspaceLayoutZoom::clamped(m.scale);

  // Without a layout the bank keeps its minimum of 3 rows and `editorNeed` stays 0.
  if (workingLayout) {
    m.occupiedRows = AppBankFolderEditorGeometry::occupiedRowCount(*workingLayout, m.columnWidth);
    m.bankRows = std::max(m.occupiedRows, minimumBankRows);
    if (bankFolderOpen) {
      m.editorNeed = bankHeightForRows(std::max(m.occupiedRows + editorRows, minimumBankRows));
    }
  }
  // The taller need wins. With 2 occupied rows the bank alone needs 186, but an open folder counts
  // 2 + 6 = 8 rows, so 7 × 42 + 102 = 396. This must be settled before the surface is measured
  // with it.
  m.bankNeed = std::max(bankHeightForRows(m.bankRows), m.editorNeed);
  m.surface = model::WorkspaceSurfaceGeometry::measure(height, m.layoutScale, m.bankNeed);
  // The column fills the window unless the surface needs more. At height 900 and margin 20 the
  // room is 798; a surface column of 850 makes the content 850 + 82 + 20 = 952, taller than the
  // window.
  m.columnAreaHeight = std::max(m.surface.columnHeight, height - chromeHeight - m.sideMargin);
  m.contentHeight = std::max(height, m.columnAreaHeight + chromeHeight + m.sideMargin);
  return m;
}

WorkspaceWindowMetrics WorkspaceWindowMetrics::measure(double width, double height, bool panelShown, double zoomFactor,
                                                       const workspace::WorkspaceModel& model) {
  const auto& openFolder = model.draft().openFolder.get();
  const bool bankFolderOpen = openFolder && openFolder->anchor().kind() == editor::FolderViewingAnchor::Kind::appBank;
  return measure(width, height, panelShown, zoomFactor, model.draft().workingLayout(), bankFolderOpen);
}

WorkspacePagesColumnMetrics WorkspaceWindowMetrics::pagesColumn() const {
  return {columnWidth, model::WorkspaceSurfaceGeometry::pageColumnCount(columnWidth, layoutScale), scale,
          columnAreaHeight, surface.bankHeight};
}

void WorkspaceWindowZoom::increase(double scale, double fittingScale, double heightCap) {
  layoutZoom = WorkspaceLayoutZoom(scale / fittingScale);
  // The cap is divided by the fitting scale as well, to be in the same relative unit as the
  // factor. The fitting scale must not be zero.
  layoutZoom.zoomIn(heightCap / fittingScale);
  ++magnificationResetToken;
}

void WorkspaceWindowZoom::decrease(double scale, double fittingScale) {
  layoutZoom = WorkspaceLayoutZoom(scale / fittingScale);
  layoutZoom.zoomOut();
  ++magnificationResetToken;
}

void WorkspaceWindowZoom::reset() {
  layoutZoom.reset();
  ++magnificationResetToken;
}

canvas::CanvasZoomActions WorkspaceWindowZoom::actions(const WorkspaceWindowMetrics& metrics,
                                                       std::function<void()> changed) {
  // Copied out so the closures don't depend on `metrics` staying alive. They keep these numbers,
  // so they must be built again after a zoom; otherwise the next step would start from the old
  // scale.
  const double scale = metrics.scale;
  const double fitting = metrics.fittingScale;
  const double cap = metrics.heightCap;
  // Runs after the zoom has changed, so `changed` sees the new factor.
  const auto then = [changed = std::move(changed)] {
    if (changed) changed();
  };
  return {
      [this, scale, fitting, cap, then] {
        increase(scale, fitting, cap);
        then();
      },
      [this, scale, fitting, then] {
        decrease(scale, fitting);
        then();
      },
      [this, then] {
        reset();
        then();
      },
  };
}

}  // namespace tessaloom::ui::window
