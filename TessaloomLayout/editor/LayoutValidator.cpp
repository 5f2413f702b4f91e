#include "TessaloomLayout/editor/LayoutValidator.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <type_traits>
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

// --- Structural validation of an edit ----------------------------------------------------

// Whether a candidate derived from a structurally valid baseline has no structural issue,
// judged from what differs between the two. Parts whose storage (or value) is the
// baseline's cannot hold an issue, so only the changed parts are looked at:
// - in the baseline every defined item occurs exactly once and nothing undefined occurs,
//   so the candidate's occurrence count of an item is 1 or 0 (as defined or not in the
//   baseline) plus what the changed containers add and take away; the candidate is clean
//   exactly when that change is +1 for a newly defined item, -1 for an item no longer
//   defined, and 0 for every other item;
// - identifiers are checked for the collections that changed, geometry and overlaps for
//   the pages whose placements changed, the Dock's kinds when it changed, and every
//   banked widget placement when they or the App Bank changed.
// A false answer only means "not known to be clean": the caller then runs the full
// validation for the exact list of issues.
class ChangeCheck {
 public:
  ChangeCheck(const Layout& candidate, const Layout& baseline, ValidationStage stage)
      : candidate_(candidate), baseline_(baseline), stage_(stage) {}

  bool clean() {
    if (!(candidate_.grid == baseline_.grid)) return false;
    if (candidate_.dockCapacity < 0 || candidate_.dockCapacity < static_cast<int64_t>(candidate_.dock.size()))
      return false;
    if (stage_ == ValidationStage::completeProposal && !candidate_.bank.empty()) return false;

    appsChanged_ = !(candidate_.apps == baseline_.apps);
    foldersChanged_ = !(candidate_.folders == baseline_.folders);
    widgetsChanged_ = !(candidate_.widgets == baseline_.widgets);
    unknownsChanged_ = !(candidate_.unknownItems == baseline_.unknownItems);
    if ((appsChanged_ && !identifiersClean(candidate_.apps.get())) ||
        (foldersChanged_ && !identifiersClean(candidate_.folders.get())) ||
        (widgetsChanged_ && !identifiersClean(candidate_.widgets.get())) ||
        (unknownsChanged_ && !identifiersClean(candidate_.unknownItems.get())) || !pageIdentifiersClean())
      return false;

    if (!pagesClean()) return false;
    if (foldersChanged_) {
      alignChanged(candidate_.folders.get(), baseline_.folders.get(), [&](const Folder& folder, int64_t n) {
        for (const auto& slots : folder.pages)
          for (const auto& slot : slots)
            if (slot) note(Item::app(*slot), n);
        return true;
      });
    }
    const bool dockChanged = !(candidate_.dock == baseline_.dock);
    if (dockChanged) {
      for (const Item& item : baseline_.dock) note(item, -1);
      for (const Item& item : candidate_.dock) {
        if (!isAppOrFolder(item)) return false;
        note(item, 1);
      }
    }
    const bool bankChanged = !(candidate_.bank == baseline_.bank);
    if (bankChanged) {
      for (const Item& item : baseline_.bank) note(item, -1);
      for (const Item& item : candidate_.bank) note(item, 1);
    }
    if ((bankChanged || !(candidate_.bankedWidgetPlacements == baseline_.bankedWidgetPlacements)) &&
        !bankedWidgetsClean())
      return false;
    return occurrencesClean();
  }

 private:
  template <class Collection>
  static bool identifiersClean(const Collection& collection) {
    TextSet seen;
    for (const auto& element : collection) {
      if (text::isBlank(element.id) || !seen.insert(element.id).second) return false;
    }
    return true;
  }

