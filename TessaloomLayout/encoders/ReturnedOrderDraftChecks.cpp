// What a returned-order payload can carry: every item already on the phone, pages with
// unreadable or unrecognised items left as they were, folder definitions changed only in
// ways the encoding expresses, and no installed-only app placed in a folder or the Dock.
#include <algorithm>

#include "TessaloomLayout/editor/LayoutValidator.h"
#include "TessaloomLayout/encoders/ReturnedOrderDraftEncoder.h"
#include "TessaloomLayout/encoders/ReturnedOrderEncoding.h"
#include "platform/text/UnicodeText.h"

namespace tessaloom::encoders::ReturnedOrderDraftEncoder {

using namespace model;
using detail::ErrorCase;
using detail::fail;
using editor::LayoutIssue;

namespace detail {

// Serves as the last sort key, so that items starting in the same cell come out in a fixed order.
std::string readingKey(const Item& item) { return std::string(rawValue(item.kind)) + ":" + item.id; }

// Sorts by row, then column, then key: cells (0,2), (1,0), (0,1) come out as (0,1), (0,2), (1,0).
// The keys are built once beforehand instead of in every comparison, and the pointers refer to the
// input, which is copied only after sorting.
std::vector<Placement> inReadingOrder(const std::vector<Placement>& placements) {
  std::vector<std::pair<std::string, const Placement*>> keyed;
  keyed.reserve(placements.size());
  for (const Placement& p : placements) keyed.emplace_back(readingKey(p.item), &p);
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
    if (a.second->cells.row != b.second->cells.row) return a.second->cells.row < b.second->cells.row;
    if (a.second->cells.column != b.second->cells.column) return a.second->cells.column < b.second->cells.column;
    return a.first < b.first;
  });
  std::vector<Placement> sorted;
  sorted.reserve(keyed.size());
  for (const auto& entry : keyed) sorted.push_back(*entry.second);
  return sorted;
}

bool hasUnknownPlacement(const Page& page) {
  return std::any_of(page.placements.begin(), page.placements.end(),
                     [](const Placement& p) { return p.item.kind == Item::Kind::unknown; });
}

}  // namespace detail

using detail::hasUnknownPlacement;

namespace {

bool isBlankName(const std::optional<std::string>& name) { return !name || text::isBlank(*name); }

// The order of the tests decides which error wins when there are several issues: the Bank,
// unresolved pages, unknown items, the folder page limit, then invalidDraft for whatever is left.
// A changed placement of a known item, such as a widget, therefore ends as invalidDraft.
void checkIssues(const editor::LayoutIssues& issues) {
  const auto any = [&](auto predicate) { return std::any_of(issues.begin(), issues.end(), predicate); };
  if (any([](const LayoutIssue& i) { return i.code == LayoutIssue::Code::bankNotEmpty; })) {
    fail(ErrorCase::bankNotEmpty);
  }
  if (any([](const LayoutIssue& i) { return i.code == LayoutIssue::Code::unresolvedPageChanged; })) {
    fail(ErrorCase::unresolvedPageChanged);
  }
  if (any([](const LayoutIssue& i) {
        return i.code == LayoutIssue::Code::preservedPlacementChanged && i.item && i.item->kind == Item::Kind::unknown;
      })) {
    fail(ErrorCase::unknownPageChanged);
  }
  for (const LayoutIssue& issue : issues) {
    if (issue.code == LayoutIssue::Code::folderPageLimitExceeded) {
      throw reading::ReturnedOrderDraftEncoderError::folderPageLimitExceeded(issue.folderID, issue.maximum);
    }
  }
  if (!issues.empty()) fail(ErrorCase::invalidDraft);
}

const Page* findPage(const Layout& layout, const std::string& id) {
  for (const Page& page : layout.pages) {
    if (page.id == id) return &page;
  }
  return nullptr;
}

}  // namespace

