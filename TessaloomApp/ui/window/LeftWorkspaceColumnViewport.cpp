// Scale, page viewport, page navigation and the status row of the pages column.
#include "TessaloomApp/ui/window/LeftWorkspaceColumn.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "TessaloomApp/ui/window/WorkspaceSampleCells.h"
#include "TessaloomLayout/model/WorkspaceSurfaceGeometry.h"

namespace tessaloom::ui::window {

namespace {

// The sample page on which the walkthrough seats a carried item.
constexpr std::string_view kSampleSeatPageID = "sample-home-one";

int64_t clampStart(int64_t start, int64_t total, int64_t visible) {
  return std::clamp<int64_t>(start, 0, std::max<int64_t>(total - visible, 0));
}

Rect viewportUnionOf(const Rect& a, const Rect& b) {
  const double minX = std::min(a.minX(), b.minX());
  const double minY = std::min(a.minY(), b.minY());
  return Rect{minX, minY, std::max(a.maxX(), b.maxX()) - minX, std::max(a.maxY(), b.maxY()) - minY};
}

}  // namespace

double pageRowScale(double layoutScale) {
  if (!std::isfinite(layoutScale)) return 1;
  return std::clamp(layoutScale, 0.65, 2.5);
}

LeftWorkspaceColumn::WorkingLayout::WorkingLayout(const workspace::WorkspaceModel& model) {
  if (const auto& creation = model.folderCreation().get()) {
    made_ = creation->layout();
  } else if (const auto& editor = model.editor().get()) {
    borrowed_ = &editor->current();
  } else if (const auto& loaded = model.capture.get()) {
    borrowed_ = &loaded->layout;
  }
}

int64_t LeftWorkspaceColumn::pageCount() const {
  const WorkingLayout working(*model_);
  const model::Layout* layout = working.get();
  return layout ? static_cast<int64_t>(layout->pages->size()) : 0;
}

int64_t LeftWorkspaceColumn::pageColumnCount() const {
  const double s = rowScale();
  return std::min(inputs_.visiblePageCount,
                  model::WorkspaceSurfaceGeometry::pageColumnCount(inputs_.width - 44 * s, s));
}

int64_t LeftWorkspaceColumn::shownPageCount(int64_t total) const {
  return std::min(std::max<int64_t>(pageColumnCount(), 1), total);
}

editor::PageViewport LeftWorkspaceColumn::effectiveViewport() const {
  const int64_t total = pageCount();
  const int64_t visible = shownPageCount(total);
  const int64_t start = clampStart(viewport_.startIndex(), total, visible);
  const std::optional<editor::PageReorderSession>& session = model_->pagePickup.get();
  if (!session) return editor::PageViewport(total, visible, start);
  // While a page is held the row follows its insertion point.
  const editor::PageReorderGeometry followed = reorderGeometry(visible, start).revealing(session->insertionIndex());
  const int64_t followedVisible = std::min(std::max<int64_t>(followed.visibleCount(), 1), total);
  return editor::PageViewport(total, followedVisible, clampStart(followed.startIndex(), total, followedVisible));
}

editor::PageReorderGeometry LeftWorkspaceColumn::reorderGeometry(int64_t visibleCount, int64_t startIndex) const {
  return editor::PageReorderGeometry(pageCount(), visibleCount, startIndex, inputs_.width, pageWidth(), pageSpacing());
}

editor::PageReorderGeometry LeftWorkspaceColumn::rowGeometry() const {
  const editor::PageViewport viewport = effectiveViewport();
  return reorderGeometry(viewport.visibleCount(), viewport.startIndex());
}

std::vector<std::string> LeftWorkspaceColumn::workingPageIDs() const {
  if (const std::optional<editor::PageReorderSession>& session = model_->pagePickup.get()) {
    return session->originalIDs();
  }
  std::vector<std::string> ids;
  const WorkingLayout working(*model_);
  if (const model::Layout* layout = working.get()) {
    ids.reserve(layout->pages->size());
    for (const model::Page& page : *layout->pages) ids.push_back(page.id);
  }
  return ids;
}

void LeftWorkspaceColumn::syncViewport() {
  const int64_t total = pageCount();
  const int64_t visible = shownPageCount(total);
  setViewport(editor::PageViewport(total, visible, clampStart(viewport_.startIndex(), total, visible)));
}

void LeftWorkspaceColumn::scrollPages(int64_t delta) {
  editor::PageViewport next = effectiveViewport();
  next.scroll(delta);
  applyViewport(next, delta);
  animateRow();
}

void LeftWorkspaceColumn::applyViewport(const editor::PageViewport& viewport, int64_t direction) {
  if (model_->pagePickup.get() && viewport.startIndex() != effectiveViewport().startIndex()) {
    // The held page's insertion point moves with the pages.
    model_->updatePageReorderInsertion(static_cast<int>(direction),
                                       reorderGeometry(viewport.visibleCount(), viewport.startIndex()),
                                       pickupVisibleRect_);
  }
  setViewport(viewport);
}

bool LeftWorkspaceColumn::pageNavigationShown() const { return pageColumnCount() < pageCount(); }

bool LeftWorkspaceColumn::canScrollPagesBack() const { return effectiveViewport().canScrollBackward(); }

bool LeftWorkspaceColumn::canScrollPagesForward() const { return effectiveViewport().canScrollForward(); }

// ---- Status row --------------------------------------------------------------------------------

std::string readFailureHelpText(std::string_view description, bool hasCapture, bool offersReadAgain) {
  std::string text;
  text.reserve(description.size() + 160);
  // The reader's own sentences speak of the Home Screen; the workspace calls it the layout.
  constexpr std::string_view kHomeScreen = "Home Screen";
  size_t from = 0;
  for (size_t at = description.find(kHomeScreen); at != std::string_view::npos;
       at = description.find(kHomeScreen, from)) {
    text.append(description.substr(from, at - from));
    text.append("layout");
    from = at + kHomeScreen.size();
  }
  text.append(description.substr(from));
  if (hasCapture) text.append(" The refresh failed; your previous layout and edits were kept.");
  text.append(offersReadAgain
                  ? " Click Read iPhone Layout to try again. Menu \u2192 Read failure details has more help."
                  : " Open Menu \u2192 Read failure details for recovery instructions.");
  return text;
}

std::string LeftWorkspaceColumn::statusHelpTitle() const {
  const workspace::WorkspaceModel& model = *model_;
  if (model.isPracticeSession()) return "Sample practice";
  if (model.confirmingWrite.get()) return "iPhone change confirmation";
  if (model.isReading() || model.readFailure() || !model.canvasFeedbackMessage()) return "Reading your layout";
  if (model.writeMessage().get()) return "iPhone change details";
  return "Workspace edit details";
}

std::string LeftWorkspaceColumn::statusHelpText() const {
  const workspace::WorkspaceModel& model = *model_;
  const bool hasCapture = model.capture.get().has_value();
  if (model.isPracticeSession()) {
    return hasCapture ? "This workspace contains synthetic sample data only. No iPhone is connected or changed."
                      : "This walkthrough uses synthetic sample data only. Read loads the sample layout; no iPhone is "
                        "read or changed.";
  }
  if (model.confirmingWrite.get()) return "Review the Apply confirmation. No iPhone change has started.";
  if (model.isReading()) return "Reading your iPhone layout. Please wait.";
  if (const std::optional<reading::LiveCustomizationReadError> failure = model.readFailure()) {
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
  const workspace::WorkspaceModel& model = *model_;
  const bool inBank = model.carriedItemInBank.get();
  if (const std::optional<editor::ItemGroupMoveSession>& group = model.groupPickup.get()) {
    std::optional<Rect> united;
    for (const model::Item& item : group->items()) {
      const std::optional<Rect> frame = pickupFrame(item, Point{0, 0}, inBank);
      if (!frame) continue;
      united = united ? viewportUnionOf(*united, *frame) : *frame;
    }
    return united;
  }
  if (const std::optional<editor::ItemMoveSession>& held = model.itemPickup.get()) {
    return pickupFrame(held->item(), Point{0, 0}, inBank);
  }

  const std::optional<model::Layout> layout = model.workingLayout();
  if (!layout) return std::nullopt;
  const editor::PageViewport viewport = effectiveViewport();
  const std::vector<std::string> ids = workingPageIDs();
  const editor::PageReorderGeometry geometry = rowGeometry();
  for (int64_t position = viewport.startIndex(); position < viewport.startIndex() + viewport.visibleCount();
       ++position) {
    if (position < 0 || position >= static_cast<int64_t>(ids.size())) continue;
    if (ids[static_cast<size_t>(position)] != kSampleSeatPageID) continue;
    const auto page = std::find_if(layout->pages->begin(), layout->pages->end(),
                                   [](const model::Page& candidate) { return candidate.id == kSampleSeatPageID; });
    if (page == layout->pages->end()) return std::nullopt;
    const std::optional<model::CellRect> cell =
        lastFreeSampleCell(layout->grid.columns, layout->grid.rows, page->placements);
    if (!cell) return std::nullopt;
    const Rect frame = phoneGeometry(*layout, *page).cellFrame(*cell);
    // The page content is drawn at the layout scale itself (1 when it is not finite).
    const double scale = std::isfinite(inputs_.layoutScale) ? inputs_.layoutScale : 1;
    const double pageMinX = geometry.pageFrame(position, pageHeight()).minX();
    return Rect{frame.minX() * scale + pageMinX, frame.minY() * scale, frame.width * scale, frame.height * scale};
  }
  return std::nullopt;
}

}  // namespace tessaloom::ui::window
