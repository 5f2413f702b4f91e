// The open folder over the pages column or the App Bank: App Bank hits, folder icons, the
// folder panel, its surround, page dots and app slots, and taking an app out or closing it.
// The column owns it and forwards its public calls to it; it keeps no state of its own.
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

class LeftWorkspaceColumnOpenFolders {
 public:
  explicit LeftWorkspaceColumnOpenFolders(LeftWorkspaceColumn& column);
  LeftWorkspaceColumnOpenFolders(const LeftWorkspaceColumnOpenFolders&) = delete;
  LeftWorkspaceColumnOpenFolders& operator=(const LeftWorkspaceColumnOpenFolders&) = delete;

  std::optional<model::Item> bankItemHitTest(Point bankPoint) const;
  bool bankFolderBlurContains(std::optional<Point> point, std::optional<Point> bankPoint) const;
  std::optional<canvas::PageReorderPointerConfiguration::FolderHit> folderHitTest(Point point) const;
  bool folderPanelContains(Point point) const;
  bool folderBlurContains(Point point) const;
  std::optional<int64_t> folderPageDotHitTest(Point point) const;
  std::optional<int> folderEdgeDirection(Point point) const;
  bool folderPagingIsActive(const std::optional<crypto::Uuid>& buildCarryID) const;
  bool folderOutsideForeground(Point point) const;
  bool folderTitleContains(Point point) const;
  std::optional<canvas::PageReorderPointerConfiguration::FolderSlot> folderAppSlot(Point point) const;
  void pickupFolderApp(int64_t page, int64_t slot, Point point);
  void collapseFolder(std::optional<Point> point);

 private:
  using WorkingLayout = detail::WorkingLayout;

  LeftWorkspaceColumn& column_;
  const std::shared_ptr<workspace::WorkspaceModel>& model_;
  const LeftWorkspaceColumnInputs& inputs_;
};

}  // namespace tessaloom::ui::window
