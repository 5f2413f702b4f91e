/*
 * Builds complete Apply requests that rename a folder or move one app into or out of it, at three
 * sizes. A case picks a shape, makes each app record through one AppRoster, and lays out the Dock
 * and the later pages once, so the baseline and the expected state differ only in Home page 0.
 * makeCase then joins both states with metrics, inventory, modern payload and profile. The
 * inventory is read from the roster there, so every app has to be registered before that call.
 */
#include "test-support/FolderProfileRequestFixtures.h"

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "test-support/InventoryFixtures.h"

namespace tessaloom::testing {

namespace {

using plist::Array;
using plist::Dictionary;
using plist::Value;

// The apps of one request, in the order they first appear; the inventory holds them all.
class AppRoster {
 public:
  Value app(const std::string& id, const std::string& name) {
    // An id asked for again adds no second entry: the inventory keeps the name given first, while
    // the returned record carries the name of this call.
    if (seen_.insert(id).second) apps_.emplace_back(id, name);
    return applyAppRecord(id, name);
  }

  // One record per app met, then spare records up to `records` in all.
  Value inventory(size_t records) const {
    Array out;
    const auto add = [&](const std::string& id, const std::string& name) {
      out.push_back(Value(withKey(makeInventoryRecord(id, name), "CFBundleVersion", Value("1.0"))));
    };
    for (const auto& [id, name] : apps_) add(id, name);
    // Spares only fill up to the count, and a longer roster is never cut. Canonical asks for 0 and
    // gets just its own apps; the large folder-name case has 3,020 apps and gets 1,076 spares.
    for (size_t spare = 0; out.size() < records; ++spare) {
      add("com.example.spare-" + std::to_string(spare), "Spare " + std::to_string(spare));
    }
    return Value(std::move(out));
  }

