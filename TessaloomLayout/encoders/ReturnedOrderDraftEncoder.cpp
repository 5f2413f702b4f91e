// The returned-order encoder: sequences the source check, the Bank handling, the draft
// check, the raw records, the Dock and page lists, the payload, the re-import check, the
// classification and the final gates.
#include "TessaloomLayout/encoders/ReturnedOrderDraftEncoder.h"

#include <algorithm>

#include "TessaloomLayout/encoders/ReturnedOrderEncoding.h"
#include "TessaloomLayout/projections/FolderRemovalGeneralProjection.h"
#include "platform/plist/PlistCodec.h"
#include "platform/text/Utf16.h"

namespace tessaloom::encoders::ReturnedOrderDraftEncoder {

using namespace model;
using detail::ErrorCase;
using detail::fail;
using reading::ReturnedOrderDraftOperation;
using reading::ReturnedOrderDraftOperationSet;
namespace Operations = reading::ReturnedOrderDraftOperations;
namespace FolderRemoval = projections::FolderRemovalGeneralProjection;

namespace {

using Rule = void (*)(const Layout&, const Layout&, const Layout&, const SourceState&);

// The first bank exemption rule whose option is set.
std::optional<Rule> selectedRule(const EncodeOptions& o) {
  // The order of this table is the precedence when several options are set. One rule runs, while
  // the gates at the end of encode look at each option on its own.
  const std::pair<bool, Rule> rules[] = {
      {o.appliesPageTopologyBankRule, pageTopologyBankRule},
      {o.appliesPageOrderBankRule, pageOrderBankRule},
      {o.appliesFolderNameBankRule, folderNameBankRule},
      {o.appliesFolderMembershipBankRule, folderMembershipBankRule},
      {o.appliesFolderRemovalBankRule, folderRemovalBankRule},
      {o.appliesDockOrderBankRule, dockOrderBankRule},
      {o.appliesDockExchangeBankRule, dockExchangeBankRule},
      {o.appliesDockTransferBankRule, dockTransferBankRule},
  };
  for (const auto& [set, rule] : rules) {
    if (set) return rule;
  }
  return std::nullopt;
}

// Used after a rule has accepted the draft: the Bank is emptied and the inventory apps leave the
// app definitions, so that the draft check sees only what was on the phone.
Layout withoutBankAndInventory(const Layout& layout, const SourceState& source) {
  Layout copy = layout;
  copy.bank = std::vector<Item>{};
  const auto& inventory = source.provenance.inventoryAppIDs.get();
  const IDSet ids(inventory.begin(), inventory.end());
  // Looks before it edits, so that a layout without such apps never calls edit().
  if (std::any_of(copy.apps.begin(), copy.apps.end(), [&](const App& app) { return ids.contains(app.id); })) {
    std::erase_if(copy.apps.edit(), [&](const App& app) { return ids.contains(app.id); });
  }
  return copy;
}

bool hostsChangedFolder(const Page& page, const IDSet& changedFolders) {
  return std::any_of(page.placements.begin(), page.placements.end(), [&](const Placement& p) {
    return p.item.kind == Item::Kind::folder && changedFolders.contains(p.item.id);
  });
}

// Only a boolean false counts; true and values of other types do not.
bool isPlaceholder(const plist::Value& value) {
  const bool* flag = value.asBoolean();
  return flag && !*flag;
}

// Reports with the same error as the bank rules, because it finishes the check they began.
void gate(bool condition) {
  if (!condition) fail(ErrorCase::bankNotEmpty);
}

}  // namespace

// Runs its steps in a fixed order and throws at the first that fails, so a proposal is returned
// only when all have passed. The working copies serve the draft check; the records, the lists and
// the classification use the layouts as given.
ReturnedOrderDraftProposal encode(const DeviceLayoutState& deviceState, const Layout& read, const Layout& draft,
                                  const Layout& baseline, const EncodeOptions& options) {
  // 1. Source state.
  const SourceState source = makeSourceState(deviceState, read, options.comparesSourcePlacementSizesOnly);

  // 2. Bank handling: the working copies of the draft check and the result check.
  Layout readCopy = read;
  Layout draftCopy = draft;
  // Removing the Bank's apps takes precedence over the rules, so no rule runs when this option is
  // set. The ids come from the draft's Bank and are taken out of both copies alike.
  if (options.removesBankApps) {
    IDSet bankApps;
    for (const Item& item : draft.bank) {
      if (item.kind == Item::Kind::app) bankApps.insert(item.id);
    }
    readCopy = removingApps(read, bankApps);
    draftCopy = removingApps(draft, bankApps);
  } else if (const auto rule = selectedRule(options)) {
    (*rule)(read, baseline, draft, source);
    // The rule must run before this, because it requires the Bank to equal the inventory and the
    // copies no longer have a Bank.
    readCopy = withoutBankAndInventory(read, source);
    draftCopy = withoutBankAndInventory(draft, source);
  } else if (!draft.bank.empty()) {
    fail(ErrorCase::bankNotEmpty);
  }

  // 3. Draft check.
  validateDraft(draftCopy, readCopy, source, options.allowsPreservedPageEdits);

  // 4. Raw records, from the layouts as given.
  const RecordMap appRecords = rawAppRecords(read, source.inventoryIDs);
  // Folder records come before the Dock and the pages, as both draw on them. The second part of
  // the result is the set of changed folder ids, which decides below whether raw lists can be
  // reused.
  const auto folderResult = rawFolderRecords(read, draft, appRecords, source.inventoryIDs);
  const RecordMap& folderRecords = folderResult.first;
  const IDSet& changedFolders = folderResult.second;
  const RecordMap widgetRecords = rawPreservedRecords(read.widgets);
  const RecordMap unknownRecords = rawPreservedRecords(read.unknownItems);

  // 5 and 6. The Dock.
  EncodedEntries dockEntries;
  // The entries are built even if the raw Dock is reused, because the re-import check needs them.
  dockEntries.reserve(draft.dock.size());
  for (const Item& item : draft.dock) dockEntries.push_back(dockEntry(item, appRecords, folderRecords, source));
  const bool dockFolderChanged = std::any_of(draft.dock.begin(), draft.dock.end(), [&](const Item& item) {
    return item.kind == Item::Kind::folder && changedFolders.contains(item.id);
  });
  plist::Array dockList;
  // An untouched Dock goes out exactly as read. Otherwise the entries come first and the false
  // values follow: raw a, false, b with a draft of b, a gives b, a, false.
  if (!dockFolderChanged && draft.dock == read.dock) {
    dockList = source.rawDock;
  } else {
    for (const EncodedEntry& entry : dockEntries) dockList.push_back(entry.raw);
    for (const plist::Value& raw : source.rawDock) {
      if (isPlaceholder(raw)) dockList.push_back(raw);
    }
  }

  // 7. The read pages by id.
  std::unordered_map<std::string, const Page*> readPages;
  std::unordered_map<std::string, size_t> readPositions;
  for (size_t i = 0; i < read.pages.size(); ++i) {
    readPages.emplace(read.pages[i].id, &read.pages[i]);
    readPositions.emplace(read.pages[i].id, i);
  }

  // 8. The page lists.
  std::vector<EncodedEntries> pageLists;
  pageLists.reserve(draft.pages.size());
  std::vector<std::string> changedPages;
  for (size_t i = 0; i < draft.pages.size(); ++i) {
    const Page& page = draft.pages[i];
    const auto readPage = readPages.find(page.id);
    const Page* r = readPage == readPages.end() ? nullptr : readPage->second;
    const auto rawList = source.rawPagesByID.find(page.id);
    const plist::Array* l = rawList == source.rawPagesByID.end() ? nullptr : &rawList->second;
    // A page new to the draft has no read page and so counts as changed.
    const bool unchanged = r && pageUnchanged(*r, page);
    const bool preservedItems = !page.unresolvedItems.empty() || detail::hasUnknownPlacement(page);

    bool hostsChanged = false;
    if (hostsChangedFolder(page, changedFolders)) {
      // With this option the page is built from its raw list, so a missing list means the source
      // no longer fits. The early continue skips the code at the end of the loop, hence the id is
      // recorded here.
      if (options.allowsPreservedPageEdits) {
        if (!l) fail(ErrorCase::staleSource);
        pageLists.push_back(
            folderIntakePageEntries(*l, page.id, page, read, draft, folderRecords, changedFolders, source));
        changedPages.push_back(page.id);
        continue;
      }
      hostsChanged = true;
    }
    // Without this shortcut an unchanged page with unknown items would be refused further down,
    // where such pages are not rebuilt.
    if (options.allowsPreservedPageEdits && unchanged && preservedItems && l) {
      pageLists.push_back(pageEntries(*l, source.provenance, page.id));
      continue;
    }
    if (r && (!r->unresolvedItems.empty() || detail::hasUnknownPlacement(*r)) && !unchanged) {
      fail(!r->unresolvedItems.empty() ? ErrorCase::unresolvedPageChanged : ErrorCase::unknownPageChanged);
    }
    if (!page.unresolvedItems.empty() && (!unchanged || !l)) fail(ErrorCase::unresolvedPageChanged);
    const bool holdsInventoryApp = std::any_of(page.placements.begin(), page.placements.end(),
                                               [&](const Placement& p) { return isInventoryApp(p.item, source); });
    // The raw list is reused only if nothing on the page calls for new records. A changed folder,
    // a changed layout, an inventory app or a missing raw list sends the page to the rebuild.
    if (!hostsChanged && unchanged && !holdsInventoryApp && !detail::hasUnknownPlacement(page) && l) {
      pageLists.push_back(pageEntries(*l, source.provenance, page.id));
    } else {
      if (r && !r->unresolvedItems.empty()) fail(ErrorCase::unresolvedPageChanged);
      if (r && detail::hasUnknownPlacement(*r)) fail(ErrorCase::unknownPageChanged);
      if (preservedItems) fail(ErrorCase::unknownPageChanged);
      EncodedEntries entries;
      // The payload gives a page as a flat list, so the reading order of the cells becomes the
      // order of the entries.
      for (const Placement& p : detail::inReadingOrder(page.placements)) {
        entries.push_back(pageEntry(p.item, appRecords, folderRecords, widgetRecords, unknownRecords));
      }
      if (l) {
        for (const plist::Value& raw : *l) {
          // The false values of the raw page are kept, but they move behind the rebuilt entries
          // and have no item attached.
          if (isPlaceholder(raw)) entries.push_back({raw, std::nullopt});
        }
      }
      pageLists.push_back(std::move(entries));
    }
    // The lookup cannot throw: a read page that was found was entered in both maps together.
    const bool samePosition = r && readPositions.at(page.id) == i;
    // A page that merely moved counts as changed too, although its raw list was reused.
    if (!(l && samePosition && !hostsChanged && unchanged && !holdsInventoryApp)) changedPages.push_back(page.id);
  }

  // 10. The payload.
  plist::Array root;
  // The root array holds the Dock first and then one list for each page in draft order: three
  // pages give four elements.
  root.reserve(pageLists.size() + 1);
  root.emplace_back(std::move(dockList));
  for (const EncodedEntries& entries : pageLists) {
    plist::Array list;
    list.reserve(entries.size());
    // Copied and not moved, because the re-import check still reads pageLists.
    for (const EncodedEntry& entry : entries) list.push_back(entry.raw);
    root.emplace_back(std::move(list));
  }
  std::vector<uint8_t> payload;
  try {
    payload = plist::writeBinary(plist::Value(std::move(root)));
  } catch (const plist::PlistError&) {
    fail(ErrorCase::invalidDraft);
  }
  // The written bytes must also be readable again in canonical form, or the draft is refused.
  if (!tryCanonicalizePropertyListData(payload)) fail(ErrorCase::invalidDraft);

  // 11. The re-import reproduces the draft.
  verifyEncodedIconState(payload, deviceState, options.removesBankApps ? draftCopy : draft, source, dockEntries,
                         pageLists, folderRecords, options.requiresExactGeometry);

  // 12. Something must change on the phone.
  if (options.rejectsUnchangedIconState) {
    // Without the phone's current state a change cannot be shown, so this counts as no change.
    if (!options.currentIconState) fail(ErrorCase::noDeviceChanges);
    // Canonical forms are compared so that two encodings of the same content do not pass for a
    // change.
    if (canonicalizePropertyListData(payload) == canonicalizePropertyListData(*options.currentIconState)) {
      fail(ErrorCase::noDeviceChanges);
    }
  }

  // 13. Classification, and 14. the gates of the rule options.
  const ReturnedOrderDraftOperationSet operations = Operations::classify(baseline, draft);
  // This is where a folder-name draft is held to its kind, as its rule checks the shared
  // conditions alone. The classification compares the draft with the baseline, not with the read
  // layout.
  if (options.appliesFolderNameBankRule) {
    gate(operations == ReturnedOrderDraftOperationSet{ReturnedOrderDraftOperation::folderName});
  }
  if (options.appliesFolderMembershipBankRule) {
    gate(operations == ReturnedOrderDraftOperationSet{ReturnedOrderDraftOperation::folderMembership});
  }
  if (options.appliesFolderRemovalBankRule) {
    gate(reading::isSuperset(operations, FolderRemoval::requiredOperations()) &&
         reading::isSuperset(FolderRemoval::permittedOperations(), operations));
  }
  // Both Dock rules must end in the same single kind; whether it was an exchange or a transfer was
  // settled by the rule.
  if (options.appliesDockExchangeBankRule || options.appliesDockTransferBankRule) {
    gate(operations == ReturnedOrderDraftOperationSet{ReturnedOrderDraftOperation::dockMembership});
  }
  if (options.appliesPageOrderBankRule) gate(Operations::isPageOrderOnlyChange(read, baseline, draft));

  // 15. Page ids, and 16. the proposal.
  ReturnedOrderDraftProposal proposal;
  proposal.iconState = std::move(payload);
  if (read.acquisition) proposal.profile.addedInventoryAppIDs = read.acquisition->inventoryAppIDs.get();
  proposal.profile.operations = operations;
  // The loop above compared the draft with the read layout, so its list is used only if the
  // baseline equals that layout. Otherwise the pages are compared again, this time with the
  // baseline.
  proposal.changedPageIDs = baseline == read ? std::move(changedPages) : changedPageIDs(baseline, draft);
  IDSet draftPageIDs;
  for (const Page& page : draft.pages) draftPageIDs.insert(page.id);
  // Removed pages are counted against the baseline and listed in its order.
  for (const Page& page : baseline.pages) {
    if (!draftPageIDs.contains(page.id)) proposal.removedPageIDs.push_back(page.id);
  }
  return proposal;
}

}  // namespace tessaloom::encoders::ReturnedOrderDraftEncoder