  bool pageIdentifiersClean() {
    if (candidate_.pages.sharesStorageWith(baseline_.pages)) return true;
    const auto& pages = candidate_.pages.get();
    const auto& before = baseline_.pages.get();
    bool sameIDs = pages.size() == before.size();
    for (size_t i = 0; sameIDs && i < pages.size(); ++i) sameIDs = pages[i].id == before[i].id;
    if (sameIDs) return true;
    // Changed pages that each take the id of a different changed baseline page keep ids
    // the baseline had, which were clean.
    const PagePairing& pairing = pagePairing();
    bool idsMoved = true;
    for (size_t i = 0; idsMoved && i < pairing.added; ++i) idsMoved = pairing.partners[i].has_value();
    // The pages at the common ends are equal to the baseline's; their ids must be the
    // same bytes too.
    const size_t back = pages.size() - pairing.front - pairing.added;
    for (size_t i = 0; idsMoved && i < pairing.front; ++i) idsMoved = pages[i].id == before[i].id;
    for (size_t k = 1; idsMoved && k <= back; ++k)
      idsMoved = pages[pages.size() - k].id == before[before.size() - k].id;
    return idsMoved || identifiersClean(pages);
  }

  void note(const Item& item, int64_t n) { delta_[item] += n; }

  // Matches the two lists from the front and from the back while their elements are
  // equal; the elements in between count as taken away (baseline) and added
  // (candidate), each through `visit` (element, -1 or +1), which answers whether it is
  // clean.
  template <class T, class List, class Visit>
  static bool alignChangedIn(const List& candidate, const List& baseline, Visit&& visit) {
    const size_t n = candidate.size();
    const size_t m = baseline.size();
    const auto [front, back] = commonEnds<T>(candidate, baseline);
    for (size_t i = front; i < m - back; ++i) {
      const T& element = baseline[i];
      if (!visit(element, -1)) return false;
    }
    for (size_t i = front; i < n - back; ++i) {
      const T& element = candidate[i];
      if (!visit(element, 1)) return false;
    }
    return true;
  }
  template <class List, class Visit>
  static bool alignChanged(const List& candidate, const List& baseline, Visit&& visit) {
    using T = std::remove_cvref_t<decltype(candidate[0])>;
    return alignChangedIn<T>(candidate, baseline, std::forward<Visit>(visit));
  }

  // How many elements the two lists share at the front and then at the back.
  template <class T, class List>
  static std::pair<size_t, size_t> commonEnds(const List& candidate, const List& baseline) {
    const size_t n = candidate.size();
    const size_t m = baseline.size();
    // Elements shared one by one are the same object.
    auto same = [](const T& a, const T& b) { return &a == &b || a == b; };
    size_t front = 0;
    while (front < n && front < m && same(candidate[front], baseline[front])) ++front;
    size_t back = 0;
    while (back < n - front && back < m - front && same(candidate[n - 1 - back], baseline[m - 1 - back])) ++back;
    return {front, back};
  }

  // The pages between the common ends, each changed candidate page with the changed
  // baseline page of its id (each at most once), if there is one.
  struct PagePairing {
    size_t front;
    size_t added;
    size_t removed;
    std::vector<std::optional<size_t>> partners;  // by changed candidate page
  };

  const PagePairing& pagePairing() {
    if (pairing_) return *pairing_;
    const auto& pages = candidate_.pages.get();
    const auto& before = baseline_.pages.get();
    const auto [front, back] = commonEnds<Page>(pages, before);
    PagePairing& pairing = pairing_.emplace();
    pairing.front = front;
    pairing.added = pages.size() - front - back;
    pairing.removed = before.size() - front - back;
    pairing.partners.resize(pairing.added);
    std::vector<bool> taken(pairing.removed, false);
    for (size_t i = 0; i < pairing.added; ++i) {
      const std::string& id = pages[front + i].id;
      for (size_t j = 0; j < pairing.removed; ++j) {
        if (taken[j] || before[front + j].id != id) continue;
        taken[j] = true;
        pairing.partners[i] = j;
        break;
      }
    }
    return pairing;
  }

  // A page's items and cells: all that its occurrences and geometry depend on.
  static bool sameContents(const Page& a, const Page& b) {
    return a.placements == b.placements && a.unresolvedItems == b.unresolvedItems;
  }

