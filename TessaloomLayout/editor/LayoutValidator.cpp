#include "TessaloomLayout/editor/LayoutValidator.h"

#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "TessaloomLayout/editor/FolderAppIntake.h"
#include "TessaloomLayout/model/QualifiedWidgetAnchors.h"
#include "TessaloomLayout/model/SpringBoardImporter.h"
#include "platform/text/UnicodeText.h"

namespace tessaloom::editor::LayoutValidator {

using namespace model;

namespace {

using Code = LayoutIssue::Code;

using TextSet = std::unordered_set<std::string, text::CanonicalHash, text::CanonicalEqual>;
template <class V>
using TextMap = std::unordered_map<std::string, V, text::CanonicalHash, text::CanonicalEqual>;
using ItemSet = std::unordered_set<Item, ItemHash>;

bool isAppOrFolder(const Item& item) { return item.kind == Item::Kind::app || item.kind == Item::Kind::folder; }

// --- Structural validation -------------------------------------------------------------

class StructureCheck {
 public:
  StructureCheck(const Layout& layout, ValidationStage stage) : layout_(layout), stage_(stage) {}

  LayoutIssues run() {
    checkContainers();
    checkIdentifiers();
    collectDefinitions();
    checkPages();
    checkFolders();
    checkDockAndBank();
    checkBankedWidgets();
    checkOccurrenceCounts();
    return std::move(issues_);
  }

 private:
  bool gridValid() const { return layout_.grid.columns >= 1 && layout_.grid.rows >= 1; }

  void checkContainers() {
    if (!gridValid()) issues_.push_back(LayoutIssue::of(Code::invalidGrid));
    if (layout_.dockCapacity < 0) issues_.push_back(LayoutIssue::of(Code::invalidDockCapacity));
    if (layout_.dockCapacity < static_cast<int64_t>(layout_.dock.size()))
      issues_.push_back(LayoutIssue::of(Code::dockOverflow));
    if (stage_ == ValidationStage::completeProposal && !layout_.bank.empty())
      issues_.push_back(LayoutIssue::of(Code::bankNotEmpty));
  }

  template <class Collection>
  void checkIdentifiersOf(const Collection& collection, const char* kind) {
    TextSet seen;
    for (const auto& element : collection) {
      if (text::isBlank(element.id)) issues_.push_back(LayoutIssue::invalidIdentifier(kind, element.id));
      if (!seen.insert(element.id).second) issues_.push_back(LayoutIssue::duplicateIdentifier(kind, element.id));
    }
  }

  void checkIdentifiers() {
    checkIdentifiersOf(layout_.apps.get(), LayoutIssue::kKindApp);
    checkIdentifiersOf(layout_.folders.get(), LayoutIssue::kKindFolder);
    checkIdentifiersOf(layout_.widgets.get(), LayoutIssue::kKindWidget);
    checkIdentifiersOf(layout_.unknownItems.get(), LayoutIssue::kKindUnknown);
    checkIdentifiersOf(layout_.pages.get(), LayoutIssue::kKindPage);
  }

  void collectDefinitions() {
    for (const App& app : layout_.apps) defined_.insert(Item::app(app.id));
    for (const Folder& folder : layout_.folders) defined_.insert(Item::folder(folder.id));
    for (const PreservedItem& widget : layout_.widgets) defined_.insert(Item::widget(widget.id));
    for (const PreservedItem& unknown : layout_.unknownItems) defined_.insert(Item::unknown(unknown.id));
  }

  void noteOccurrence(const Item& item) {
    ++counts_[item];
    if (!defined_.contains(item)) issues_.push_back(LayoutIssue::missingDefinition(item));
  }

  void checkPages() {
    for (const Page& page : layout_.pages) {
      for (const Item& item : page.unresolvedItems) {
        noteOccurrence(item);
        if (isAppOrFolder(item))
          issues_.push_back(LayoutIssue::unsupportedContainer(item, LayoutIssue::kContainerUnresolved));
      }

      std::vector<const Placement*> inGrid;
      for (const Placement& placement : page.placements.get()) {
        noteOccurrence(placement.item);
        // fitsInGrid also refuses every placement on an invalid grid.
        if (placement.cells.fitsInGrid(layout_.grid)) {
          inGrid.push_back(&placement);
        } else {
          issues_.push_back(LayoutIssue::invalidGeometry(page.id, placement.item));
        }
        if (isAppOrFolder(placement.item) && (placement.cells.width != 1 || placement.cells.height != 1))
          issues_.push_back(LayoutIssue::nonUnitGeometry(page.id, placement.item));
      }

      // Only placements inside the grid can overlap; their sums cannot overflow.
      for (size_t i = 0; i < inGrid.size(); ++i) {
        for (size_t j = i + 1; j < inGrid.size(); ++j) {
          if (inGrid[i]->cells.overlaps(inGrid[j]->cells))
            issues_.push_back(LayoutIssue::overlap(page.id, inGrid[i]->item, inGrid[j]->item));
        }
      }
    }
  }