// Checks the draft by itself first, then against the read layout, then page by page, folder by
// folder and in the Dock. The Bank must already be empty, which is why encode passes working
// copies whose Bank handling is done.
void validateDraft(const Layout& draft, const Layout& read, const SourceState& source, bool allowsPreservedPageEdits) {
  // Structure.
  if (!draft.bank.empty()) fail(ErrorCase::bankNotEmpty);
  const editor::LayoutIssues structural =
      editor::LayoutValidator::validateStructure(draft, editor::ValidationStage::completeProposal);
  if (std::any_of(structural.begin(), structural.end(),
                  [](const LayoutIssue& i) { return i.code == LayoutIssue::Code::bankNotEmpty; })) {
    fail(ErrorCase::bankNotEmpty);
  }
  if (!structural.empty()) fail(ErrorCase::invalidDraft);

  // Preservation against the Read.
  editor::LayoutIssues issues = editor::LayoutValidator::validate(draft, read, editor::LayoutOperation::manual(),
                                                                  editor::ValidationStage::completeProposal,
                                                                  editor::ValidationStage::editing, true, {});
  // Drops the issues this option tolerates, so that checkIssues sees the remaining ones only.
  if (allowsPreservedPageEdits) {
    const bool sameUnknownItems = draft.unknownItems == read.unknownItems;
    std::erase_if(issues, [&](const LayoutIssue& issue) {
      if (issue.code == LayoutIssue::Code::preservedPlacementChanged) {
        // An unknown item may change its place as long as the unknown definitions are the same;
        // issues about other items are kept.
        return sameUnknownItems && issue.item && issue.item->kind == Item::Kind::unknown;
      }
      if (issue.code == LayoutIssue::Code::unresolvedPageChanged) {
        const Page* before = findPage(read, issue.page);
        const Page* after = findPage(draft, issue.page);
        // Here the page's placements may differ, but its unresolved items and opaque state must be
        // those that were read.
        return before && after && before->unresolvedItems == after->unresolvedItems &&
               before->opaqueState == after->opaqueState;
      }
      return false;
    });
  }
  checkIssues(issues);

  // Pages.
  std::unordered_map<std::string, const Page*> readPages;
  for (const Page& page : read.pages) readPages.emplace(page.id, &page);
  for (const Page& page : draft.pages) {
    const auto found = readPages.find(page.id);
    if (found == readPages.end()) {
      // A page the read layout does not have cannot hold unresolved or unknown items, since no
      // captured page vouches for them.
      if (!page.unresolvedItems.empty() || hasUnknownPlacement(page)) fail(ErrorCase::unknownPageChanged);
      continue;
    }
    if (allowsPreservedPageEdits) continue;
    const Page& captured = *found->second;
    const bool hasUnresolved = !captured.unresolvedItems.empty();
    // A page made up of recognised items may be changed freely; the comparison below is for the
    // others.
    if (!hasUnresolved && !hasUnknownPlacement(captured)) continue;
    if (!pageUnchanged(captured, page)) {
      fail(hasUnresolved ? ErrorCase::unresolvedPageChanged : ErrorCase::unknownPageChanged);
    }
  }

  // Folders.
  std::unordered_map<std::string, const Folder*> readFolders;
  for (const Folder& folder : read.folders) readFolders.emplace(folder.id, &folder);
  IDSet readApps;
  for (const App& app : read.apps) readApps.insert(app.id);
  for (const Folder& folder : draft.folders) {
    for (const auto& folderPage : folder.pages) {
      for (const auto& slot : folderPage) {
        if (!slot) continue;
        // A folder member must be an app that the read layout defines, and not one known from the
        // inventory alone, which gets its own error.
        if (!readApps.contains(*slot)) fail(ErrorCase::invalidDraft);
        if (source.inventoryIDs.contains(*slot)) fail(ErrorCase::inventoryRequiresValidation);
      }
    }
    const auto captured = readFolders.find(folder.id);
    if (captured == readFolders.end()) {
      // A folder created in the draft has no captured state to carry over and needs a visible
      // name.
      if (!folder.opaqueState.empty()) fail(ErrorCase::newFolderOpaqueState);
      if (isBlankName(folder.displayName)) fail(ErrorCase::unsupportedDefinition);
      continue;
    }
    const Folder& before = *captured->second;
    if (!detail::sameCanonical(folder.opaqueState, before.opaqueState)) {
      fail(ErrorCase::unsupportedDefinition);
    }
    // A folder that was already nameless on the phone may stay so; what is refused is changing a
    // name to a blank one.
    if (folder.displayName != before.displayName && isBlankName(folder.displayName)) {
      fail(ErrorCase::unsupportedDefinition);
    }
  }

  // Dock.
  for (const Item& item : draft.dock) {
    if (isInventoryApp(item, source)) fail(ErrorCase::inventoryRequiresValidation);
  }
}