  bool pagesClean() {
    if (candidate_.pages.sharesStorageWith(baseline_.pages)) return true;
    const auto& pages = candidate_.pages.get();
    const auto& before = baseline_.pages.get();
    const PagePairing& pairing = pagePairing();

    // A changed page with the contents of its baseline partner (moved, as in the page
    // orders a search tries, or rebuilt the same) takes away and adds the same items, and
    // its cells were clean in the baseline on the same grid: the pair is passed over.
    std::vector<bool> passedBefore(pairing.removed, false);
    std::vector<bool> passedAfter(pairing.added, false);
    for (size_t i = 0; i < pairing.added; ++i) {
      const std::optional<size_t> partner = pairing.partners[i];
      if (partner && sameContents(pages[pairing.front + i], before[pairing.front + *partner]))
        passedBefore[*partner] = passedAfter[i] = true;
    }

    auto visit = [&](const Page& page, int64_t n) {
      for (const Item& item : page.unresolvedItems) {
        if (n > 0 && isAppOrFolder(item)) return false;
        note(item, n);
      }
      for (const Placement& placement : page.placements) note(placement.item, n);
      return n < 0 || placementsClean(page.placements.get());
    };
    for (size_t j = 0; j < pairing.removed; ++j)
      if (!passedBefore[j] && !visit(before[pairing.front + j], -1)) return false;
    for (size_t i = 0; i < pairing.added; ++i)
      if (!passedAfter[i] && !visit(pages[pairing.front + i], 1)) return false;
    return true;
  }

  bool placementsClean(const std::vector<Placement>& placements) const {
    for (size_t i = 0; i < placements.size(); ++i) {
      const Placement& placement = placements[i];
      if (!placement.cells.fitsInGrid(candidate_.grid)) return false;
      if (isAppOrFolder(placement.item) && (placement.cells.width != 1 || placement.cells.height != 1)) return false;
      for (size_t j = 0; j < i; ++j)
        if (placements[j].cells.overlaps(placement.cells)) return false;
    }
    return true;
  }

  bool bankedWidgetsClean() const {
    const auto& bank = candidate_.bank.get();
    for (const auto& [key, placement] : candidate_.bankedWidgetPlacements.get()) {
      const Item widget = Item::widget(key);
      if (std::find(bank.begin(), bank.end(), widget) == bank.end() || !(placement.item == widget) ||
          !placement.cells.fitsInGrid(candidate_.grid))
        return false;
    }
    return true;
  }

  // The change of every item's count must be its change of definition.
  bool occurrencesClean() {
    ItemSet definedBefore;
    ItemSet definedAfter;
    auto collect = [&](bool changed, const auto& before, const auto& after, Item (*make)(std::string)) {
      if (!changed) return;
      for (const auto& element : before) definedBefore.insert(make(element.id));
      for (const auto& element : after) definedAfter.insert(make(element.id));
    };
    collect(appsChanged_, baseline_.apps.get(), candidate_.apps.get(), &Item::app);
    collect(foldersChanged_, baseline_.folders.get(), candidate_.folders.get(), &Item::folder);
    collect(widgetsChanged_, baseline_.widgets.get(), candidate_.widgets.get(), &Item::widget);
    collect(unknownsChanged_, baseline_.unknownItems.get(), candidate_.unknownItems.get(), &Item::unknown);
    for (const Item& item : definedBefore)
      if (!definedAfter.contains(item)) delta_.try_emplace(item, 0);
    for (const Item& item : definedAfter)
      if (!definedBefore.contains(item)) delta_.try_emplace(item, 0);

    for (const auto& [item, change] : delta_) {
      const int64_t expected = kindChanged(item.kind) ? static_cast<int64_t>(definedAfter.contains(item)) -
                                                            static_cast<int64_t>(definedBefore.contains(item))
                                                      : 0;
      if (change != expected) return false;
    }
    return true;
  }

