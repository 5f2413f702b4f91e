// The model side of dragging a page picture along the page strip: the held page, where it
// is drawn and where it would be inserted, and the new page order at the release. The
// window owns the strip's geometry and pointer events and passes them in.
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "TessaloomApp/workspace/WorkspaceDraft.h"
#include "TessaloomApp/workspace/WorkspaceModel.h"
#include "TessaloomApp/workspace/WorkspacePractice.h"

namespace tessaloom::workspace {

namespace {

std::vector<std::string> pageOrder(const model::Layout& layout) {
  std::vector<std::string> ids;
  ids.reserve(layout.pages->size());
  for (const model::Page& page : layout.pages.get()) ids.push_back(page.id);
  return ids;
}

bool samePageOrder(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](const std::string& x, const std::string& y) { return model::sameText(x, y); });
}

std::optional<int> positionIn(const std::vector<std::string>& ids, const std::string& id) {
  const auto found = std::find_if(ids.begin(), ids.end(), [&](const std::string& x) { return model::sameText(x, id); });
  if (found == ids.end()) return std::nullopt;
  return static_cast<int>(found - ids.begin());
}

}  // namespace

void WorkspaceDraft::pickUpPage(const std::string& id, double pointerX, double pageMinX, double pageWidth) {
  // isDeviceBusy covers the canvas busy gate: a Read, artwork or installed apps being
  // prepared, an Apply or its confirmation.
  if (model_.isDeviceBusy()) return;
  if (pageRenameID_.get() || folderNaming_.get() || folderCreation_.get() || openFolder.get() || itemPickup.get() ||
      groupPickup.get() || pagePickup.get()) {
    return;
  }
  const std::optional<model::Layout> working = workingLayout();
  if (!working) return;
  std::optional<editor::PageReorderSession> session = editor::PageReorderSession::make(pageOrder(*working), id);
  if (!session) return;
  // A page narrower than 1 point is taken as 1 wide, so the fraction stays finite.
  pickupGripFraction = (pointerX - pageMinX) / std::max(pageWidth, 1.0);
  carriedPageX.set(pageMinX);
  pagePickup.set(std::move(session));
  editMessage.set(std::nullopt);
}

void WorkspaceDraft::movePageReorderInsertion(const editor::PageReorderGeometry& geometry,
                                              const std::optional<model::Rect>& visibleRect, double pointerX,
                                              double pageWidth) {
  if (!pagePickup.get()) return;
  editor::PageReorderSession session = *pagePickup.get();
  const std::optional<model::Layout> working = workingLayout();
  const std::vector<std::string> ids = working ? pageOrder(*working) : std::vector<std::string>{};
  if (!samePageOrder(ids, session.originalIDs())) {
    // The pages changed under the drag: it ends without a change.
    pagePickup.set(std::nullopt);
    return;
  }

  const double x = pointerX - pickupGripFraction * pageWidth;
  if (x != carriedPageX.get()) carriedPageX.set(x);
  if (const std::optional<int64_t> index = geometry.insertionIndex(x, visibleRect)) session.moveInsertion(*index);
  if (!(session == *pagePickup.get())) pagePickup.set(std::move(session));
}

void WorkspaceDraft::updatePageReorderInsertion(int direction, const editor::PageReorderGeometry& geometry,
                                                const std::optional<model::Rect>& visibleRect) {
  if (!pagePickup.get()) return;
  const std::optional<int64_t> edge = geometry.edgePage(direction, visibleRect);
  if (!edge) return;
  editor::PageReorderSession session = *pagePickup.get();
  session.moveInsertion(geometry.insertionIndex(carriedPageX.get(), visibleRect).value_or(*edge));
  if (!(session == *pagePickup.get())) pagePickup.set(std::move(session));
}

void WorkspaceDraft::commitPageReorder() {
  if (!pagePickup.get() || !editor_.get()) {
    pagePickup.set(std::nullopt);
    return;
  }
  const editor::PageReorderSession session = *pagePickup.get();
  editor::LayoutEditor changed = *editor_.get();
  const std::vector<std::string> oldOrder = pageOrder(changed.current());
  try {
    session.commit(changed);
  } catch (const std::exception&) {
    editMessage.set("This page order could not be changed.");
    pagePickup.set(std::nullopt);
    return;
  }
  const std::vector<std::string> newOrder = pageOrder(changed.current());
  setEditor(std::move(changed));

  // The walkthrough waits for the inserted page to land somewhere new, or to be dropped
  // even where it was.
  if (const std::optional<std::string> inserted = lastInsertedPageID.get()) {
    const std::optional<int> to = positionIn(newOrder, *inserted);
    const std::optional<int> from = positionIn(oldOrder, *inserted);
    if (to && (model::sameText(session.pageID(), *inserted) || from != to)) {
      model_.practice().reportPracticeAction({WorkspacePracticeAction::ReorderedAddedPage{from.value_or(*to), *to}});
    }
  }
  pagePickup.set(std::nullopt);
}

}  // namespace tessaloom::workspace
