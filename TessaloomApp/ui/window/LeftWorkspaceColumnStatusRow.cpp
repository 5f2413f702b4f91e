// The status row of the pages column: its help title and text, the Cancel Read offer, and
// where the walkthrough seats a carried item.
#include <algorithm>
#include <cmath>
#include <string_view>

#include "TessaloomApp/ui/window/LeftWorkspaceColumn.h"
#include "TessaloomApp/ui/window/LeftWorkspaceColumnRows.h"
#include "TessaloomApp/ui/window/WorkspaceSampleCells.h"
#include "TessaloomApp/workspace/WorkspaceApply.h"
#include "TessaloomApp/workspace/WorkspaceReadSession.h"
#include "TessaloomLayout/model/PhoneContentGeometry.h"

namespace tessaloom::ui::window {

namespace {

// The sample page on which the walkthrough seats a carried item.
constexpr std::string_view kSampleSeatPageID = "sample-home-one";

// The smallest rectangle covering both. The far edges are compared first and only then turned back
// into a size: x 10 width 20 joined with x 50 width 30 gives x 10 and width 80 - 10 = 70.
Rect viewportUnionOf(const Rect& a, const Rect& b) {
  const double minX = std::min(a.minX(), b.minX());
  const double minY = std::min(a.minY(), b.minY());
  return Rect{minX, minY, std::max(a.maxX(), b.maxX()) - minX, std::max(a.maxY(), b.maxY()) - minY};
}

}  // namespace

// ---- Status row --------------------------------------------------------------------------------

std::string readFailureHelpText(std::string_view description, bool hasCapture, bool offersReadAgain) {
  std::string text;
  // Replacing the term never lengthens the text, since "layout" is shorter than "Home Screen"; the
  // extra 160 bytes leave room for both closing sentences together.
  text.reserve(description.size() + 160);
  // The reader's own sentences speak of the Home Screen; the workspace calls it the layout.
  constexpr std::string_view kHomeScreen = "Home Screen";
  size_t from = 0;
  // Each search resumes just past the last match, so the description is walked once and its text
  // is copied in pieces. A match at 4 sets `from` to 4 + 11 = 15. The match is case-sensitive.
  for (size_t at = description.find(kHomeScreen); at != std::string_view::npos;
       at = description.find(kHomeScreen, from)) {
    text.append(description.substr(from, at - from));
    text.append("layout");
    from = at + kHomeScreen.size();
  }
  // The tail after the last match; with no match `from` is still 0 and the whole description is
  // copied here.
  text.append(description.substr(from));
  if (hasCapture) text.append(" The refresh failed; your previous layout and edits were kept.");
  text.append(offersReadAgain
                  ? " Click Read iPhone Layout to try again. Menu \u2192 Read failure details has more help."
                  : " Open Menu \u2192 Read failure details for recovery instructions.");
  return text;
}

// The first case that holds wins. The order follows that of statusHelpText, so a change to one
// must be carried to the other or the title will stand over the wrong text.
std::string LeftWorkspaceColumn::statusHelpTitle() const {
  const workspace::WorkspaceModel& model = *model_;
  if (model.isPracticeSession()) return "Sample practice";
  if (model.apply().confirmingWrite.get()) return "iPhone change confirmation";
  // A missing feedback message also lands here, because statusHelpText then falls through to its
  // advice on reading a layout.
  if (model.readSession().isReading() || model.readSession().readFailure() || !model.canvasFeedbackMessage())
    return "Reading your layout";
  if (model.writeMessage().get()) return "iPhone change details";
  return "Workspace edit details";
}

// Practice comes first so that none of the real iPhone's states can show there. A waiting
// confirmation goes before reading, and a read failure before any feedback message.
std::string LeftWorkspaceColumn::statusHelpText() const {
  const workspace::WorkspaceModel& model = *model_;
  const bool hasCapture = model.readSession().capture.get().has_value();
  if (model.isPracticeSession()) {
    return hasCapture ? "This workspace contains synthetic sample data only. No iPhone is connected or changed."
                      : "This walkthrough uses synthetic sample data only. Read loads the sample layout; no iPhone is "
                        "read or changed.";
  }
  if (model.apply().confirmingWrite.get()) return "Review the Apply confirmation. No iPhone change has started.";
  if (model.readSession().isReading()) return "Reading your iPhone layout. Please wait.";
  if (const std::optional<reading::LiveCustomizationReadError> failure = model.readSession().readFailure()) {
    // Trying again is offered only when there is something to read with, a coordinator or a
    // customer provisioning, and the device is not busy; otherwise the text points to the recovery
    // instructions.
    const bool readerConfigured = model.coordinator() != nullptr || model.customerProvisioning() != nullptr;
    return readFailureHelpText(failure->userMessage(), hasCapture, readerConfigured && !model.isDeviceBusy());
  }
  if (std::optional<std::string> feedback = model.canvasFeedbackMessage()) return *std::move(feedback);
  if (!hasCapture) {
    return "If your iPhone isn\u2019t connected, plug it in, then click Read iPhone Layout to read your layout.";
  }
  return "When reading your layout, apps are packed together without the original gaps. Layouts you create and apply "
         "can include gaps.";
}

bool LeftWorkspaceColumn::cancelReadShown() const {
  // The model answers false in a practice session, where the sample Read cannot be stopped.
  return !model_->isPracticeSession() && model_->isReadRunning();
}

// ---- Practice carry seat -----------------------------------------------------------------------

std::optional<Rect> LeftWorkspaceColumn::practiceCarrySeatFrame() const {
  // Row coordinates of the carried group, else of the carried item, else of the last free cell on
  // the sample page. A held item or group ends the search even when it has no frame.
  const workspace::WorkspaceModel& model = *model_;
  const bool inBank = model.draft().carriedItemInBank.get();
  if (const std::optional<editor::ItemGroupMoveSession>& group = model.draft().groupPickup.get()) {
    // Items without a frame are skipped; the result stays empty only when none of them has one.
    std::optional<Rect> united;
    for (const model::Item& item : group->items()) {
      const std::optional<Rect> frame = pickupFrame(item, Point{0, 0}, inBank);
      if (!frame) continue;
      united = united ? viewportUnionOf(*united, *frame) : *frame;
    }
    return united;
  }
  if (const std::optional<editor::ItemMoveSession>& held = model.draft().itemPickup.get()) {
    return pickupFrame(held->item(), Point{0, 0}, inBank);
  }

  // Kept in a local for the rest of the call, since the page iterator below points into it.
  const std::optional<model::Layout> layout = model.draft().workingLayout();
  if (!layout) return std::nullopt;
  const editor::PageViewport viewport = effectiveViewport();
  const std::vector<std::string> ids = workingPageIDs();
  const editor::PageReorderGeometry geometry = rowGeometry();
  for (int64_t position = viewport.startIndex(); position < viewport.startIndex() + viewport.visibleCount();
       ++position) {
    if (position < 0 || position >= static_cast<int64_t>(ids.size())) continue;
    if (ids[static_cast<size_t>(position)] != kSampleSeatPageID) continue;
    // Found by id and not by `position`: while a page is carried, the ids stand in their order at
    // pickup, which need not be the layout's.
    const auto page = std::find_if(layout->pages->begin(), layout->pages->end(),
                                   [](const model::Page& candidate) { return candidate.id == kSampleSeatPageID; });
    if (page == layout->pages->end()) return std::nullopt;
    const std::optional<model::CellRect> cell =
        lastFreeSampleCell(layout->grid.columns, layout->grid.rows, page->placements);
    // A full page has no seat to show.
    if (!cell) return std::nullopt;
    const Rect frame = phoneGeometry(*layout, *page).cellFrame(*cell);
    // The page content is drawn at the layout scale itself (1 when it is not finite).
    const double scale = std::isfinite(inputs_.layoutScale) ? inputs_.layoutScale : 1;
    const double pageMinX = geometry.pageFrame(position, pageHeight()).minX();
    // The cell's frame is in phone points, so it is scaled before the page's left edge, already in
    // row points, is added. With scale 0.5 and a page at 300, x 20 becomes 310 and y 100 becomes
    // 50.
    return Rect{frame.minX() * scale + pageMinX, frame.minY() * scale, frame.width * scale, frame.height * scale};
  }
  return std::nullopt;
}

}  // namespace tessaloom::ui::window
