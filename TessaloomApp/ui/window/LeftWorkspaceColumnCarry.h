// What the pointer carries over the pages column: a whole page (with the settling hand-off
// after its drop and the insertion gaps), an item, a group, their carried pictures, and the
// marquee that selects a group. The column owns it and forwards its public calls to it; the
// carry reaches the page row and the open folders through the column.
//
// Sources: LeftWorkspaceColumnPageCarry.cpp, LeftWorkspaceColumnItemCarry.cpp,
// LeftWorkspaceColumnGroupCarry.cpp, LeftWorkspaceColumnCarriedVisuals.cpp and
// LeftWorkspaceColumnMarquee.cpp.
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

class LeftWorkspaceColumnCarry {
 public:
  explicit LeftWorkspaceColumnCarry(LeftWorkspaceColumn& column);
  LeftWorkspaceColumnCarry(const LeftWorkspaceColumnCarry&) = delete;
  LeftWorkspaceColumnCarry& operator=(const LeftWorkspaceColumnCarry&) = delete;

  std::optional<std::string> pageHitTest(Point point) const;
  void pickUpPage(const std::string& pageID, Point point);
  void movePage(Point point, Rect visibleRect);
  void finishPageCarry(bool commit);
  void cancelCarry();
  int pageEdgeDirection(Point point, Rect visibleRect) const;
  bool canAdvanceViewport(int direction) const;
  bool advanceViewport(int direction);
  void schedulePageHandoffCompletion();
  void cancelPageHandoff();
  std::optional<int64_t> insertionGapIndex(Point point) const;
  void hoverInsertion(std::optional<Point> point, Rect visibleRect);
  Rect insertionMarkerFrame(int64_t gap, std::optional<Rect> visibleRect = std::nullopt) const;
  std::optional<int64_t> insertionHitTest(Point point, Rect visibleRect) const;
  void insertPage(int64_t index);
  std::optional<Rect> insertedPageFrame() const;
  std::optional<model::Item> itemHitTest(Point point) const;
  void pickupItem(const model::Item& item, Point point, bool fromBank);
  void moveItem(Point point, bool inBank);
  void dropItem(const model::MoveDestination& destination);
  std::optional<model::MoveDestination> itemDropDestination() const;
  bool itemDropValid() const;
  std::optional<Rect> pickupFrame(const model::Item& item, Point point, bool fromBank) const;
  std::optional<std::pair<Point, editor::FolderPreviewGeometry>> openFolderGeometry(bool inBank, Point point) const;
  std::optional<std::pair<model::MoveDestination, std::optional<model::Item>>> itemDestination(Point point) const;
  std::optional<editor::ItemGroupDestination> groupDestination(Point point, bool inBank) const;
  bool groupDropValid() const;
  void dropGroup(const std::optional<editor::ItemGroupDestination>& destination);
  Size carriedItemFrameSize(const model::Item& item, const model::Layout& layout, bool inBank) const;
  double carriedItemContentScale(const model::Item& item, const model::Layout& layout, bool inBank) const;
  canvas::Element itemPreviewCell(const model::Item& item, const model::Layout& layout, bool usesSourceSpan) const;
  std::optional<canvas::CarriedItemOutlineGeometry> carriedItemOutline(const model::Item& item,
                                                                       const model::Layout& layout, bool inBank) const;
  canvas::Element carriedItemView(const model::Item& item, const model::Layout& layout, bool inBank) const;
  std::optional<CarriedOverlay> carriedItemOverlay() const;
  std::optional<CarriedOverlay> carriedGroupOverlay(bool inBank) const;
  std::vector<editor::ItemGroupSelectionCandidate> marqueeCandidates(const editor::ItemGroupSource& source) const;
  std::optional<Point> workspaceMarqueePoint(Point windowPoint) const;
  bool workspaceMarqueeStartAllowed(Point windowPoint) const;
  Point clampWorkspaceMarqueeEndpoint(Point anchor, Point end) const;
  std::optional<canvas::PageReorderPointerConfiguration::ReleasePoint> workspaceMarqueeReleasePoint(
      Point windowPoint) const;
  bool isWalkthroughNavigationHit(Point windowPoint) const;
  bool routeWalkthroughNavigationEvent(const canvas::PointerEvent& event);
  void observeWorkspaceClick(const canvas::PointerEvent& event, canvas::WindowId window);
  std::optional<Point> bankPoint(Point windowPoint) const;

  // ---- View state -----------------------------------------------------------------------------
  const std::optional<editor::PageViewport>& pickupViewport() const { return pickupViewport_; }
  const std::optional<Rect>& pickupVisibleRect() const { return pickupVisibleRect_; }
  const std::optional<SettlingPage>& settlingPage() const { return settlingPage_; }
  const std::optional<double>& settlingPageX() const { return settlingPageX_; }
  const std::optional<int64_t>& hoveredInsertionIndex() const { return hoveredInsertionIndex_; }
  const Rect& insertionVisibleRect() const { return insertionVisibleRect_; }
  bool pageHandoffPending() const { return pageHandoffCompletion_ != nullptr; }
  // A new editing session forgets the viewport at the last pickup and the hovered gap.
  void forgetPickupViewportAndHover() {
    pickupViewport_.reset();
    hoveredInsertionIndex_.reset();
  }
  // Drops the hovered gap; true when there was one.
  bool dropInsertionHover() {
    if (!hoveredInsertionIndex_) return false;
    hoveredInsertionIndex_.reset();
    return true;
  }

 private:
  using WorkingLayout = detail::WorkingLayout;

  LeftWorkspaceColumn& column_;
  const std::shared_ptr<workspace::WorkspaceModel>& model_;
  exec::MainExecutor& executor_;
  const LeftWorkspaceColumnInputs& inputs_;

  // The closed folder whose icon a held app is dropped on at `destination`, if any.
  std::optional<std::string> closedFolderAtDrop(const model::MoveDestination& destination) const;

  std::optional<editor::PageViewport> pickupViewport_;
  std::optional<Rect> pickupVisibleRect_;
  std::optional<SettlingPage> settlingPage_;
  std::optional<double> settlingPageX_;
  // The pending hand-off completion: cancelling sets the flag, so the posted wait does nothing.
  std::shared_ptr<bool> pageHandoffCompletion_;
  std::optional<int64_t> hoveredInsertionIndex_;
  Rect insertionVisibleRect_;
};

}  // namespace tessaloom::ui::window