  bool kindChanged(Item::Kind kind) const {
    switch (kind) {
      case Item::Kind::app: return appsChanged_;
      case Item::Kind::folder: return foldersChanged_;
      case Item::Kind::widget: return widgetsChanged_;
      case Item::Kind::unknown: return unknownsChanged_;
    }
    return true;
  }

  const Layout& candidate_;
  const Layout& baseline_;
  ValidationStage stage_;
  bool appsChanged_ = false;
  bool foldersChanged_ = false;
  bool widgetsChanged_ = false;
  bool unknownsChanged_ = false;
  std::unordered_map<Item, int64_t, ItemHash> delta_;
  std::optional<PagePairing> pairing_;
};

// --- Baseline validation -----------------------------------------------------------------

// Pages by id, to their index in the layout's page list (the first page of an id). A
// layout has few pages, so the ids' hashes are kept in page order and searched through.
class PageIndex {
 public:
  explicit PageIndex(const Layout& layout) : pages_(layout.pages.get()) {
    hashes_.reserve(pages_.size());
    for (const Page& page : pages_) hashes_.push_back(text::canonicalHash(page.id));
  }

  std::optional<size_t> find(std::string_view id) const {
    const size_t hash = text::canonicalHash(id);
    for (size_t i = 0; i < hashes_.size(); ++i)
      if (hashes_[i] == hash && text::canonicallyEqual(pages_[i].id, id)) return i;
    return std::nullopt;
  }
  bool contains(std::string_view id) const { return find(id).has_value(); }
  // Whether page `i` is the first page of its id.
  bool isFirstOfItsID(size_t i) const { return find(pages_[i].id) == i; }
  // How many different ids the pages have.
  size_t idCount() const {
    size_t count = 0;
    for (size_t i = 0; i < pages_.size(); ++i) count += isFirstOfItsID(i) ? 1 : 0;
    return count;
  }