// Keys the cells by item, which makes the comparison independent of list order. An item that
// occurs twice gives no map.
std::optional<std::unordered_map<Item, CellRect>> placementsByItem(const std::vector<Placement>& placements) {
  std::unordered_map<Item, CellRect> key;
  for (const Placement& p : placements) {
    if (!key.emplace(p.item, p.cells).second) return std::nullopt;
  }
  return key;
}

// Compares what the pages hold and where. A different custom name, placement origin or order of
// the placement list does not make a page changed.
bool pageUnchanged(const Page& a, const Page& b) {
  if (a.visibility != b.visibility || a.unresolvedItems != b.unresolvedItems || !(a.opaqueState == b.opaqueState)) {
    return false;
  }
  // Shared storage means identical placements, so both maps can be skipped.
  if (a.placements.sharesStorageWith(b.placements)) return true;
  return placementsByItem(a.placements) == placementsByItem(b.placements);
}

// Returns the page's id if it hosts a changed folder, is new, has other content or stands at
// another position. With baseline P, Q and draft N, P, Q all three are reported: N is new, P moves
// from 0 to 1 and Q from 1 to 2.
std::optional<std::string> changedPageID(size_t position, const Page& page, const IDSet& changedFolderIDs,
                                         const std::unordered_map<std::string, const Page*>& baselinePagesByID,
                                         const std::unordered_map<std::string, size_t>& baselinePositionsByID) {
  const bool hostsChangedFolder = std::any_of(page.placements.begin(), page.placements.end(), [&](const Placement& p) {
    return p.item.kind == Item::Kind::folder && changedFolderIDs.contains(p.item.id);
  });
  const auto baseline = baselinePagesByID.find(page.id);
  const auto baselinePosition = baselinePositionsByID.find(page.id);
  if (hostsChangedFolder || baseline == baselinePagesByID.end() || !pageUnchanged(*baseline->second, page) ||
      baselinePosition == baselinePositionsByID.end() || baselinePosition->second != position) {
    return page.id;
  }
  return std::nullopt;
}

std::vector<std::string> changedPageIDs(const Layout& baseline, const Layout& draft) {
  std::unordered_map<std::string, const Page*> pagesByID;
  std::unordered_map<std::string, size_t> positionsByID;
  for (size_t i = 0; i < baseline.pages.size(); ++i) {
    // These pointers lead into the baseline's pages, which must outlive the maps.
    pagesByID.emplace(baseline.pages[i].id, &baseline.pages[i]);
    positionsByID.emplace(baseline.pages[i].id, i);
  }
  std::unordered_map<std::string, const Folder*> draftFolders;
  for (const Folder& folder : draft.folders) draftFolders.emplace(folder.id, &folder);
  IDSet changedFolders;
  for (const Folder& folder : baseline.folders) {
    const auto other = draftFolders.find(folder.id);
    // A folder that is gone from the draft is not counted here; a page that lost its placement is
    // found through pageUnchanged.
    if (other == draftFolders.end()) continue;
    const Folder& d = *other->second;
    if (d.displayName != folder.displayName || d.pages != folder.pages || !(d.opaqueState == folder.opaqueState)) {
      changedFolders.insert(folder.id);
    }
  }
  std::vector<std::string> changed;
  for (size_t i = 0; i < draft.pages.size(); ++i) {
    if (auto id = changedPageID(i, draft.pages[i], changedFolders, pagesByID, positionsByID)) {
      changed.push_back(std::move(*id));
    }
  }
  return changed;
}

}  // namespace tessaloom::encoders::ReturnedOrderDraftEncoder
