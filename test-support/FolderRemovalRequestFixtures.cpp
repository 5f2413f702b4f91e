#include "test-support/FolderRemovalRequestFixtures.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "test-support/InventoryFixtures.h"

namespace tessaloom::testing {

namespace {

using plist::Array;
using plist::Dictionary;
using plist::Value;

// Where the removed folder is: its Home page and raw index in that page's list.
struct FolderPath {
  size_t page = 0;
  size_t raw = 0;
};

const std::string& textOf(const Dictionary& record, const char* key) { return *record.find(key)->asString(); }

// The installed-app record of `id`, with the bundle version the state's app records carry.
Value installedRecord(const std::string& id) {
  return Value(withKey(makeInventoryRecord(id), "CFBundleVersion", Value("1.0")));
}

// Appends the installed-app record of every app of `list` (folder children included).
void addInstalled(const Array& list, Array& records) {
  for (const Value& entry : list) {
    const Dictionary* record = entry.asDictionary();
    if (record == nullptr) continue;
    if (const Value* pages = record->find("iconLists")) {
      for (const Value& page : *pages->asArray()) addInstalled(*page.asArray(), records);
    } else {
      records.push_back(installedRecord(textOf(*record, "displayIdentifier")));
    }
  }
}

// The installed apps of every app of `state`, then `libraryOnly` records of apps that are
// not on the Home Screen.
Value inventoryOf(const Value& state, size_t libraryOnly) {
  Array records;
  for (const Value& list : *state.asArray()) addInstalled(*list.asArray(), records);
  for (size_t index = 0; index < libraryOnly; ++index)
    records.push_back(installedRecord("com.example.library" + std::to_string(index)));
  return Value(std::move(records));
}

// The request that removes the minimal two-app folder at `path` of `baseline`: its first
// child takes the folder's place, its second goes to the end of the page, each pinned
// where the packed page puts it.
ProfileRequestCase removalCase(const Value& baseline, FolderPath path, Value metrics, Value inventory) {
  Value expected = baseline;
  Array& page = *(*expected.asArray())[path.page + 1].asArray();
  const Dictionary folder = *page[path.raw].asDictionary();
  const Array& children = *(*folder.find("iconLists")->asArray())[0].asArray();
  page[path.raw] = children[0];
  page.push_back(children[1]);

  const std::vector<ApplyPagePins> pins = plainPackedPins(expected);
  Dictionary childPins;
  Array childIds;
  for (const Value& child : children) {
    const std::string& id = textOf(*child.asDictionary(), "displayIdentifier");
    childIds.push_back(Value(id));
    for (const ApplyPagePins& pagePins : pins) {
      if (pagePins.page != path.page) continue;
      for (const auto& [app, cell] : pagePins.pins) {
        if (app == id) childPins.set(id, Value::integer(cell));
      }
    }
  }

  const size_t pageCount = baseline.asArray()->size() - 1;
  Dictionary profile = pageIdentityKeys(pageCount);
  profile.set("operations",
              Value(Array{Value("appPlacement"), Value("folderCreationOrRemoval"), Value("folderMembership")}));
  profile.set("homePageID", Value(profilePageID(path.page)));
  profile.set("sourceFolderRawIndex", Value::integer(static_cast<int64_t>(path.raw)));
  profile.set("folderDisplayName", *folder.find("displayName"));
  profile.set("childBundleIdentifiers", Value(std::move(childIds)));
  profile.set("childTargetPins", Value(std::move(childPins)));

  ApplyRequestParts parts;
  parts.baseline = baseline;
  parts.modern = Value(makeModernPayload(expected, pins));
  parts.expected = std::move(expected);
  parts.metrics = std::move(metrics);
  parts.inventory = std::move(inventory);
  return ProfileRequestCase{"folderRemovalApply", std::move(parts), Value(std::move(profile))};
}

// The shape of a generated phone: `pages` Home pages, the first (affected) one holding
// `affectedEntries` records and each other one `otherEntries`; `folders` folders in all;
// `apps` apps in all (the Dock's four, the direct ones and the folder children); and
// `inventory` installed-app records.
struct GeneratedPhone {
  size_t pages;
  size_t affectedEntries;
  size_t otherEntries;
  size_t folders;
  size_t apps;
  size_t inventory;
};

class PhoneBuilder {
 public:
  Value app() {
    const std::string id = "com.example.app" + std::to_string(nextApp_++);
    return applyAppRecord(id, "App " + std::to_string(nextApp_));
  }

