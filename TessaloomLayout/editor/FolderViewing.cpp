/*
 * Keeps track of which page of an open folder is shown and works out where its slots, page dots
 * and turning edges lie. The session stores the folder's id, not its contents: the folder is
 * passed to each call, and displayedFolder derives from it the pages to count, including an empty
 * page shown but not stored. Page turns are decided in turnTarget, which canTurnPage merely asks
 * and turnPage carries out. A separate cadence spaces repeated turns using times supplied by the
 * caller. Directions share one sign throughout, negative for back and positive for forward.
 */
#include "TessaloomLayout/editor/FolderViewing.h"

#include <algorithm>
#include <cmath>

#include "TessaloomLayout/editor/FolderAppIntake.h"

namespace tessaloom::editor {

using namespace model;

namespace {

using Slots = std::vector<std::optional<std::string>>;

// A page whose slots are all empty counts as holding no app, just like a page without slots.
bool holdsApp(const Slots& page) {
  return std::any_of(page.begin(), page.end(), [](const auto& slot) { return slot.has_value(); });
}

constexpr int64_t kSlotColumns = 3;
constexpr double kSlotGap = 3;
constexpr double kFirstRowInset = 14;
constexpr double kDotSide = 3;
constexpr double kDotSpacing = 4;
constexpr double kDotHitSide = 18;
constexpr double kEdgeZoneWidth = 16;

}  // namespace

// --- FolderViewingAnchor ---

std::optional<std::string> FolderViewingAnchor::pageID() const {
  if (kind_ != Kind::homePage) return std::nullopt;
  return pageID_;
}

// The page id matters only for the Home page kind; for other kinds a differing id does not make
// two anchors unequal.
bool FolderViewingAnchor::operator==(const FolderViewingAnchor& other) const {
  if (kind_ != other.kind_) return false;
  return kind_ != Kind::homePage || sameText(pageID_, other.pageID_);
}

// --- FolderViewingSession ---

std::optional<FolderViewingSession> FolderViewingSession::open(const Folder& folder, FolderViewingAnchor anchor) {
  // One page with more than nine slots refuses the whole folder, since slots from 9 on have no
  // frame in the preview.
  for (const Slots& page : folder.pages) {
    if (static_cast<int64_t>(page.size()) > FolderAppIntake::slotsPerPage) return std::nullopt;
  }
  return FolderViewingSession(folder.id, std::move(anchor));
}

// A folder other than the session's own gets just the ordinary intake page, since the prospective
// page belongs to the session's folder.
Folder FolderViewingSession::displayedFolder(const Folder& folder, std::optional<int64_t> pageLimit) const {
  if (!sameText(folder.id, folderID_)) return FolderAppIntake::appendIntakePageIfAllowed(folder, pageLimit);
  const int64_t limit = FolderAppIntake::pageLimit(pageLimit);
  Folder displayed = FolderAppIntake::appendIntakePageIfAllowed(folder, limit);
  const auto pageCount = static_cast<int64_t>(displayed.pages.size());
  // Take one page with 4 apps: it is not full, so no intake page is added, but a forward turn sets
  // the prospective index to 1 and an empty second page is shown. Once the folder really has two
  // pages, the count no longer equals 1 and the stored index has no effect.
  if (!displayed.pages.empty() && holdsApp(displayed.pages.back()) && pageCount < limit &&
      prospectivePageIndex_ == pageCount) {
    displayed.pages.emplace_back();
  }
  return displayed;
}

std::optional<FolderViewingSession::Turn> FolderViewingSession::turnTarget(int direction, const Folder& folder,
                                                                           bool allowsIntakePage,
                                                                           std::optional<int64_t> pageLimit) const {
  if (direction == 0 || !sameText(folder.id, folderID_)) return std::nullopt;
  const int64_t limit = FolderAppIntake::pageLimit(pageLimit);
  const Folder displayed = displayedFolder(folder, limit);
  const auto pageCount = static_cast<int64_t>(displayed.pages.size());
  if (direction < 0) {
    // Only the session's index is tested, so if pages have vanished and the index lies past the
    // end, stepping back still works, one page at a time.
    if (pageIndex_ > 0 && pageCount > 0) return Turn{pageIndex_ - 1, false};
    return std::nullopt;
  }
  if (pageIndex_ + 1 < pageCount) return Turn{pageIndex_ + 1, false};
  // On the last displayed page: step onto a prospective empty page after it, which
  // itself is never followed by another.
  if (pageIndex_ + 1 == pageCount && allowsIntakePage && pageCount < limit && holdsApp(displayed.pages.back())) {
    return Turn{pageCount, true};
  }
  return std::nullopt;
}

bool FolderViewingSession::canTurnPage(int direction, const Folder& folder, bool allowsIntakePage,
                                       std::optional<int64_t> pageLimit) const {
  return turnTarget(direction, folder, allowsIntakePage, pageLimit).has_value();
}

void FolderViewingSession::turnPage(int direction, const Folder& folder, bool allowsIntakePage,
                                    std::optional<int64_t> pageLimit) {
  const auto turn = turnTarget(direction, folder, allowsIntakePage, pageLimit);
  if (!turn) return;
  // Recording the index makes displayedFolder show the page being stepped onto. Turning back does
  // not clear it, so the empty page stays reachable.
  if (turn->ontoProspectivePage) prospectivePageIndex_ = turn->pageIndex;
  pageIndex_ = turn->pageIndex;
}

// Returns true only if the page changed; choosing the current page gives false. It can reach an
// empty page already on display but never opens one.
bool FolderViewingSession::selectPage(int64_t index, const Folder& folder, std::optional<int64_t> pageLimit) {
  if (!sameText(folder.id, folderID_)) return false;
  if (index < 0 || index >= static_cast<int64_t>(displayedFolder(folder, pageLimit).pages.size())) return false;
  if (index == pageIndex_) return false;
  pageIndex_ = index;
  return true;
}

bool FolderViewingSession::operator==(const FolderViewingSession& other) const {
  return sameText(folderID_, other.folderID_) && anchor_ == other.anchor_ && pageIndex_ == other.pageIndex_ &&
         prospectivePageIndex_ == other.prospectivePageIndex_;
}

// --- FolderPageEdgeCadence ---

void FolderPageEdgeCadence::update(int direction, double now) {
  if (!std::isfinite(now)) return;
  if (direction == 0) {
    direction_ = 0;
    nextAdvance_.reset();
    return;
  }
  const int side = direction < 0 ? -1 : 1;
  // Staying on the same side leaves the timer alone, so frequent updates do not postpone the turn.
  // Switching sides starts the initial delay again.
  if (direction_ == side) return;
  direction_ = side;
  nextAdvance_ = now + initialDelay;
}

bool FolderPageEdgeCadence::advanceIfDue(double now) {
  // The finite check matters because a NaN time compares as not less than the due time and would
  // otherwise pass as due.
  if (!std::isfinite(now) || direction_ == 0 || !nextAdvance_ || now < *nextAdvance_) return false;
  // Counted from the actual time, not the planned one, so a late call yields a single turn instead
  // of several in quick succession.
  nextAdvance_ = now + repeatInterval;
  return true;
}

// --- FolderPreviewGeometry ---

std::optional<Rect> FolderPreviewGeometry::slotCellFrame(int64_t slot) const {
  if (slot < 0 || slot >= FolderAppIntake::slotsPerPage) return std::nullopt;
  const Size cell = phone_.cellSize();
  const double columnPitch = cell.width + kSlotGap;
  const double rowPitch = cell.height + kSlotGap;
  // Slots run row by row: slot 5 is column 2, row 1.
  const auto column = static_cast<double>(slot % kSlotColumns);
  const auto row = static_cast<double>(slot / kSlotColumns);
  // The pitch includes a gap after each cell, so the last one is taken off before centring. Cells
  // 60 wide give 3 * 63 - 3 = 186, and the row starts 93 left of the panel's middle.
  const double rowWidth = static_cast<double>(kSlotColumns) * columnPitch - kSlotGap;
  return Rect{kPanelFrame.midX() - rowWidth / 2 + column * columnPitch,
              kPanelFrame.minY() + kFirstRowInset + row * rowPitch, cell.width, cell.height};
}

std::optional<Rect> FolderPreviewGeometry::slotFrame(int64_t slot) const {
  const auto cell = slotCellFrame(slot);
  if (!cell) return std::nullopt;
  // The phone's icon-in-cell rule, moved from the cell's origin into the panel. A cell
  // too small for an icon gives the zero-size rectangle at the cell's origin.
  const Rect icon = phone_.iconFrame(Size{cell->width, cell->height});
  return Rect{cell->x + icon.x, cell->y + icon.y, icon.width, icon.height};
}

std::optional<Rect> FolderPreviewGeometry::pageDotFrame(int64_t index, int64_t count) const {
  // A single page gets no dot.
  if (count <= 1 || index < 0 || index >= count) return std::nullopt;
  const auto dots = static_cast<double>(count);
  // Three dots take 9 plus 8 of spacing, 17 in all, so the first starts 8.5 left of the middle and
  // each next one 7 further right.
  const double rowWidth = kDotSide * dots + kDotSpacing * (dots - 1);
  return Rect{kDotsFrame.midX() - rowWidth / 2 + (kDotSide + kDotSpacing) * static_cast<double>(index),
              kDotsFrame.midY() - kDotSide / 2, kDotSide, kDotSide};
}

std::optional<Rect> FolderPreviewGeometry::pageDotHitFrame(int64_t index, int64_t count) const {
  const auto dot = pageDotFrame(index, count);
  if (!dot) return std::nullopt;
  // The 18-wide target around the dot's middle is cut off at the panel's edges. Dots are only 7
  // apart, so neighbouring targets overlap and a point can lie in more than one.
  const double minX = std::max(dot->midX() - kDotHitSide / 2, kPanelFrame.minX());
  const double minY = std::max(dot->midY() - kDotHitSide / 2, kPanelFrame.minY());
  const double maxX = std::min(dot->midX() + kDotHitSide / 2, kPanelFrame.maxX());
  const double maxY = std::min(dot->midY() + kDotHitSide / 2, kPanelFrame.maxY());
  // Written as a negated comparison so that NaN edges are refused along with empty rectangles.
  if (!(maxX > minX) || !(maxY > minY)) return std::nullopt;
  return Rect{minX, minY, maxX - minX, maxY - minY};
}

std::optional<int> FolderPreviewGeometry::edgeDirection(Point point) const {
  if (!kPanelFrame.contains(point)) return std::nullopt;
  // The edge strips are 16 wide and include their inner border. Points outside the panel were
  // already turned away above, so leaving the panel gives no direction.
  if (point.x <= kPanelFrame.minX() + kEdgeZoneWidth) return -1;
  if (point.x >= kPanelFrame.maxX() - kEdgeZoneWidth) return 1;
  return std::nullopt;
}

}  // namespace tessaloom::editor
