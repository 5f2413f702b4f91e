// The page row of the pages column: the scale, the page viewport and its navigation, the row's
// motion, and what the row draws. The column owns it, forwards its public calls to it, and
// answers what it needs of the carry (the settling page, the hovered gap, the pickup rect).
//
// Sources: LeftWorkspaceColumnViewport.cpp (scale, viewport, navigation, motion) and
// LeftWorkspaceColumnPageRow.cpp (cells, titles, gap, floating page).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "TessaloomApp/ui/window/LeftWorkspaceColumn.h"

namespace tessaloom::ui::window {

class LeftWorkspaceColumnPageRow {
 public:
  explicit LeftWorkspaceColumnPageRow(LeftWorkspaceColumn& column);
  LeftWorkspaceColumnPageRow(const LeftWorkspaceColumnPageRow&) = delete;
  LeftWorkspaceColumnPageRow& operator=(const LeftWorkspaceColumnPageRow&) = delete;

  int64_t pageCount() const;
  int64_t pageColumnCount() const;
  int64_t shownPageCount(int64_t total) const;
  editor::PageViewport effectiveViewport() const;
  editor::PageReorderGeometry reorderGeometry(int64_t visibleCount, int64_t startIndex) const;
  editor::PageReorderGeometry rowGeometry() const;
  std::vector<std::string> workingPageIDs() const;
  void syncViewport();
  void scrollPages(int64_t delta);
  void applyViewport(const editor::PageViewport& viewport, int64_t direction);
  bool pageNavigationShown() const;
  bool canScrollPagesBack() const;
  bool canScrollPagesForward() const;
  void setViewport(const editor::PageViewport& viewport);
  void animateRow();
  std::optional<WorkspaceCanvasRowFrame> presentedRowFrame() const;
  std::optional<PageRowComposition> pageRow() const;
  canvas::PhonePreview pagePhonePreview(const model::Page& page) const;
  WorkspaceCanvasRowTarget rowTarget() const;
  void beginRenamingPage(const std::string& pageID);
  void submitFolderTitle();
  void cancelFolderTitle();

  // ---- View state -----------------------------------------------------------------------------
  const editor::PageViewport& viewport() const { return viewport_; }
  WorkspaceCanvasRowPresentation& rowPresentation() { return *rowPresentation_; }
  const WorkspaceCanvasRowPresentation& rowPresentation() const { return *rowPresentation_; }
  const WorkspaceCanvasRowMotion* rowMotion() const { return rowMotion_.get(); }
  // Drops the row's motion, so the next `animateRow` starts it at rest at the target.
  void resetRowMotion() { rowMotion_.reset(); }
  void setRowFrameChanged(std::function<void()> changed) { rowFrameChanged_ = std::move(changed); }

 private:
  using WorkingLayout = detail::WorkingLayout;

  LeftWorkspaceColumn& column_;
  const std::shared_ptr<workspace::WorkspaceModel>& model_;
  exec::MainExecutor& executor_;
  const LeftWorkspaceColumnInputs& inputs_;

  editor::PageViewport viewport_;
  std::shared_ptr<WorkspaceCanvasRowPresentation> rowPresentation_ = std::make_shared<WorkspaceCanvasRowPresentation>();
  std::unique_ptr<WorkspaceCanvasRowMotion> rowMotion_;
  std::function<void()> rowFrameChanged_;
};

}  // namespace tessaloom::ui::window