  Value folder(size_t children) {
    Array page;
    for (size_t child = 0; child < children; ++child) page.push_back(app());
    const std::string name = "Folder " + std::to_string(nextFolder_++);
    return Value(Dictionary{{"listType", Value("folder")},
                            {"displayName", Value(name)},
                            {"iconLists", Value(Array{Value(std::move(page))})}});
  }

 private:
  size_t nextApp_ = 0;
  size_t nextFolder_ = 0;
};

// The first page: two apps, the two-app folder to remove, false, a surviving folder of
// `survivorChildren`, then apps up to `phone.affectedEntries` records.
ProfileRequestCase generatedCase(const GeneratedPhone& phone) {
  const size_t dock = 4;
  const size_t otherPageEntries = (phone.pages - 1) * phone.otherEntries;
  const size_t direct = phone.affectedEntries + otherPageEntries - phone.folders;
  // Every folder holds two children; the rest of the apps go one by one to the folders
  // other than the removed one.
  const size_t extraChildren = phone.apps - dock - direct - 2 * phone.folders;
  const size_t keptFolders = phone.folders - 1;
  size_t nextKept = 0;
  const auto keptChildren = [&] {
    const size_t index = nextKept++;
    return 2 + extraChildren / keptFolders + (index < extraChildren % keptFolders ? 1 : 0);
  };

  PhoneBuilder build;
  Array lists;
  Array dockList;
  for (size_t index = 0; index < dock; ++index) dockList.push_back(build.app());
  lists.push_back(Value(std::move(dockList)));

  Array first{build.app(), build.app(), build.folder(2), Value(false), build.folder(keptChildren())};
  while (first.size() - 1 < phone.affectedEntries) first.push_back(build.app());
  lists.push_back(Value(std::move(first)));

  // The other folders spread evenly over the other pages' records.
  const size_t otherFolders = phone.folders - 2;
  for (size_t page = 1; page < phone.pages; ++page) {
    Array list;
    for (size_t slot = 0; slot < phone.otherEntries; ++slot) {
      const size_t k = (page - 1) * phone.otherEntries + slot;
      const bool isFolder = (k + 1) * otherFolders / otherPageEntries != k * otherFolders / otherPageEntries;
      list.push_back(isFolder ? build.folder(keptChildren()) : build.app());
    }
    lists.emplace_back(std::move(list));
  }

  const Value baseline(std::move(lists));
  Value metrics = applyMetrics();
  metrics.asDictionary()->set("homeScreenIconMaxPages",
                              Value::integer(static_cast<int64_t>(std::max<size_t>(15, phone.pages))));
  return removalCase(baseline, FolderPath{0, 2}, std::move(metrics),
                     inventoryOf(baseline, phone.inventory - phone.apps));
}

}  // namespace

ProfileRequestCase folderRemovalCase(ProfileFixtureSize size) {
  switch (size) {
    case ProfileFixtureSize::Realistic: return generatedCase(GeneratedPhone{8, 17, 17, 10, 150, 300});
    case ProfileFixtureSize::Large: return generatedCase(GeneratedPhone{64, 23, 24, 1'500, 4'096, 4'096});
    case ProfileFixtureSize::Canonical: break;
  }
  const Value baseline = applyBaselineState();
  return removalCase(baseline, FolderPath{0, 2}, applyMetrics(), inventoryOf(baseline, 0));
}

}  // namespace tessaloom::testing
