// An open folder on the canvas: which folder is shown, one folder page at a time, where
// it was opened from, the timing of page turns while a carried item hovers at the
// panel's edges, and the fixed frames of the panel drawn over the phone picture.
//
// All three are plain values. Every session operation takes the folder as it currently
// stands in the layout being edited; an operation on another folder than the open one,
// or one that is not allowed, changes nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "TessaloomLayout/model/CanvasGeometry.h"
#include "TessaloomLayout/model/Layout.h"
#include "TessaloomLayout/model/PhoneContentGeometry.h"

namespace tessaloom::editor {

// Where an open folder stands: on a Home Screen page or in the App Bank.
class FolderViewingAnchor {
 public:
  enum class Kind { homePage, appBank };

  static FolderViewingAnchor homePage(std::string pageID) {
    return FolderViewingAnchor(Kind::homePage, std::move(pageID));
  }
  static FolderViewingAnchor appBank() { return FolderViewingAnchor(Kind::appBank, {}); }

  Kind kind() const { return kind_; }
  // The page of a `homePage` anchor; none for the App Bank.
  std::optional<std::string> pageID() const;

  bool operator==(const FolderViewingAnchor& other) const;

 private:
  FolderViewingAnchor(Kind kind, std::string pageID) : kind_(kind), pageID_(std::move(pageID)) {}

  Kind kind_;
  std::string pageID_;
};

class FolderViewingSession {
 public:
  // The folder opened on its first page; none when a page of it has more than 9 slots.
  static std::optional<FolderViewingSession> open(const model::Folder& folder, FolderViewingAnchor anchor);

  const std::string& folderID() const { return folderID_; }
  const FolderViewingAnchor& anchor() const { return anchor_; }
  int64_t pageIndex() const { return pageIndex_; }
  // Set once the viewer has turned forward past the folder's last page: the index of the
  // empty page shown there.
  std::optional<int64_t> prospectivePageIndex() const { return prospectivePageIndex_; }
  // The Home Screen page the folder stands on; none for the App Bank.
  std::optional<std::string> homePageID() const { return anchor_.pageID(); }

  // The folder as shown: with one empty page appended when its last page is full (or it
  // has none) and the limit leaves room, or, for the open folder, when the viewer has
  // stepped onto the prospective page past its last page. `pageLimit` is the phone's
  // folder page limit when known (none counts as 15).
  model::Folder displayedFolder(const model::Folder& folder, std::optional<int64_t> pageLimit) const;

  // Whether turnPage with the same arguments would change the page.
  bool canTurnPage(int direction, const model::Folder& folder, bool allowsIntakePage,
                   std::optional<int64_t> pageLimit) const;
  // One page back (direction < 0) or forward (direction > 0). Forward past the last
  // page holding an app is possible only while something that may enter the folder is
  // carried (`allowsIntakePage`) and the limit leaves room for another page.
  void turnPage(int direction, const model::Folder& folder, bool allowsIntakePage, std::optional<int64_t> pageLimit);
  // Shows the displayed page `index`; false, changing nothing, for another folder, an
  // index outside the displayed pages or the page already shown.
  bool selectPage(int64_t index, const model::Folder& folder, std::optional<int64_t> pageLimit);

  bool operator==(const FolderViewingSession& other) const;

 private:
  FolderViewingSession(std::string folderID, FolderViewingAnchor anchor)
      : folderID_(std::move(folderID)), anchor_(std::move(anchor)) {}

  struct Turn {
    int64_t pageIndex = 0;
    bool ontoProspectivePage = false;
  };
  // Where a turn leads, or none when it is not allowed.
  std::optional<Turn> turnTarget(int direction, const model::Folder& folder, bool allowsIntakePage,
                                 std::optional<int64_t> pageLimit) const;

  std::string folderID_;
  FolderViewingAnchor anchor_;
  int64_t pageIndex_ = 0;
  std::optional<int64_t> prospectivePageIndex_;
};

// Turns folder pages while a carried item hovers at the left or right edge of the open
// panel: the first turn 0.55 s after reaching an edge, then one every 1.0 s while the
// item stays there. Times are seconds on any one monotonic clock the caller chooses;
// non-finite times are ignored.
class FolderPageEdgeCadence {
 public:
  static constexpr double initialDelay = 0.55;
  static constexpr double repeatInterval = 1.0;

  // -1 at the left edge, +1 at the right edge, 0 away from the edges.
  int direction() const { return direction_; }
  // When the next turn is due; none while away from the edges.
  std::optional<double> nextAdvance() const { return nextAdvance_; }

  // Where the carried item hovers: any negative direction is the left edge, any
  // positive one the right edge, 0 no edge. Staying at the same edge keeps the pending
  // turn's time.
  void update(int direction, double now);
  // True when a turn in `direction()` is due at `now`; schedules the next one.
  bool advanceIfDue(double now);

  bool operator==(const FolderPageEdgeCadence&) const = default;

 private:
  int direction_ = 0;
  std::optional<double> nextAdvance_;
};

// The frames of the open-folder panel in canvas points. The panel, title and dot band
// are fixed; the slots take the size and pitch of the phone geometry's cells.
class FolderPreviewGeometry {
 public:
  static constexpr model::Rect kPanelFrame{9, 86, 126, 150};
  static constexpr model::Rect kTitleFrame{9, 61, 126, 19};
  static constexpr model::Rect kDotsFrame{17, 222, 110, 8};

  explicit FolderPreviewGeometry(model::PhoneContentGeometry phone) : phone_(std::move(phone)) {}

  model::Rect panelFrame() const { return kPanelFrame; }
  model::Rect titleFrame() const { return kTitleFrame; }
  model::Rect dotsFrame() const { return kDotsFrame; }
  const model::PhoneContentGeometry& phone() const { return phone_; }

  // The cell of slot 0...8 of the shown page (3 columns centred on the panel, rows from
  // 14 points below its top); none for any other slot.
  std::optional<model::Rect> slotCellFrame(int64_t slot) const;
  // The app icon in that slot's cell; none for any other slot.
  std::optional<model::Rect> slotFrame(int64_t slot) const;
  // Dot `index` of a row of `count` page dots centred on the dot band; none for a
  // single page or an index outside the row.
  std::optional<model::Rect> pageDotFrame(int64_t index, int64_t count) const;
  // Where a click selects that dot: 18 x 18 points around it, cut to the panel; none
  // when nothing is left.
  std::optional<model::Rect> pageDotHitFrame(int64_t index, int64_t count) const;
  // -1 or +1 for a point in the left or right 16-point edge zone of the panel; none
  // elsewhere, outside the panel included.
  std::optional<int> edgeDirection(model::Point point) const;

 private:
  model::PhoneContentGeometry phone_;
};

}  // namespace tessaloom::editor