 private:
  std::set<std::string> seen_;
  std::vector<std::pair<std::string, std::string>> apps_;
};

// What fills the Home pages after the first, and how many installed-app records there are.
struct Shape {
  // scenery only tests this for zero. The pages it makes follow from the entry count and
  // entriesPerPage, so the numbers have to agree: 9 + 114 = 123 entries at 18 a page give six full
  // pages and one of 15.
  size_t fillerPages = 0;
  size_t entriesPerPage = 0;
  size_t folders = 0;  // besides "Tools"
  size_t childrenPerFolder = 0;
  size_t directApps = 0;
  size_t inventoryRecords = 0;
  int64_t pageLimit = 15;
};

Shape shapeOf(ProfileFixtureSize size) {
  switch (size) {
    case ProfileFixtureSize::Canonical: return {};
    case ProfileFixtureSize::Realistic:
      // 4 Dock apps, 5 on page 0, 9 folders of 3 and 114 direct apps: 150 apps.
      return {7, 18, 9, 3, 114, 300, 15};
    case ProfileFixtureSize::Large:
      // 63 full pages: 1,499 folders of two apps and 13 direct apps.
      return {63, 24, 1499, 2, 13, 4096, 64};
  }
  return {};
}

Value folder(const std::string& name, Array children) {
  return Value(Dictionary{{"listType", Value("folder")},
                          {"displayName", Value(name)},
                          {"iconLists", Value(Array{Value(std::move(children))})}});
}

// The Dock and the pages after the first, the same in the baseline and the expected state.
struct Scenery {
  Value dock;
  std::vector<Value> fillerPages;
};

Scenery scenery(AppRoster& roster, const Shape& shape) {
  Scenery out;
  out.dock = Value(Array{roster.app("com.example.phone", "Phone"), roster.app("com.example.mail", "Mail"),
                         roster.app("com.example.messages", "Messages"), roster.app("com.example.browser", "Browser")});
  if (shape.fillerPages == 0) {
    out.fillerPages.push_back(
        Value(Array{roster.app("com.example.music", "Music"), roster.app("com.example.camera", "Camera"), Value(false),
                    roster.app("com.example.weather", "Weather")}));
    return out;
  }
  // Folders spread evenly among the direct apps, then cut into pages.
  const size_t entries = shape.folders + shape.directApps;
  size_t folderCount = 0;
  size_t appCount = 0;
  Array page;
  for (size_t k = 0; k < entries; ++k) {
    // The quotient steps up once per folder, provided there are no more folders than entries. With
    // 9 folders in 123 entries, k = 13 gives 126 / 123 = 1 against 117 / 123 = 0, so the 14th
    // entry is the first folder.
    if ((k + 1) * shape.folders / entries > k * shape.folders / entries) {
      Array children;
      for (size_t child = 0; child < shape.childrenPerFolder; ++child) {
        const std::string id = "com.example.folder-" + std::to_string(folderCount) + "-child-" + std::to_string(child);
        children.push_back(roster.app(id, "Child " + std::to_string(child)));
      }
      page.push_back(folder("Folder " + std::to_string(folderCount++), std::move(children)));
    } else {
      const std::string number = std::to_string(appCount++);
      page.push_back(roster.app("com.example.app-" + number, "App " + number));
    }
    // The exchange leaves `page` as a known empty list, which a plain move would not promise. A
    // last page that is not full is added after the loop.
    if (page.size() == shape.entriesPerPage) out.fillerPages.push_back(Value(std::exchange(page, Array{})));
  }
  if (!page.empty()) out.fillerPages.push_back(Value(std::move(page)));
  return out;
}

// List 0 is the Dock and Home page n is list n + 1, which is why makeCase subtracts one from the
// baseline's size to count pages.
Value homeState(const Scenery& scenery, Value firstPage) {
  Array lists{scenery.dock, std::move(firstPage)};
  lists.insert(lists.end(), scenery.fillerPages.begin(), scenery.fillerPages.end());
  return Value(std::move(lists));
}

ProfileRequestCase makeCase(const std::string& key, Dictionary profile, const Value& baseline, const Value& expected,
                            const AppRoster& roster, const Shape& shape) {
  ProfileRequestCase c;
  c.key = key;
  c.parts.baseline = baseline;
  c.parts.expected = expected;
  Dictionary metrics = *applyMetrics().asDictionary();
  metrics.set("homeScreenIconMaxPages", Value::integer(shape.pageLimit));
  c.parts.metrics = Value(std::move(metrics));
  c.parts.inventory = roster.inventory(shape.inventoryRecords);
  // Has to follow the assignment of the expected state, since both the payload and its pins are
  // made from it.
  rebuildModernPayload(c);
  const size_t pages = baseline.asArray()->size() - 1;
  for (const auto& [name, value] : pageIdentityKeys(pages)) profile.set(name, value);
  c.profile = Value(std::move(profile));
  return c;
}

}  // namespace

void rebuildModernPayload(ProfileRequestCase& c) {
  c.parts.modern = Value(makeModernPayload(c.parts.expected, plainPackedPins(c.parts.expected)));
}

ProfileRequestCase folderNameCase(ProfileFixtureSize size) {
  const Shape shape = shapeOf(size);
  AppRoster roster;
  const Scenery around = scenery(roster, shape);
  const Value notes = roster.app("com.example.notes", "Notes");
  const Value maps = roster.app("com.example.maps", "Maps");
  const Array children{roster.app("com.example.calc", "Calc"), roster.app("com.example.clock", "Clock")};
  const Value photos = roster.app(kIntakeMovedApp, "Photos");
  // Both states come from this lambda and the same records, so the folder's name is the only
  // difference between them.
  const auto firstPage = [&](const char* name) {
    return Value(Array{notes, maps, folder(name, children), Value(false), photos});
  };
  return makeCase("folderNameApply", Dictionary{{"operations", Value(Array{Value("folderName")})}},
                  homeState(around, firstPage(kProfileFolderName)), homeState(around, firstPage(kRenamedFolderName)),
                  roster, shape);
}

ProfileRequestCase folderIntakeCase(bool intoFolder, int children, ProfileFixtureSize size) {
  const Shape shape = shapeOf(size);
  AppRoster roster;
  const Scenery around = scenery(roster, shape);
  const Value notes = roster.app("com.example.notes", "Notes");
  const Value maps = roster.app("com.example.maps", "Maps");
  Array kept;
  // `children` counts the baseline folder, so on the way out photos is one of them. With 3
  // children, the move in keeps calc, clock and tool-3, while the move out keeps calc and clock.
  const int keptCount = intoFolder ? children : children - 1;
  for (int child = 0; child < keptCount; ++child) {
    if (child == 0) {
      kept.push_back(roster.app("com.example.calc", "Calc"));
    } else if (child == 1) {
      kept.push_back(roster.app("com.example.clock", "Clock"));
    } else {
      const std::string number = std::to_string(child + 1);
      kept.push_back(roster.app("com.example.tool-" + number, "Tool " + number));
    }
  }
  const Value photos = roster.app(kIntakeMovedApp, "Photos");
  Array withPhotos = kept;
  withPhotos.push_back(photos);

  const Value onPage(Array{notes, maps, folder(kProfileFolderName, kept), Value(false), photos});
  const Value inFolder(Array{notes, maps, folder(kProfileFolderName, withPhotos), Value(false)});
  // Both directions use the same two pages and only swap which one is the baseline.
  const Value& before = intoFolder ? onPage : inFolder;
  const Value& after = intoFolder ? inFolder : onPage;

  // The positions describe the two places, whatever the direction. Raw index 4 is where photos
  // stands in `onPage`, after notes, maps, the folder and the padding. The child slot is where it
  // stands in `inFolder`, after the kept apps, so 3 kept apps give slot 3.
  Dictionary profile{
      {"operations", Value(Array{Value("folderMembership")})},
      {"direction", Value(intoFolder ? "homeToFolder" : "folderToHome")},
      {"appBundleIdentifier", Value(kIntakeMovedApp)},
      {"homePageID", Value(profilePageID(kProfileFolderPage))},
      {"sourceRawIndex", Value::integer(4)},
      {"folderRawIndex", Value::integer(static_cast<int64_t>(kProfileFolderRawIndex))},
      {"folderChildPageIndex", Value::integer(0)},
      {"folderChildSlotIndex", Value::integer(static_cast<int64_t>(kept.size()))},
      {"folderDisplayName", Value(kProfileFolderName)},
  };
  return makeCase("folderIntakeApply", std::move(profile), homeState(around, before), homeState(around, after), roster,
                  shape);
}

}  // namespace tessaloom::testing