  void checkFolders() {
    // A slot always names an app, whatever else shares its id.
    for (const Folder& folder : layout_.folders) {
      for (const auto& page : folder.pages) {
        for (const auto& slot : page) {
          if (slot) noteOccurrence(Item::app(*slot));
        }
      }
    }
  }

  void checkDockAndBank() {
    for (const Item& item : layout_.dock) {
      noteOccurrence(item);
      if (!isAppOrFolder(item)) issues_.push_back(LayoutIssue::unsupportedContainer(item, LayoutIssue::kContainerDock));
    }
    for (const Item& item : layout_.bank) noteOccurrence(item);
  }

  void checkBankedWidgets() {
    const ItemSet banked(layout_.bank.begin(), layout_.bank.end());
    for (const auto& [key, placement] : layout_.bankedWidgetPlacements.get()) {
      const Item widget = Item::widget(key);
      const bool valid =
          banked.contains(widget) && placement.item == widget && placement.cells.fitsInGrid(layout_.grid);
      if (!valid) issues_.push_back(LayoutIssue::invalidBankedWidgetState(key));
    }
  }

  void checkCount(const Item& item) {
    const auto found = counts_.find(item);
    const int64_t count = found == counts_.end() ? 0 : found->second;
    if (count != 1) issues_.push_back(LayoutIssue::occurrenceCount(item, count));
  }

  void checkOccurrenceCounts() {
    for (const App& app : layout_.apps) checkCount(Item::app(app.id));
    for (const Folder& folder : layout_.folders) checkCount(Item::folder(folder.id));
    for (const PreservedItem& widget : layout_.widgets) checkCount(Item::widget(widget.id));
    for (const PreservedItem& unknown : layout_.unknownItems) checkCount(Item::unknown(unknown.id));
  }

  const Layout& layout_;
  ValidationStage stage_;
  LayoutIssues issues_;
  ItemSet defined_;
  std::unordered_map<Item, int64_t, ItemHash> counts_;
};

// --- Baseline validation -----------------------------------------------------------------

// Pages by id, to their index in the layout's page list.
TextMap<size_t> indexPages(const Layout& layout) {
  TextMap<size_t> index;
  for (size_t i = 0; i < layout.pages.size(); ++i) index.emplace(layout.pages[i].id, i);
  return index;
}

struct PagePlacement {
  const Page* page = nullptr;
  const Placement* placement = nullptr;
};

// The first placement of every widget and unknown item on the layout's pages, in page
// order and then placement order.
std::unordered_map<Item, PagePlacement, ItemHash> preservedPlacements(const Layout& layout) {
  std::unordered_map<Item, PagePlacement, ItemHash> map;
  for (const Page& page : layout.pages) {
    for (const Placement& placement : page.placements.get()) {
      if (!isAppOrFolder(placement.item)) map.emplace(placement.item, PagePlacement{&page, &placement});
    }
  }
  return map;
}

bool sameSpanAndOrigin(const Placement& a, const Placement& b) {
  return a.cells.width == b.cells.width && a.cells.height == b.cells.height && a.origin == b.origin;
}

ItemSet appsAndFoldersOn(const Page& page) {
  ItemSet items;
  for (const Placement& placement : page.placements.get()) {
    if (isAppOrFolder(placement.item)) items.insert(placement.item);
  }
  return items;
}

class BaselineCheck {
 public:
  BaselineCheck(const Layout& candidate, const Layout& baseline, const LayoutOperation& operation,
                bool allowsFolderDefinitionChanges, const std::set<std::string>& removablePageIDs)
      : candidate_(candidate),
        baseline_(baseline),
        operation_(operation),
        allowsFolderDefinitionChanges_(allowsFolderDefinitionChanges),
        removablePageIDs_(removablePageIDs.begin(), removablePageIDs.end()),
        candidatePages_(indexPages(candidate)),
        baselinePages_(indexPages(baseline)) {}

