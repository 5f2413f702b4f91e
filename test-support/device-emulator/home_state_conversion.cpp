/*
 * Turns a written home-screen state into the list form that a later read shows. stateAfterWrite
 * first walks the state from before the write and collects its app records and folder identities
 * into a Shown. It then rebuilds the written dock and pages against that collection, so an app
 * named only by its identifier gets back its full earlier record. Folders recurse through
 * convertEntry and convertList, which only read the collection.
 */
#include "test-support/device-emulator/home_state_conversion.h"

#include <string>
#include <unordered_map>
#include <unordered_set>

namespace tessaloom::testing::device_emulator {

namespace {

// What the state before a write shows: the current record of each app identity, and the
// identities ("uniqueIdentifier") its folder records carry.
struct Shown {
  std::unordered_map<std::string, plist::Value> records;
  std::unordered_set<std::string> folderIdentities;
};

// The result points into `record`, so it lives no longer than that dictionary. "bundleIdentifier"
// wins when both keys hold strings.
const std::string* identityOf(const plist::Dictionary& record) {
  for (const char* key : {"bundleIdentifier", "displayIdentifier"}) {
    if (const plist::Value* v = record.find(key); v && v->isString()) return v->asString();
  }
  return nullptr;
}

const std::string* folderIdentityOf(const plist::Dictionary& folder) {
  const plist::Value* identity = folder.find("uniqueIdentifier");
  return identity ? identity->asString() : nullptr;
}

void collectShown(const plist::Value& value, Shown& shown, size_t depth) {
  if (depth > 64) return;
  if (const plist::Array* list = value.asArray()) {
    for (const plist::Value& entry : *list) collectShown(entry, shown, depth + 1);
    return;
  }
  const plist::Dictionary* record = value.asDictionary();
  if (!record) return;
  // An array under "iconLists" marks a folder here, so its own identifiers never enter `records`;
  // only the apps on its pages do.
  if (const plist::Value* pages = record->find("iconLists"); pages && pages->isArray()) {
    if (const std::string* identity = folderIdentityOf(*record)) shown.folderIdentities.insert(*identity);
    collectShown(*pages, shown, depth + 1);
    return;
  }
  // emplace keeps the first record when an identity appears twice.
  if (const std::string* identity = identityOf(*record)) shown.records.emplace(*identity, value);
}

plist::Value convertList(const plist::Value& list, const Shown& shown, size_t depth);

plist::Value convertEntry(const plist::Value& entry, const Shown& shown, size_t depth) {
  if (const std::string* identity = entry.asString()) {
    if (auto found = shown.records.find(*identity); found != shown.records.end()) return found->second;
    // An app not shown before gets a minimal record with its identity under both keys.
    return plist::Dictionary{{"bundleIdentifier", *identity}, {"displayIdentifier", *identity}};
  }
  const plist::Dictionary* record = entry.asDictionary();
  const plist::Value* listType = record ? record->find("listType") : nullptr;
  // Anything but a folder passes through unchanged, including app records written in full.
  if (!listType || !listType->asString() || *listType->asString() != "folder") return entry;
  plist::Dictionary folder;
  for (const auto& [key, value] : *record) {
    if (key == "iconLists" && value.isArray()) {
      plist::Array pages;
      for (const plist::Value& page : *value.asArray())
        pages.push_back(page.isArray() ? convertList(page, shown, depth + 1) : page);
      folder.set(key, plist::Value(std::move(pages)));
    } else if (key == "uniqueIdentifier") {
      // The phone keeps the identity it was given, but its list form shows it only where
      // it showed that identity before.
      if (const std::string* identity = value.asString(); identity && shown.folderIdentities.contains(*identity))
        folder.set(key, value);
    } else {
      folder.set(key, value);
    }
  }
  return plist::Value(std::move(folder));
}

plist::Value convertList(const plist::Value& list, const Shown& shown, size_t depth) {
  // Depth grows by one per folder level, not per list: dock and pages are 0, pages inside a folder
  // 1. Past 64, a list is returned unconverted.
  if (depth > 64) return list;
  plist::Array out;
  for (const plist::Value& entry : *list.asArray()) out.push_back(convertEntry(entry, shown, depth));
  return plist::Value(std::move(out));
}

}  // namespace

plist::Value stateAfterWrite(const plist::Value& before, const plist::Value& written) {
  const plist::Dictionary* modern = written.asDictionary();
  const plist::Value* pages = modern ? modern->find("iconLists") : nullptr;
  const plist::Value* dock = modern ? modern->find("buttonBar") : nullptr;
  // Without both arrays, the written value itself becomes the state.
  if (!pages || !pages->isArray() || !dock || !dock->isArray()) return written;
  Shown shown;
  collectShown(before, shown, 0);
  // The dock must come first: dock [a] with pages [b] and [c] gives [[A], [B], [C]], each letter
  // now a record.
  plist::Array state{convertList(*dock, shown, 0)};
  for (const plist::Value& page : *pages->asArray())
    state.push_back(page.isArray() ? convertList(page, shown, 0) : page);
  return plist::Value(std::move(state));
}

}  // namespace tessaloom::testing::device_emulator
