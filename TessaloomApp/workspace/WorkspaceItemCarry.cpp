// Carrying one item (or the new folder) across the canvas: the target under the pointer,
// the widget refusal feedback, and the drop.
//
// Pointer reports arrive at display rate. The verdict for the last destination of the
// current carry is kept in cachedItemMoveTarget, so a report over the same destination
// costs the stale-carry check (layouts compare their shared parts by identity first), the
// carry identity and the destination; only a new destination runs a scratch move.
#include <algorithm>
#include <exception>
#include <string>
#include <utility>

#include "TessaloomApp/workspace/WorkspaceDraftPrivate.h"
#include "TessaloomApp/workspace/WorkspaceModel.h"
#include "TessaloomApp/workspace/WorkspacePractice.h"
#include "TessaloomApp/workspace/WorkspaceReadSession.h"
#include "TessaloomLayout/model/QualifiedWidgetAnchors.h"

namespace tessaloom::workspace {

namespace {

using model::MoveDestination;

constexpr const char* kItemNotMoved = "This item could not be moved.";

std::string number(int64_t value) { return std::to_string(value); }

// "{w} × {h}".
std::string sizeText(int64_t width, int64_t height) { return number(width) + " \u00d7 " + number(height); }

bool bankHolds(const model::Layout& layout, const model::Item& item) {
  return std::find(layout.bank->begin(), layout.bank->end(), item) != layout.bank->end();
}

}  // namespace

// ---- The target under the pointer -------------------------------------------------------

void WorkspaceDraft::updateCarryTarget(const std::optional<MoveDestination>& destination, bool inBank,
                                       model::Point point) {
  const auto& pickup = itemPickup.get();
  if (!pickup && !folderCreation_.get()) return;
  if (pickup && !isWorkingLayout(pickup->original())) {
    // The draft changed under the carry: it ends without a sentence.
    if (openFolder.get()) {
      clearCarryState();
    } else {
      clearCarryAndSelection();
    }
    return;
  }

  // The verdict: the accepted target and the widget feedback. A cache hit points into the
  // cache entry; a miss fills `evaluated`.
  bool accepted = false;
  const std::optional<WidgetTargetFeedback>* feedback = nullptr;
  std::optional<WidgetTargetFeedback> evaluated;
  if (destination) {
    const auto& carry = itemCarryID.get();
    if (pickup && carry && cachedItemMoveTarget && cachedItemMoveTarget->carryID == *carry &&
        cachedItemMoveTarget->destination == *destination) {
      accepted = cachedItemMoveTarget->accepted;
      feedback = &cachedItemMoveTarget->widgetFeedback;
    } else if (pickup) {
      if (pickup->item().kind == model::Item::Kind::widget) {
        evaluated = widgetRefusal(*pickup, *destination);
        accepted = !evaluated;
      } else {
        accepted = pickup->previewLayout(*destination).has_value();
      }
      if (carry) {
        cachedItemMoveTarget = CachedItemMoveTarget{*carry, *destination, accepted, evaluated};
        feedback = &cachedItemMoveTarget->widgetFeedback;
      }
    } else {
      // The new folder is not cached: every report tries the placement again.
      accepted = newFolderFits(*destination);
    }
  }
  if (!feedback) feedback = &evaluated;

  if (!(*feedback == blockedWidgetTarget.get())) setBlockedWidgetTarget(*feedback);
  carriedPointerMotion.setPoint(point);
  if (carriedItemInBank.get() != inBank) carriedItemInBank.set(inBank);
  const auto& target = itemTarget.get();
  const bool sameTarget = accepted ? (target && *target == *destination) : !target;
  if (!sameTarget) itemTarget.set(accepted ? destination : std::nullopt);
}

bool WorkspaceDraft::newFolderFits(const MoveDestination& destination) const {
  const auto& creation = folderCreation_.get();
  const auto& current = editor_.get();
  if (!creation || !current || !(current->current() == creation->original())) return false;
  editor::LayoutEditor scratch = *current;
  try {
    scratch.createFolder(*creation, destination);
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

bool WorkspaceDraft::canPlaceNewFolder(const MoveDestination& destination) const {
  if (!folderCreation_.get() || openFolder.get() || itemPickup.get() || groupPickup.get()) return false;
  return newFolderFits(destination);
}

// ---- Widget rules --------------------------------------------------------------------------

std::string WorkspaceDraft::carriedWidgetName(const editor::ItemMoveSession& session) const {
  const std::string& id = session.item().id;
  const auto& labels = model_.readSession().widgetLabels.get();
  if (const auto found = labels.find(id); found != labels.end()) return found->second.appName;
  const auto& carry = itemCarryID.get();
  if (carry && d_->resolvedWidgetName_ && d_->resolvedWidgetName_->carryID == *carry &&
      d_->resolvedWidgetName_->widgetID == id) {
    return d_->resolvedWidgetName_->name;
  }
  // The layout does not change during a carry (a changed layout ends it), so the name found
  // once serves every later report of the same carry.
  const auto resolved = model::WidgetLabelResolver::labels(session.original());
  const auto found = resolved.find(id);
  std::string name = found != resolved.end() ? found->second.appName : "Widget";
  if (carry) d_->resolvedWidgetName_ = Private::ResolvedWidgetName{*carry, id, name};
  return name;
}

std::optional<WidgetTargetFeedback> WorkspaceDraft::widgetPlacementFeedback(const editor::ItemMoveSession& session,
                                                                            const MoveDestination& destination) const {
  if (session.item().kind != model::Item::Kind::widget) return std::nullopt;
  switch (destination.kind) {
    case MoveDestination::Kind::bank: return std::nullopt;
    case MoveDestination::Kind::dock:
    case MoveDestination::Kind::dockInsertion:
      return WidgetTargetFeedback{
          destination, std::nullopt,
          carriedWidgetName(session) +
              " can't be placed in the Dock. Move it to a supported Home Screen position or App Bank."};
    case MoveDestination::Kind::page: break;
  }

  const model::Layout& layout = session.original();
  const model::CellRect source = session.sourceCells();
  const model::CellRect cells{destination.column, destination.row, source.width, source.height};
  const auto refuse = [&](std::string message) { return WidgetTargetFeedback{destination, cells, std::move(message)}; };
  const std::string name = carriedWidgetName(session);

  const auto& pages = layout.pages.get();
  const auto page = std::find_if(pages.begin(), pages.end(), [&](const model::Page& candidate) {
    return model::sameText(candidate.id, destination.pageID);
  });
  if (page == pages.end()) {
    return refuse(name +
                  " can't be placed because this Home page is no longer available. Choose another page or App Bank.");
  }
  const std::string pageNumber = number(page - pages.begin() + 1);
  const std::string position =
      "Home page " + pageNumber + ", row " + number(destination.row + 1) + ", column " + number(destination.column + 1);
  const std::string size = sizeText(cells.width, cells.height);

  if (!cells.fitsInGrid(layout.grid)) {
    return refuse("The " + size + " " + name + " would extend beyond the " +
                  sizeText(layout.grid.columns, layout.grid.rows) + " grid on " + position +
                  ". Choose a position where the full widget fits or move it to App Bank.");
  }
  const auto& read = model_.readSession().capture.get();
  if (auto refusal = model::QualifiedWidgetAnchors::refusalForPlacing(
          session.item().id, destination.pageID, cells.column, cells.row, cells.width, cells.height, layout,
          read ? &read->layout : nullptr)) {
    return refuse(std::move(refusal->message));
  }
  if (!page->unresolvedItems.empty()) {
    return refuse(
        name + " can't be placed on Home page " + pageNumber +
        " because it contains items with unresolved cell sizes. Choose a resolved page or move it to App Bank.");
  }
  const bool overlaps = std::any_of(page->placements.begin(), page->placements.end(), [&](const model::Placement& p) {
    return !(p.item == session.item()) && p.cells.overlaps(cells);
  });
  if (overlaps) {
    return refuse("The " + size + " " + name + " target on " + position +
                  " overlaps an existing item. Choose free supported space or move it to App Bank.");
  }
  return std::nullopt;
}

WidgetTargetFeedback WorkspaceDraft::gridRuleFeedback(const editor::ItemMoveSession& session,
                                                      const MoveDestination& destination) const {
  std::optional<model::CellRect> cells;
  if (destination.kind == MoveDestination::Kind::page) {
    const model::CellRect source = session.sourceCells();
    cells = model::CellRect{destination.column, destination.row, source.width, source.height};
  }
  return {destination, cells,
          carriedWidgetName(session) +
              " can't be placed at that target under the current grid rules. Choose free supported Home Screen "
              "space or move it to App Bank."};
}

std::optional<WidgetTargetFeedback> WorkspaceDraft::widgetRefusal(const editor::ItemMoveSession& session,
                                                                  const MoveDestination& destination) const {
  if (auto feedback = widgetPlacementFeedback(session, destination)) return feedback;
  if (!session.previewLayout(destination)) return gridRuleFeedback(session, destination);
  return std::nullopt;
}

// ---- The drop ----------------------------------------------------------------------------------

void WorkspaceDraft::dropItem(const std::optional<MoveDestination>& destination) {
  // With a folder open, only an item taken out of a folder is dropped here.
  if (openFolder.get() && !isCarryingFromFolder()) return;
  const std::optional<MoveDestination> target = destination ? destination : itemTarget.get();
  if (!target || !editor_.get()) return;

  const std::optional<editor::ItemMoveSession> pickup = itemPickup.get();
  const std::optional<editor::FolderCreationSession> creation = folderCreation_.get();
  if (!pickup && !creation) return;
  if (pickup && pickup->item().kind == model::Item::Kind::widget) {
    if (auto refusal = widgetRefusal(*pickup, *target)) {
      // The carry stays, so the owner can release elsewhere.
      setBlockedWidgetTarget(std::move(refusal));
      return;
    }
  }

  editor::LayoutEditor edited = *editor_.get();
  const model::Layout before = edited.current();
  try {
    if (pickup) {
      pickup->commit(*target, edited);
    } else {
      creation->commit(edited, *target);
    }
  } catch (const std::exception&) {
    editMessage.set(kItemNotMoved);
    return;
  }
  const bool fromFolder = isCarryingFromFolder();
  const bool changed = !(edited.current() == before);
  setEditor(edited);

  if (model_.isPracticeSession_) {
    if (pickup && changed &&
        (target->kind == MoveDestination::Kind::page || target->kind == MoveDestination::Kind::bank)) {
      const bool fromBank = bankHolds(pickup->original(), pickup->item());
      model_.practice().reportPracticeAction(
          {WorkspacePracticeAction::PlacedItem{pickup->item(), target->kind == MoveDestination::Kind::bank, fromBank}});
    } else if (!pickup && target->kind == MoveDestination::Kind::page) {
      model_.practice().reportPracticeAction({WorkspacePracticeAction::Simple::placedNewFolder});
    }
  }
  if (fromFolder) reconcileOpenFolder(edited.current());
  // The placed new folder is part of the edit just published: it ends without a revision of
  // its own, so the drop advances the revision once.
  if (!pickup) folderCreation_.set(std::nullopt);
  clearCarryAndSelection();
}

}  // namespace tessaloom::workspace