  LayoutIssues run() {
    checkFolderPageLimit();
    checkDefinitionsAndState();
    checkKeptAndRemovedPages();
    checkUnresolvedStrips();
    checkDraftOrigins();
    checkNewHiddenPages();
    checkPreservedItems();
    if (operation_.isAutomatic()) checkAutomaticRules();
    return std::move(issues_);
  }

 private:
  bool automatic() const { return operation_.isAutomatic(); }
  bool mode(OrganizationMode m) const { return automatic() && operation_.mode == m; }

  const Page* candidatePage(std::string_view id) const {
    const auto found = candidatePages_.find(id);
    return found == candidatePages_.end() ? nullptr : &candidate_.pages[found->second];
  }

  void add(LayoutIssue issue) { issues_.push_back(std::move(issue)); }
  void add(Code code) { issues_.push_back(LayoutIssue::of(code)); }

  void checkFolderPageLimit() {
    const int64_t limit = FolderAppIntake::pageLimit(FolderAppIntake::readFolderPageLimit(baseline_));
    TextMap<size_t> baselinePageCounts;
    for (const Folder& folder : baseline_.folders) baselinePageCounts.emplace(folder.id, folder.pages.size());
    for (const Folder& folder : candidate_.folders) {
      const size_t pages = folder.pages.size();
      if (static_cast<int64_t>(pages) <= limit) continue;
      // A folder may keep as many pages as it had in the baseline.
      const auto found = baselinePageCounts.find(folder.id);
      if (found != baselinePageCounts.end() && found->second >= pages) continue;
      add(LayoutIssue::folderPageLimitExceeded(folder.id, limit));
    }
  }

  void checkDefinitionsAndState() {
    if (candidate_.apps != baseline_.apps) add(Code::appDefinitionsChanged);
    if (!allowsFolderDefinitionChanges_ && candidate_.folders != baseline_.folders) add(Code::folderDefinitionsChanged);
    if (candidate_.widgets != baseline_.widgets) add(Code::widgetDefinitionsChanged);
    if (candidate_.unknownItems != baseline_.unknownItems) add(Code::unknownDefinitionsChanged);
    if (automatic() && candidate_.dock != baseline_.dock) add(Code::dockChanged);
    if (candidate_.acquisition != baseline_.acquisition) add(Code::acquisitionChanged);
    if (candidate_.grid != baseline_.grid || candidate_.dockCapacity != baseline_.dockCapacity ||
        candidate_.opaqueState != baseline_.opaqueState)
      add(Code::preservedLayoutStateChanged);
  }

  void checkKeptAndRemovedPages() {
    for (const Page& page : baseline_.pages) {
      if (const Page* kept = candidatePage(page.id)) {
        if (kept->visibility != page.visibility || kept->opaqueState != page.opaqueState)
          add(LayoutIssue::preservedPageStateChanged(page.id));
        continue;
      }
      if (!automatic()) continue;
      if (page.visibility == PageVisibility::visible && page.opaqueState.empty()) continue;
      if (mode(OrganizationMode::totalEfficiency) && removablePageIDs_.contains(page.id)) continue;
      add(LayoutIssue::preservedPageRemoved(page.id));
    }
  }

  void checkUnresolvedStrips() {
    for (size_t index = 0; index < baseline_.pages.size(); ++index) {
      const Page& page = baseline_.pages[index];
      const auto found = candidatePages_.find(page.id);
      const Page* kept = found == candidatePages_.end() ? nullptr : &candidate_.pages[found->second];
      if (!kept && !automatic()) continue;

      if (page.unresolvedItems.empty()) {
        if (kept && !kept->unresolvedItems.empty()) add(LayoutIssue::unresolvedPageChanged(page.id));
        continue;
      }
      const bool unchanged = kept && kept->unresolvedItems == page.unresolvedItems &&
                             kept->placements == page.placements && (!automatic() || found->second == index);
      if (!unchanged) add(LayoutIssue::unresolvedPageChanged(page.id));
    }
    for (const Page& page : candidate_.pages) {
      if (!baselinePages_.contains(page.id) && !page.unresolvedItems.empty())
        add(LayoutIssue::unresolvedPageChanged(page.id));
    }
  }

