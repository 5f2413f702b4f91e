// The raw records a returned-order payload is made of: the Read's own record of each
// item, edited or new folder records where the draft changed a folder, and the pairing
// of a captured page list with the items it stands for.
#include <algorithm>

#include "TessaloomLayout/encoders/ReturnedOrderDraftEncoder.h"
#include "TessaloomLayout/encoders/ReturnedOrderEncoding.h"
#include "platform/plist/PlistCodec.h"
#include "platform/text/UnicodeText.h"

namespace tessaloom::encoders::ReturnedOrderDraftEncoder {

using namespace model;
using detail::ErrorCase;
using detail::fail;

namespace {

// Only the Boolean false is an empty slot. A Boolean true, or a value of any other type, counts as
// a record and so uses up one observed item when a page list is paired.
bool isPlaceholder(const plist::Value& value) {
  const bool* flag = value.asBoolean();
  return flag && !*flag;
}

// A layout with no acquisition gives an empty set, so rawAppRecords then demands a captured record
// for every app.
IDSet inventorySetOf(const Layout& layout) {
  IDSet ids;
  if (layout.acquisition)
    ids.insert(layout.acquisition->inventoryAppIDs.begin(), layout.acquisition->inventoryAppIDs.end());
  return ids;
}

}  // namespace

RecordMap rawAppRecords(const Layout& read, const IDSet& inventoryIDs) {
  RecordMap records;
  records.reserve(read.apps.size());
  for (const App& app : read.apps) {
    // Tested before opaqueState is touched: an inventory app gets a one-key record built from its
    // id, and its stored bytes are not read.
    if (inventoryIDs.contains(app.id)) {
      records.insert_or_assign(app.id, plist::Value(plist::Dictionary{{"displayIdentifier", plist::Value(app.id)}}));
      continue;
    }
    // A property list that cannot be read leaves here as plist::PlistError, while a readable one
    // of the wrong shape is refused as staleSource below.
    plist::Value record = detail::readBounded(app.opaqueState);
    const plist::Dictionary* dictionary = record.asDictionary();
    if (!dictionary || dictionary->empty()) fail(ErrorCase::staleSource);
    const plist::Value* id = dictionary->find("displayIdentifier");
    // The id inside the record must equal the app's own id; otherwise a folder list built from
    // this map would put a different app in the slot.
    if (!id || !id->asString() || *id->asString() != app.id) fail(ErrorCase::staleSource);
    records.insert_or_assign(app.id, std::move(record));
  }
  return records;
}

// Page and slot positions carry over one to one: pages [[a, none], [b]] become [[record a, false],
// [record b]], and an empty page becomes an empty list.
plist::Array rawFolderIconLists(const std::vector<std::vector<std::optional<std::string>>>& pages,
                                const RecordMap& appRecords, const IDSet& inventoryIDs) {
  plist::Array lists;
  lists.reserve(pages.size());
  for (const auto& page : pages) {
    plist::Array list;
    list.reserve(page.size());
    for (const auto& slot : page) {
      if (!slot) {
        list.emplace_back(false);
        continue;
      }
      const auto record = appRecords.find(*slot);
      // Inventory apps do have an entry in appRecords, so the lookup alone would let their built
      // record through; the set test is what refuses them.
      if (inventoryIDs.contains(*slot) || record == appRecords.end()) fail(ErrorCase::inventoryRequiresValidation);
      list.push_back(record->second);
    }
    lists.emplace_back(std::move(list));
  }
  return lists;
}

// Walks the draft's folders, so a folder that only the Read holds gets no record. A folder known
// to the Read starts from its captured record and is edited in place; any other is built from its
// name and pages.
std::pair<RecordMap, IDSet> rawFolderRecords(const Layout& read, const Layout& draft, const RecordMap& appRecords,
                                             const IDSet& inventoryIDs) {
  // Holds pointers into read.folders and keeps the last of any repeated id, which is why
  // encodedRawRecords rejects repeats first.
  std::unordered_map<std::string, const Folder*> readFolders;
  for (const Folder& folder : read.folders) readFolders.insert_or_assign(folder.id, &folder);
  RecordMap records;
  IDSet changed;
  for (const Folder& folder : draft.folders) {
    const auto captured = readFolders.find(folder.id);
    if (captured != readFolders.end()) {
      const Folder& before = *captured->second;
      // Edits are made on the decoded record, so keys other than displayName and iconLists stay as
      // the phone gave them.
      plist::Value record = detail::readBounded(before.opaqueState);
      plist::Dictionary* dictionary = record.asDictionary();
      if (!dictionary) fail(ErrorCase::staleSource);
      bool modified = false;
      if (folder.displayName != before.displayName) {
        modified = true;
        if (folder.displayName) {
          dictionary->set("displayName", plist::Value(*folder.displayName));
        } else {
          // A name the draft has cleared removes the key altogether, by copying every other entry,
          // instead of leaving an empty string behind.
          plist::Dictionary without;
          for (const auto& [key, value] : *dictionary) {
            if (key != "displayName") without.set(key, value);
          }
          *dictionary = std::move(without);
        }
      }
      // Lists are rebuilt only when the pages differ. A folder that was merely renamed keeps its
      // captured iconLists and cannot be refused over an inventory app.
      if (folder.pages != before.pages) {
        modified = true;
        dictionary->set("iconLists", plist::Value(rawFolderIconLists(folder.pages, appRecords, inventoryIDs)));
      }
      if (modified) changed.insert(folder.id);
      records.insert_or_assign(folder.id, std::move(record));
      continue;
    }
    // Captured bytes on a folder the Read does not know have no source record to be checked
    // against, so the draft is refused.
    if (!folder.opaqueState.empty()) fail(ErrorCase::newFolderOpaqueState);
    if (!folder.displayName || text::isBlank(*folder.displayName)) fail(ErrorCase::unsupportedDefinition);
    plist::Dictionary record{{"listType", plist::Value("folder")},
                             {"displayName", plist::Value(*folder.displayName)},
                             {"iconLists", plist::Value(rawFolderIconLists(folder.pages, appRecords, inventoryIDs))}};
    // A new folder always counts as changed, which lets folderIntakePageEntries tell it from
    // folders that kept their record.
    changed.insert(folder.id);
    records.insert_or_assign(folder.id, plist::Value(std::move(record)));
  }
  return {std::move(records), std::move(changed)};
}

// Unlike rawAppRecords, unreadable bytes here end as staleSource, because the reader returns none
// instead of throwing.
RecordMap rawPreservedRecords(const std::vector<PreservedItem>& items) {
  RecordMap records;
  for (const PreservedItem& item : items) {
    if (item.opaqueState.empty()) fail(ErrorCase::staleSource);
    std::optional<plist::Value> record = tryReadCheckedPropertyList(item.opaqueState);
    if (!record) fail(ErrorCase::staleSource);
    records.insert_or_assign(item.id, std::move(*record));
  }
  return records;
}

// Pairs by position, with placeholders using no item: raw [A, false, B] and observed [a, b] give
// (A, a), (false, none), (B, b). Requires observedItemsByPage to be set.
EncodedEntries pageEntries(const plist::Array& rawList, const AcquisitionProvenance& provenance,
                           const std::string& pageID) {
  const auto observed = provenance.observedItemsByPage->find(pageID);
  if (observed == provenance.observedItemsByPage->end()) fail(ErrorCase::staleSource);
  const std::vector<Item>& items = observed->second;
  EncodedEntries entries;
  entries.reserve(rawList.size());
  size_t used = 0;
  for (const plist::Value& raw : rawList) {
    if (isPlaceholder(raw)) {
      entries.push_back({raw, std::nullopt});
      continue;
    }
    if (used == items.size()) fail(ErrorCase::staleSource);
    entries.push_back({raw, items[used++]});
  }
  // The test inside the loop catches more records than items; this one catches fewer. Either way
  // the pairing would be shifted or incomplete.
  if (used != items.size()) fail(ErrorCase::staleSource);
  return entries;
}

// Keeps the raw page order, swaps in the changed folder's new record and drops the apps that moved
// into it. With raw [A, F, B], a draft page placing A and F, and B inside F, the result is [A, new
// F].
EncodedEntries folderIntakePageEntries(const plist::Array& rawList, const std::string& pageID, const Page& draftPage,
                                       const Layout& read, const Layout& draft, const RecordMap& folderRecords,
                                       const IDSet& changedFolderIDs, const SourceState& source) {
  std::vector<std::string> hosted;
  for (const Placement& p : draftPage.placements) {
    if (p.item.kind == Item::Kind::folder && changedFolderIDs.contains(p.item.id)) hosted.push_back(p.item.id);
  }
  // Exactly one changed folder may sit on the draft page; with none or several there is no single
  // target for the dropped apps.
  if (hosted.size() != 1) fail(ErrorCase::invalidDraft);
  const std::string& folderID = hosted.front();

  const auto readFolderCount =
      std::count_if(read.folders.begin(), read.folders.end(), [&](const Folder& f) { return f.id == folderID; });
  const auto record = folderRecords.find(folderID);
  const auto observed = source.provenance.observedItemsByPage->find(pageID);
  if (readFolderCount != 1 || record == folderRecords.end() ||
      observed == source.provenance.observedItemsByPage->end()) {
    fail(ErrorCase::invalidDraft);
  }
  const Folder& readFolder =
      *std::find_if(read.folders.begin(), read.folders.end(), [&](const Folder& f) { return f.id == folderID; });
  // The folder is found by content, in canonical form, so two encodings of the same record still
  // match. The item paired with that position is checked against the folder id later.
  const std::vector<uint8_t> folderForm = encodeCanonicalPropertyList(readCheckedPropertyList(readFolder.opaqueState));
  std::optional<size_t> position;
  size_t candidates = 0;
  size_t placeholders = 0;
  for (size_t k = 0; k < rawList.size(); ++k) {
    if (isPlaceholder(rawList[k])) ++placeholders;
    if (encodeCanonicalPropertyList(rawList[k]) == folderForm) {
      ++candidates;
      position = k;
    }
  }
  const std::vector<Item>& items = observed->second;
  // Two identical records would make the position ambiguous. The count is tested first, so
  // position is set when it is read; the bound is the length the page should have, for example 5
  // for 2 placeholders and 3 items.
  if (candidates != 1 || *position >= placeholders + items.size()) fail(ErrorCase::invalidDraft);

  const auto draftFolderCount =
      std::count_if(draft.folders.begin(), draft.folders.end(), [&](const Folder& f) { return f.id == folderID; });
  if (draftFolderCount != 1) fail(ErrorCase::invalidDraft);
  const Folder& draftFolder =
      *std::find_if(draft.folders.begin(), draft.folders.end(), [&](const Folder& f) { return f.id == folderID; });
  IDSet placedApps;
  for (const Placement& p : draftPage.placements) {
    if (p.item.kind == Item::Kind::app) placedApps.insert(p.item.id);
  }
  IDSet folderApps;
  for (const auto& folderPage : draftFolder.pages) {
    for (const auto& slot : folderPage) {
      if (slot) folderApps.insert(*slot);
    }
  }

  EncodedEntries entries;
  IDSet kept;
  size_t used = 0;
  for (size_t k = 0; k < rawList.size(); ++k) {
    const plist::Value& raw = rawList[k];
    if (isPlaceholder(raw)) {
      entries.push_back({raw, std::nullopt});
      continue;
    }
    if (used == items.size()) fail(ErrorCase::staleSource);
    const Item& item = items[used++];
    if (k == *position) {
      if (item != Item::folder(folderID)) fail(ErrorCase::invalidDraft);
      entries.push_back({record->second, item});
      continue;
    }
    if (item.kind == Item::Kind::app) {
      // Being placed on the page is tested before folder membership. An app that is in neither has
      // left for somewhere else, which this path does not accept.
      if (placedApps.contains(item.id)) {
        entries.push_back({raw, item});
        kept.insert(item.id);
      } else if (!folderApps.contains(item.id)) {
        fail(ErrorCase::invalidDraft);
      }
      continue;
    }
    entries.push_back({raw, item});
  }
  // Comparing the sets also refuses an app the draft places here but the raw list lacks, since no
  // record for it was emitted.
  if (used != items.size() || kept != placedApps) fail(ErrorCase::invalidDraft);
  return entries;
}

RecordMap encodedRawRecords(const Layout& read, const Layout& draft) {
  for (const Layout* layout : {&read, &draft}) {
    IDSet ids;
    for (const Folder& folder : layout->folders) {
      // The set is fresh for each layout, so a folder present in both is fine and only a repeat
      // within one layout is refused.
      if (!ids.insert(folder.id).second) fail(ErrorCase::staleSource);
    }
  }
  const IDSet inventoryIDs = inventorySetOf(read);
  const RecordMap appRecords = rawAppRecords(read, inventoryIDs);
  return rawFolderRecords(read, draft, appRecords, inventoryIDs).first;
}

// Builds every folder's record before picking one, so a refusal caused by another folder surfaces
// here too. An id the draft no longer holds gives invalidDraft.
std::vector<uint8_t> encodedRawRecord(const std::string& folderID, const Layout& read, const Layout& draft) {
  const RecordMap folderRecords = encodedRawRecords(read, draft);
  const auto record = folderRecords.find(folderID);
  if (record == folderRecords.end()) fail(ErrorCase::invalidDraft);
  return plist::writeBinary(record->second);
}

}  // namespace tessaloom::encoders::ReturnedOrderDraftEncoder
