// Carrying a group of items across the canvas: the questions the canvas asks while
// something is held, the cached plan of where the group would land, the target published
// for each pointer report, the intake slot of the open folder, the two group drops, and
// the open folder while a carry passes through the App Bank.
//
// Pointer reports arrive at display rate. A plan lays the whole group out on a scratch
// layout, so it is kept for the carry and the destination: a report over the destination
// planned last costs the carry and destination comparisons (and a layout comparison that
// stops at the first shared part); only a new destination plans again.
#include <algorithm>
#include <exception>
#include <utility>
#include <vector>

#include "TessaloomApp/workspace/WorkspaceDraftPrivate.h"
#include "TessaloomApp/workspace/WorkspaceModel.h"
#include "TessaloomApp/workspace/WorkspacePractice.h"
#include "TessaloomApp/workspace/WorkspaceReadSession.h"
#include "TessaloomLayout/editor/FolderAppIntake.h"

namespace tessaloom::workspace {

namespace {

namespace intake = editor::FolderAppIntake;
using editor::ItemGroupDestination;
using editor::ItemGroupMovePlan;
using editor::ItemGroupPlacement;

constexpr const char* kGroupDoesNotFit = "This group does not fit here.";

// The folder page of the plan's last folder placement, if any.
std::optional<int64_t> lastFolderPlacementPage(const ItemGroupMovePlan& plan) {
  const auto last = std::find_if(plan.placements.rbegin(), plan.placements.rend(), [](const ItemGroupPlacement& p) {
    return p.kind == ItemGroupPlacement::Kind::folder;
  });
  if (last == plan.placements.rend()) return std::nullopt;
  return last->page;
}

// What a practice session hears of `group` placed at `destination`; taken before the drop
// ends the carry.
WorkspacePracticeAction placedGroup(const editor::ItemGroupMoveSession& group,
                                    const ItemGroupDestination& destination) {
  return WorkspacePracticeAction{
      WorkspacePracticeAction::PlacedGroup{group.items(), destination.kind == ItemGroupDestination::Kind::bank}};
}

}  // namespace

// ---- Questions asked while something is carried ------------------------------------------

bool WorkspaceDraft::isCarryingFromFolder() const {
  const auto& pickup = itemPickup.get();
  return pickup && pickup->folderOrigin().has_value();
}

bool WorkspaceDraft::isCarryFolderIntakeAllowed() const {
  if (const auto& group = groupPickup.get()) {
    if (!isWorkingLayout(group->original())) return false;
    return std::all_of(group->items().begin(), group->items().end(),
                       [](const model::Item& item) { return item.kind == model::Item::Kind::app; });
  }
  if (const auto& pickup = itemPickup.get()) {
    if (!isWorkingLayout(pickup->original())) return false;
    if (pickup->folderOrigin()) return true;
    // The pickup's layout is the working layout here.
    return intake::canEnterFolder(pickup->item(), pickup->original(), true);
  }
  return false;
}

bool WorkspaceDraft::isGroupCarryInFolderContext() const {
  const auto& group = groupPickup.get();
  const auto& viewer = openFolder.get();
  if (!group || !viewer) return false;
  if (draftBeforeGroupRelease) return true;
  return std::any_of(group->items().begin(), group->items().end(), [&](const model::Item& item) {
    const auto origin = group->folderOrigin(item);
    return origin && model::sameText(origin->folderID, viewer->folderID());
  });
}

bool WorkspaceDraft::isCarrying() const { return itemPickup.get().has_value() || groupPickup.get().has_value(); }

// The canvas takes no carry while the phone is read or written.
bool WorkspaceDraft::isCanvasBusy() const { return model_.isDeviceBusy(); }

bool WorkspaceDraft::isWorkingLayout(const model::Layout& layout) const {
  // The same order as workingLayout, comparing with the layout where it is held.
  if (const auto& creation = folderCreation_.get()) return creation->layout() == layout;
  if (const auto& editor = editor_.get()) return editor->current() == layout;
  if (const auto& read = model_.readSession().capture.get()) return read->layout == layout;
  return false;
}

std::optional<model::Layout> WorkspaceDraft::readLayout() const {
  if (const auto& read = model_.readSession().capture.get()) return read->layout;
  return std::nullopt;
}

// ---- Group plan and target ---------------------------------------------------------------

const ItemGroupMovePlan* WorkspaceDraft::cachedGroupPlan(const ItemGroupDestination& destination) const {
  const auto& carry = itemCarryID.get();
  if (!carry || !cachedGroupMoveTarget) return nullptr;
  const CachedGroupMoveTarget& entry = *cachedGroupMoveTarget;
  if (entry.carryID != *carry || !(entry.destination == destination) || !entry.plan) return nullptr;
  const auto& group = groupPickup.get();
  if (!group || !(entry.plan->original == group->original())) return nullptr;
  return &*entry.plan;
}

const ItemGroupMovePlan* WorkspaceDraft::planGroupMove(const ItemGroupDestination& destination,
                                                       std::optional<ItemGroupMovePlan>& scratch) {
  if (const ItemGroupMovePlan* cached = cachedGroupPlan(destination)) return cached;
  const editor::ItemGroupMoveSession& group = *groupPickup.get();
  std::optional<ItemGroupMovePlan> plan = folderCreation_.get()
                                              ? group.plan(destination, *folderCreation_.get(), readLayout())
                                              : group.plan(destination, readLayout());
  if (const auto& carry = itemCarryID.get()) {
    // A refused destination is stored too; an entry without a plan never answers.
    cachedGroupMoveTarget = CachedGroupMoveTarget{*carry, destination, std::move(plan)};
    return cachedGroupMoveTarget->plan ? &*cachedGroupMoveTarget->plan : nullptr;
  }
  scratch = std::move(plan);
  return scratch ? &*scratch : nullptr;
}

std::optional<ItemGroupMovePlan> WorkspaceDraft::groupMovePlan() {
  if (!groupPickup.get() || !groupTarget.get()) return std::nullopt;
  std::optional<ItemGroupMovePlan> scratch;
  const ItemGroupMovePlan* plan = planGroupMove(*groupTarget.get(), scratch);
  if (!plan) return std::nullopt;
  return *plan;
}

std::optional<WidgetTargetFeedback> WorkspaceDraft::groupWidgetFeedback(
    const editor::ItemGroupMoveSession& session, const std::optional<ItemGroupDestination>& destination) const {
  if (!destination || destination->kind != ItemGroupDestination::Kind::page) return std::nullopt;
  auto refusal = session.refusalReason(*destination, readLayout());
  if (!refusal) return std::nullopt;
  return WidgetTargetFeedback{model::MoveDestination::page(destination->id, destination->column, destination->row),
                              refusal->first, std::move(refusal->second.message)};
}

void WorkspaceDraft::updateGroupCarryTarget(std::optional<ItemGroupDestination> destination, bool inBank,
                                            model::Point point) {
  const auto& group = groupPickup.get();
  if (!group) return;
  if (!isWorkingLayout(group->original())) {
    // The draft changed under the carry: it ends without a sentence.
    clearCarryAndSelection();
    return;
  }

  bool planned = false;
  if (destination) {
    std::optional<ItemGroupMovePlan> scratch;
    planned = planGroupMove(*destination, scratch) != nullptr;
  }
  std::optional<WidgetTargetFeedback> feedback;
  if (!planned) {
    feedback = groupWidgetFeedback(*group, destination);
    destination.reset();
  }

  setBlockedWidgetTarget(std::move(feedback));
  carriedPointerMotion.setPoint(point);
  if (carriedItemInBank.get() != inBank) carriedItemInBank.set(inBank);
  if (groupTarget.get() != destination) groupTarget.set(std::move(destination));
}

// ---- Folder intake while carrying ----------------------------------------------------------

void WorkspaceDraft::updateFolderIntakeSlot(std::optional<int> hoveredSlot) {
  std::optional<int> slot;
  // Only a held item has an intake slot.
  if (hoveredSlot && itemPickup.get() && openFolder.get()) {
    if (const std::optional<model::Folder> displayed = openFolderPages()) {
      slot = intakeSlotForHoveredSlot(*hoveredSlot, *openFolder.get(), *displayed);
    }
  }
  if (folderIntakeSlot.get() != slot) folderIntakeSlot.set(slot);
}

std::optional<int> WorkspaceDraft::intakeSlotForHoveredSlot(int slot, const editor::FolderViewingSession& viewer,
                                                            const model::Folder& displayed) const {
  const auto& pickup = itemPickup.get();
  const auto origin = pickup ? pickup->folderOrigin() : std::nullopt;
  if (origin && editor_.get()) {
    // A trial placement decides whether the app may go there at all.
    editor::LayoutEditor scratch = *editor_.get();
    try {
      scratch.placeItemInFolderSlot(*pickup, viewer.folderID(), viewer.pageIndex(), slot);
    } catch (const std::exception&) {
      return std::nullopt;
    }
    // Apps are packed: a slot past the last app stands for the place right after it. The
    // pages the viewer shows include its own page, so another index counts as empty.
    const auto page = static_cast<size_t>(viewer.pageIndex());
    int64_t occupied = 0;
    if (viewer.pageIndex() >= 0 && page < displayed.pages.size()) {
      const auto& slots = displayed.pages[page];
      occupied = std::count_if(slots.begin(), slots.end(), [](const auto& entry) { return entry.has_value(); });
    }
    if (model::sameText(origin->folderID, viewer.folderID()) && origin->page == viewer.pageIndex()) occupied -= 1;
    occupied = std::max<int64_t>(occupied, 0);
    return static_cast<int>(std::min<int64_t>(occupied, slot));
  }
  const auto open = intake::openSlot(displayed, viewer.pageIndex(), slot);
  if (!open) return std::nullopt;
  return static_cast<int>(*open);
}

// ---- Group drops ---------------------------------------------------------------------------

void WorkspaceDraft::dropGroupInOpenFolder(int64_t pageIndex, int64_t slot) {
  const auto& group = groupPickup.get();
  const auto& viewer = openFolder.get();
  if (!group || !viewer || !isWorkingLayout(group->original())) return;

  if (!folderCreation_.get()) {
    const ItemGroupDestination destination = ItemGroupDestination::folder(viewer->folderID(), pageIndex, slot);
    const std::optional<ItemGroupMovePlan> plan = group->plan(destination, std::nullopt);
    if (!plan) {
      editMessage.set(kGroupDoesNotFit);
      return;
    }
    const std::optional<int64_t> lastPage = lastFolderPlacementPage(*plan);
    dropGroup(destination);
    // The open folder shows where the last app landed.
    if (!groupPickup.get() && lastPage) showOpenFolderPage(*lastPage);
    return;
  }

  const editor::FolderCreationSession& creation = *folderCreation_.get();
  if (!model::sameText(viewer->folderID(), creation.folder().id) || !editor_.get() ||
      !(editor_.get()->current() == creation.original())) {
    return;
  }
  editor::FolderCreationSession updated = creation;
  std::vector<ItemGroupPlacement> placements;
  try {
    placements = updated.collectGroup(group->items(), pageIndex, slot);
  } catch (const std::exception&) {
    editMessage.set(kGroupDoesNotFit);
    return;
  }
  setFolderCreation(std::move(updated));
  draftBeforeGroupRelease.reset();
  clearCarryState();
  if (!placements.empty() && placements.back().kind == ItemGroupPlacement::Kind::folder) {
    showOpenFolderPage(placements.back().page);
  }
  editMessage.set(std::nullopt);
}

void WorkspaceDraft::dropGroup(std::optional<ItemGroupDestination> destination) {
  const auto& group = groupPickup.get();
  if (!group || !editor_.get()) return;
  if (!destination) destination = groupTarget.get();

  if (!folderCreation_.get()) {
    if (!destination || !isWorkingLayout(group->original())) {
      editMessage.set(kGroupDoesNotFit);
      return;
    }
    // No folder is being created, so the plan the carry cached (if any) is this plan.
    std::optional<ItemGroupMovePlan> plan;
    if (const ItemGroupMovePlan* cached = cachedGroupPlan(*destination)) {
      plan = *cached;
    } else {
      plan = group->plan(*destination, readLayout());
    }
    if (!plan) {
      if (auto feedback = groupWidgetFeedback(*group, destination)) {
        setBlockedWidgetTarget(std::move(feedback));
      } else {
        editMessage.set(kGroupDoesNotFit);
      }
      return;
    }
    const bool inFolderContext = isGroupCarryInFolderContext();
    editor::LayoutEditor edited = *editor_.get();
    try {
      edited.applyGroupMovePlan(*plan);
    } catch (const std::exception&) {
      editMessage.set(kGroupDoesNotFit);
      return;
    }
    WorkspacePracticeAction placed = placedGroup(*group, *destination);
    setEditor(std::move(edited));
    if (inFolderContext) reconcileOpenFolder(editor_.get()->current());
    clearCarryAndSelection();
    editMessage.set(std::nullopt);
    model_.practice().reportPracticeAction(std::move(placed));
    return;
  }

  if (!destination) return;
  const editor::FolderCreationSession& creation = *folderCreation_.get();
  if (destination->kind == ItemGroupDestination::Kind::folder &&
      model::sameText(destination->id, creation.folder().id) && destination->folderPage && destination->folderSlot) {
    dropGroupInOpenFolder(*destination->folderPage, *destination->folderSlot);
    return;
  }
  editor::LayoutEditor edited = *editor_.get();
  editor::FolderCreationSession updated = creation;
  try {
    updated.moveGroup(*group, *destination, edited, readLayout());
  } catch (const std::exception&) {
    editMessage.set(kGroupDoesNotFit);
    return;
  }
  WorkspacePracticeAction placed = placedGroup(*group, *destination);
  setEditor(std::move(edited));
  // The creation session moved with the same edit, whose revision step setEditor took.
  folderCreation_.set(std::move(updated));
  draftBeforeGroupRelease.reset();
  clearCarryState();
  editMessage.set(std::nullopt);
  model_.practice().reportPracticeAction(std::move(placed));
}

// ---- Folders while carrying ----------------------------------------------------------------

void WorkspaceDraft::openBankFolder(const std::string& folderID) {
  if (isCanvasBusy() || folderCreation_.get()) return;
  const std::optional<model::Layout> layout = workingLayout();
  if (!layout) return;
  const model::Item folderItem = model::Item::folder(folderID);
  if (std::find(layout->bank.begin(), layout->bank.end(), folderItem) == layout->bank.end()) return;
  const model::Folder* folder = Private::layoutFolder(*layout, folderID);
  if (!folder) return;
  std::optional<editor::FolderViewingSession> viewer =
      editor::FolderViewingSession::open(*folder, editor::FolderViewingAnchor::appBank());
  if (!viewer) return;

  pagePickup.set(std::nullopt);
  if (!groupPickup.get()) {
    // A carried item that may enter the folder stays held; anything else ends.
    if (!isCarryFolderIntakeAllowed()) clearCarryAndSelection();
  } else if (!isCarryFolderIntakeAllowed()) {
    editMessage.set(kGroupDoesNotFit);
  }
  itemTarget.set(std::nullopt);
  groupTarget.set(std::nullopt);
  folderIntakeSlot.set(std::nullopt);
  openFolder.set(std::move(viewer));
}

void WorkspaceDraft::closeFolderDuringCarry() {
  if (!openFolder.get() || folderCreation_.get() || folderNaming_.get() || !isCarrying()) return;
  openFolder.set(std::nullopt);
  itemTarget.set(std::nullopt);
  groupTarget.set(std::nullopt);
  folderIntakeSlot.set(std::nullopt);
}

bool WorkspaceDraft::canTurnOpenFolderPage(int direction) const {
  const auto& viewer = openFolder.get();
  if (!viewer) return false;
  const std::optional<model::Layout> layout = workingLayout();
  if (!layout) return false;
  const model::Folder* folder = Private::layoutFolder(*layout, viewer->folderID());
  if (!folder) return false;
  return viewer->canTurnPage(direction, *folder, isCarrying(), folderPageLimit());
}

}  // namespace tessaloom::workspace