  // An app or folder whose position came from the capture (or was derived from its
  // order) keeps that origin only while it stays exactly where it was.
  void checkDraftOrigins() {
    if (!baseline_.acquisition) return;
    std::unordered_map<Item, PagePlacement, ItemHash> firstInBaseline;
    for (const Page& page : baseline_.pages) {
      for (const Placement& placement : page.placements.get()) {
        if (isAppOrFolder(placement.item)) firstInBaseline.emplace(placement.item, PagePlacement{&page, &placement});
      }
    }
    for (const Page& page : candidate_.pages) {
      for (const Placement& placement : page.placements.get()) {
        if (!isAppOrFolder(placement.item) || placement.origin == PlacementOrigin::manualDraft) continue;
        const auto found = firstInBaseline.find(placement.item);
        const bool unchanged = found != firstInBaseline.end() && sameText(found->second.page->id, page.id) &&
                               found->second.placement->cells == placement.cells &&
                               found->second.placement->origin == placement.origin;
        if (!unchanged) add(LayoutIssue::invalidDraftOrigin(placement.item));
      }
    }
  }

  void checkNewHiddenPages() {
    for (const Page& page : candidate_.pages) {
      if (!baselinePages_.contains(page.id) && page.isHidden()) add(LayoutIssue::newHiddenPage(page.id));
    }
  }

  void checkPreservedItems() {
    const auto inBaseline = preservedPlacements(baseline_);
    const auto inCandidate = preservedPlacements(candidate_);
    const auto lookup = [](const auto& map, const Item& item) -> const PagePlacement* {
      const auto found = map.find(item);
      return found == map.end() ? nullptr : &found->second;
    };

    // Same page (or none in both) and the same placement.
    const auto pinned = [&](const Item& item) {
      const PagePlacement* before = lookup(inBaseline, item);
      const PagePlacement* after = lookup(inCandidate, item);
      const bool unchanged =
          before ? after && sameText(before->page->id, after->page->id) && *before->placement == *after->placement
                 : after == nullptr;
      if (!unchanged) add(LayoutIssue::preservedPlacementChanged(item));
    };

    for (const PreservedItem& widget : baseline_.widgets) {
      const Item item = Item::widget(widget.id);
      if (mode(OrganizationMode::totalEfficiency)) {
        checkRelocatedWidget(widget, lookup(inBaseline, item), lookup(inCandidate, item));
      } else if (automatic()) {
        pinned(item);
      } else {
        checkHandMovedWidget(item, lookup(inBaseline, item), lookup(inCandidate, item));
      }
    }

    const ItemSet candidateBank(candidate_.bank.begin(), candidate_.bank.end());
    for (const PreservedItem& unknown : baseline_.unknownItems) {
      const Item item = Item::unknown(unknown.id);
      if (!automatic()) {
        // Its page was deleted by hand and the item went to the App Bank.
        const PagePlacement* before = lookup(inBaseline, item);
        if (before && candidateBank.contains(item) && !candidatePages_.contains(before->page->id)) continue;
      }
      pinned(item);
    }
  }

  // A widget under totalEfficiency: same size and origin; a move only to a supported
  // anchor of a 4 x 6 grid, when its span is the one its reported size names.
  void checkRelocatedWidget(const PreservedItem& widget, const PagePlacement* before, const PagePlacement* after) {
    const Item item = Item::widget(widget.id);
    if (!before || !after || !sameSpanAndOrigin(*before->placement, *after->placement)) {
      add(LayoutIssue::preservedPlacementChanged(item));
      return;
    }
    const CellRect& from = before->placement->cells;
    const CellRect& to = after->placement->cells;
    const bool moved = !sameText(before->page->id, after->page->id) || from.column != to.column || from.row != to.row;
    if (!moved) return;

    const Grid anchorGrid{4, 6};
    if (baseline_.grid == anchorGrid && candidate_.grid == anchorGrid &&
        SpringBoardImporter::widgetSpanMatchesReportedSize(to.width, to.height, widget.reportedSize)) {
      if (!QualifiedWidgetAnchors::isSupportedAnchor(to.column, to.row, to.width, to.height, widget.id, after->page->id,
                                                     &baseline_))
        add(LayoutIssue::invalidWidgetAnchor(after->page->id, item));
      return;
    }
    add(LayoutIssue::preservedPlacementChanged(item));
  }

