// Raw icon-state entries turned into the facts the structural projection compares: which
// entry is an app and under which identifier, where apps sit inside a folder, what a
// container holds in order, and which leaf record each app carries.
#include <algorithm>
#include <functional>

#include "TessaloomLayout/model/CanonicalPropertyList.h"
#include "TessaloomLayout/projections/ModernStructuralApplyProjection.h"
#include "TessaloomLayout/reading/DedicatedLayoutBridgeError.h"

namespace tessaloom::projections::ModernStructuralApplyProjection {

using reading::DedicatedLayoutBridgeError;
using reading::DedicatedLayoutBridgeErrorCase;

namespace {

// The limit counts bytes of the stored string, not characters: 255 bytes pass, 256 do not.
constexpr size_t kMaxIdentifierBytes = 255;

// Being noreturn, it lets callers use a pointer or optional right after the check that refuses its
// empty form.
[[noreturn]] void refuse() { throw DedicatedLayoutBridgeError(DedicatedLayoutBridgeErrorCase::collateralChange); }

// A missing key and a value that is no string both give nullptr; a caller that must tell the two
// apart looks the key up itself.
const std::string* stringValue(const plist::Dictionary& dictionary, std::string_view key) {
  const plist::Value* value = dictionary.find(key);
  return value ? value->asString() : nullptr;
}

bool isIdentifierText(const std::string* text) {
  return text != nullptr && !text->empty() && text->size() <= kMaxIdentifierBytes;
}

bool saysApp(const plist::Dictionary& dictionary) {
  const std::string* iconType = stringValue(dictionary, "iconType");
  return iconType != nullptr && *iconType == "app";
}

}  // namespace

// The Dock hashes to a constant and its pageID is left out; a page hashes by its pageID alone.
size_t ContainerIDHash::operator()(const ContainerID& container) const noexcept {
  if (container.kind == ContainerID::Kind::dock) return 0x9e3779b97f4a7c15ULL;
  return std::hash<std::string>{}(container.pageID);
}

bool isFalsePadding(const plist::Value& entry) {
  const bool* flag = entry.asBoolean();
  return flag != nullptr && !*flag;
}

// The listType alone decides; iconLists is not checked until recordFolderChildren. The result
// points into the entry and must not outlive it.
const plist::Dictionary* asFolderRecord(const plist::Value& entry) {
  const plist::Dictionary* dictionary = entry.asDictionary();
  if (dictionary == nullptr) return nullptr;
  const std::string* listType = stringValue(*dictionary, "listType");
  return listType != nullptr && *listType == "folder" ? dictionary : nullptr;
}

// There are three outcomes: the identifier of an app, nullopt for something that does not claim to
// be one, and a refusal for an entry that contradicts itself or has no usable identifier. A
// dictionary whose displayIdentifier is "" is refused, while one with no listType, iconType or
// displayIdentifier gives nullopt.
std::optional<std::string> appLeafIdentifier(const plist::Value& entry) {
  const plist::Dictionary* dictionary = entry.asDictionary();
  if (dictionary == nullptr) return std::nullopt;
  if (dictionary->contains("listType")) {
    if (saysApp(*dictionary)) refuse();
    return std::nullopt;
  }
  if (dictionary->contains("iconType") && !saysApp(*dictionary)) return std::nullopt;

  const plist::Value* displayIdentifier = dictionary->find("displayIdentifier");
  const std::string* display = displayIdentifier ? displayIdentifier->asString() : nullptr;
  if (isIdentifierText(display)) {
    const plist::Value* bundleIdentifier = dictionary->find("bundleIdentifier");
    // bundleIdentifier may be absent, but a present one must be usable text too. It is not
    // compared with the display identifier, which is the one returned.
    if (bundleIdentifier != nullptr && !isIdentifierText(bundleIdentifier->asString())) refuse();
    return *display;
  }
  if (saysApp(*dictionary) || displayIdentifier != nullptr) refuse();
  return std::nullopt;
}

AppLocationMap appLocations(const plist::Array& lists) {
  AppLocationMap locations;
  for (size_t listIndex = 0; listIndex < lists.size(); ++listIndex) {
    const plist::Array* list = lists[listIndex].asArray();
    if (list == nullptr) refuse();
    for (size_t rawIndex = 0; rawIndex < list->size(); ++rawIndex) {
      const plist::Value& entry = (*list)[rawIndex];
      // Padding is skipped yet still takes up a position: in [a, false, b], b gets raw index 2.
      if (isFalsePadding(entry)) continue;
      std::optional<std::string> id = appLeafIdentifier(entry);
      if (!id) refuse();
      const AppLocation location{static_cast<int64_t>(listIndex), static_cast<int64_t>(rawIndex)};
      // An identifier may occur once over all the lists together; emplace reports a second one
      // instead of replacing the first.
      if (!locations.emplace(std::move(*id), location).second) refuse();
    }
  }
  return locations;
}

// Both output arguments are appended to. When they are shared between calls, folder tokens number
// the folders across all those containers, and an app already recorded for one container is
// refused in the next.
ContainerSnapshot snapshotContainer(const plist::Array& rawList, const ContainerID& container,
                                    std::vector<FolderRecord>& folders, LeafRecords& leafRecords) {
  ContainerSnapshot snapshot;
  for (const plist::Value& entry : rawList) {
    if (std::optional<std::string> id = appLeafIdentifier(entry)) {
      Bytes bytes = model::encodeCanonicalPropertyList(entry);
      if (leafRecords.contains(*id)) refuse();
      snapshot.appIDs.push_back(*id);
      leafRecords.emplace(std::move(*id), std::move(bytes));
    } else if (isFalsePadding(entry)) {
      ++snapshot.padding;
    } else if (const plist::Dictionary* record = asFolderRecord(entry)) {
      // With the name and the children left out, this second encoding stays equal when a folder is
      // only renamed or refilled.
      plist::Dictionary body;
      for (const auto& [key, value] : *record) {
        if (key != "displayName" && key != "iconLists") body.set(key, value);
      }
      FolderRecord folder{container, *record, model::encodeCanonicalPropertyList(entry),
                          model::encodeCanonicalPropertyList(plist::Value(std::move(body)))};
      folders.push_back(std::move(folder));
      // The index is taken after the push: with two folders already listed, the new one gets 3 - 1
      // = 2.
      snapshot.tokens.push_back(OpaqueToken::folder(static_cast<int64_t>(folders.size()) - 1));
    } else {
      snapshot.tokens.push_back(OpaqueToken::record(model::encodeCanonicalPropertyList(entry)));
    }
  }
  return snapshot;
}

void recordFolderChildren(const plist::Dictionary& folderRecord, LeafRecords& leafRecords) {
  const plist::Value* iconLists = folderRecord.find("iconLists");
  const plist::Array* pages = iconLists ? iconLists->asArray() : nullptr;
  if (pages == nullptr) refuse();
  for (const plist::Value& page : *pages) {
    if (!page.isArray()) refuse();
  }
  // Entries that are no apps and apps repeated within the folder are refused here, before the loop
  // below adds its first leaf record.
  const AppLocationMap locations = appLocations(*pages);
  for (const plist::Value& page : *pages) {
    for (const plist::Value& entry : *page.asArray()) {
      if (isFalsePadding(entry)) continue;
      std::optional<std::string> id = appLeafIdentifier(entry);
      if (!id || !locations.contains(*id)) refuse();
      Bytes bytes = model::encodeCanonicalPropertyList(entry);
      // Catches an app that the shared map already holds from a container or from another folder.
      if (leafRecords.contains(*id)) refuse();
      leafRecords.emplace(std::move(*id), std::move(bytes));
    }
  }
}

std::vector<Bytes> sortedRecordTokens(const ContainerSnapshots& snapshots) {
  std::vector<Bytes> records;
  for (const auto& [container, snapshot] : snapshots) {
    for (const OpaqueToken& token : snapshot.tokens) {
      if (token.kind == OpaqueToken::Kind::record) records.push_back(token.recordBytes);
    }
  }
  // Sorting by bytes makes the result independent of the order of containers and tokens. Equal
  // records are all kept, so their number still counts in a comparison.
  std::sort(records.begin(), records.end());
  return records;
}

// Apps follow the order of pageIDs, then their order on the page. A page without a snapshot adds
// nothing, and apps inside folders are left out because snapshotContainer lists only a container's
// direct entries.
std::vector<std::string> homeAppIDs(const std::vector<std::string>& pageIDs, const ContainerSnapshots& snapshots) {
  std::vector<std::string> ids;
  for (const std::string& pageID : pageIDs) {
    auto found = snapshots.find(ContainerID::page(pageID));
    if (found == snapshots.end()) continue;
    ids.insert(ids.end(), found->second.appIDs.begin(), found->second.appIDs.end());
  }
  return ids;
}

}  // namespace tessaloom::projections::ModernStructuralApplyProjection