 private:
  const std::vector<Page>& pages_;
  std::vector<size_t> hashes_;
};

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
        removablePageIDs_(removablePageIDs),
        candidatePages_(candidate),
        baselinePages_(baseline) {}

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
    const std::optional<size_t> found = candidatePages_.find(id);
    return found ? &candidate_.pages[*found] : nullptr;
  }

  void add(LayoutIssue issue) { issues_.push_back(std::move(issue)); }
  void add(Code code) { issues_.push_back(LayoutIssue::of(code)); }

  void checkFolderPageLimit() {
    // Unchanged folders keep the page counts they had; and the limit is at least 1, so
    // only a folder of several pages can exceed it (the phone's metrics are read then).
    if (candidate_.folders.sharesStorageWith(baseline_.folders)) return;
    const auto& folders = candidate_.folders.get();
    if (std::none_of(folders.begin(), folders.end(), [](const Folder& folder) { return folder.pages.size() > 1; }))
      return;
    const int64_t limit = FolderAppIntake::pageLimit(FolderAppIntake::readFolderPageLimit(baseline_));
    std::optional<TextMap<size_t>> baselinePageCounts;
    for (const Folder& folder : folders) {
      const size_t pages = folder.pages.size();
      if (static_cast<int64_t>(pages) <= limit) continue;
      if (!baselinePageCounts) {
        baselinePageCounts.emplace();
        for (const Folder& before : baseline_.folders) baselinePageCounts->emplace(before.id, before.pages.size());
      }
      // A folder may keep as many pages as it had in the baseline.
      const auto found = baselinePageCounts->find(folder.id);
      if (found != baselinePageCounts->end() && found->second >= pages) continue;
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
      if (mode(OrganizationMode::totalEfficiency) && removable(page.id)) continue;
      add(LayoutIssue::preservedPageRemoved(page.id));
    }
  }

  void checkUnresolvedStrips() {
    for (size_t index = 0; index < baseline_.pages.size(); ++index) {
      const Page& page = baseline_.pages[index];
      const std::optional<size_t> found = candidatePages_.find(page.id);
      const Page* kept = found ? &candidate_.pages[*found] : nullptr;
      if (!kept && !automatic()) continue;

      if (page.unresolvedItems.empty()) {
        if (kept && !kept->unresolvedItems.empty()) add(LayoutIssue::unresolvedPageChanged(page.id));
        continue;
      }
      const bool unchanged = kept && kept->unresolvedItems == page.unresolvedItems &&
                             kept->placements == page.placements && (!automatic() || *found == index);
      if (!unchanged) add(LayoutIssue::unresolvedPageChanged(page.id));
    }
    for (const Page& page : candidate_.pages) {
      if (!baselinePages_.contains(page.id) && !page.unresolvedItems.empty())
        add(LayoutIssue::unresolvedPageChanged(page.id));
    }
  }

  // An app or folder whose position came from the capture (or was derived from its
  // order) keeps that origin only while it stays exactly where it was.
  //
  // Each item stands exactly once in the (valid) baseline, so the first baseline page
  // holding it is the only one: the placement is unchanged exactly when the baseline page
  // with the candidate page's id holds the item at the same cells with the same origin.
  // A page whose placements are the baseline page's own is unchanged as a whole.
  void checkDraftOrigins() {
    if (!baseline_.acquisition) return;
    for (const Page& page : candidate_.pages) {
      const std::optional<size_t> found = baselinePages_.find(page.id);
      const Page* before = found ? &baseline_.pages[*found] : nullptr;
      if (before && before->placements.sharesStorageWith(page.placements)) continue;
      for (const Placement& placement : page.placements.get()) {
        if (!isAppOrFolder(placement.item) || placement.origin == PlacementOrigin::manualDraft) continue;
        const Placement* first = nullptr;
        if (before) {
          for (const Placement& earlier : before->placements.get()) {
            if (earlier.item == placement.item) {
              first = &earlier;
              break;
            }
          }
        }
        const bool unchanged = first && first->cells == placement.cells && first->origin == placement.origin;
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

    std::optional<ItemSet> candidateBank;
    for (const PreservedItem& unknown : baseline_.unknownItems) {
      if (!candidateBank) candidateBank.emplace(candidate_.bank.begin(), candidate_.bank.end());
      const Item item = Item::unknown(unknown.id);
      if (!automatic()) {
        // Its page was deleted by hand and the item went to the App Bank.
        const PagePlacement* before = lookup(inBaseline, item);
        if (before && candidateBank->contains(item) && !candidatePages_.contains(before->page->id)) continue;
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
    if (candidatePages_.idCount() != baselinePages_.idCount()) return true;
    for (size_t i = 0; i < baseline_.pages.size(); ++i) {
      if (baselinePages_.isFirstOfItsID(i) && !candidatePages_.contains(baseline_.pages[i].id)) return true;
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
  // Compared as text; the set of them is made when a removed page first asks.
  bool removable(const std::string& id) {
    if (!removableIDs_) removableIDs_.emplace(removablePageIDs_.begin(), removablePageIDs_.end());
    return removableIDs_->contains(id);
  }

  const std::set<std::string>& removablePageIDs_;
  std::optional<TextSet> removableIDs_;
  const PageIndex candidatePages_;
  const PageIndex baselinePages_;
  LayoutIssues issues_;
};

}  // namespace

LayoutIssues validateStructure(const Layout& layout, ValidationStage stage) {
  return StructureCheck(layout, stage).run();
}

LayoutIssues validateStructureOfChange(const Layout& candidate, ValidationStage stage, const Layout& validBaseline) {
  if (ChangeCheck(candidate, validBaseline, stage).clean()) return {};
  return validateStructure(candidate, stage);
}

LayoutIssues validateEdit(const Layout& candidate, const Layout& validBaseline, bool allowsFolderDefinitionChanges) {
  LayoutIssues issues = validateStructureOfChange(candidate, ValidationStage::editing, validBaseline);
  if (!issues.empty()) return issues;
  return validateAgainstBaseline(candidate, validBaseline, LayoutOperation::manual(), allowsFolderDefinitionChanges,
                                 {});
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