  // A widget moved by hand may go anywhere, the App Bank included, keeping its size and
  // origin; in the App Bank its placement is the one kept for it there.
  void checkHandMovedWidget(const Item& item, const PagePlacement* before, const PagePlacement* after) {
    const auto position = [&](const Layout& layout, const PagePlacement* onPage) -> const Placement* {
      if (onPage) return onPage->placement;
      const auto& banked = layout.bankedWidgetPlacements.get();
      const auto found = banked.find(item.id);
      return found == banked.end() ? nullptr : &found->second;
    };
    const Placement* from = position(baseline_, before);
    const Placement* to = position(candidate_, after);
    if (!from && !to) return;
    if (!from || !to || !sameSpanAndOrigin(*from, *to)) add(LayoutIssue::preservedPlacementChanged(item));
  }

  void checkAutomaticRules() {
    if (candidate_.bankedWidgetPlacements != baseline_.bankedWidgetPlacements) add(Code::widgetDefinitionsChanged);

    bool insufficient = false;
    for (const Page& page : baseline_.pages) {
      insufficient = insufficient || page.visibility == PageVisibility::unknown || !page.unresolvedItems.empty();
      for (const Placement& placement : page.placements.get())
        insufficient = insufficient || placement.origin == PlacementOrigin::orderBasedDraft;
    }
    if (insufficient) add(Code::acquisitionInsufficientForAutomaticLayout);

    if (!candidate_.bank.empty()) add(Code::bankNotEmpty);

    for (const Page& page : baseline_.pages) {
      if (!page.isHidden()) continue;
      const Page* kept = candidatePage(page.id);
      if (!kept || kept->placements != page.placements) add(LayoutIssue::hiddenPageContentsChanged(page.id));
    }

    if (mode(OrganizationMode::preserveMyOrganization) && pageGroupsChanged()) add(Code::pageGroupsChanged);
  }

  // Whether the candidate has other page ids than the baseline, or a page holding other
  // apps and folders. Page ids are unique in both layouts once they are structurally valid.
  bool pageGroupsChanged() const {
    if (candidatePages_.size() != baselinePages_.size()) return true;
    for (const auto& entry : baselinePages_) {
      if (!candidatePages_.contains(entry.first)) return true;
    }
    for (const Page& page : baseline_.pages) {
      if (appsAndFoldersOn(page) != appsAndFoldersOn(*candidatePage(page.id))) return true;
    }
    return false;
  }

  const Layout& candidate_;
  const Layout& baseline_;
  const LayoutOperation& operation_;
  const bool allowsFolderDefinitionChanges_;
  const TextSet removablePageIDs_;
  const TextMap<size_t> candidatePages_;
  const TextMap<size_t> baselinePages_;
  LayoutIssues issues_;
};

}  // namespace

LayoutIssues validateStructure(const Layout& layout, ValidationStage stage) {
  return StructureCheck(layout, stage).run();
}

LayoutIssues validate(const Layout& candidate, const Layout& baseline, const LayoutOperation& operation,
                      ValidationStage candidateStage, ValidationStage baselineStage, bool allowsFolderDefinitionChanges,
                      const std::set<std::string>& removablePageIDs) {
  LayoutIssues candidateIssues = validateStructure(candidate, candidateStage);
  if (!validateStructure(baseline, baselineStage).empty()) {
    candidateIssues.push_back(LayoutIssue::of(Code::invalidBaseline));
    return candidateIssues;
  }
  if (!candidateIssues.empty()) return candidateIssues;
  return validateAgainstBaseline(candidate, baseline, operation, allowsFolderDefinitionChanges, removablePageIDs);
}

LayoutIssues validateAgainstBaseline(const Layout& candidate, const Layout& baseline, const LayoutOperation& operation,
                                     bool allowsFolderDefinitionChanges,
                                     const std::set<std::string>& removablePageIDs) {
  return BaselineCheck(candidate, baseline, operation, allowsFolderDefinitionChanges, removablePageIDs).run();
}

LayoutIssues validateProposal(const Layout& candidate, const Layout& baseline, const LayoutOperation& operation,
                              ValidationStage candidateStage) {
  return validate(candidate, baseline, operation, candidateStage, ValidationStage::completeProposal, false, {});
}

}  // namespace tessaloom::editor::LayoutValidator
