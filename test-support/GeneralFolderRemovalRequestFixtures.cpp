/*
 * Generates a folder-removal request from a small plan of page shapes. The plan is chosen by size;
 * the builder then walks its pages once, writing the state before and the state after side by side
 * and noting a binding for each removed folder. App and folder numbers run on across the whole
 * walk, which keeps identifiers unique and lets the inventory be made from the apps handed out.
 * Pins come last, because they are computed from the finished expected state and go into both the
 * modern payload and the profile.
 */
#include "test-support/GeneralFolderRemovalRequestFixtures.h"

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

// One Home page: direct apps, a row of folders, direct apps; with `removeFirst`, the
// page's first folder is removed.
struct PagePlan {
  size_t leadingApps = 0;
  size_t folders = 0;
  size_t trailingApps = 0;
  bool removeFirst = false;
};

// The builder creates apps and folders in the order the pages are listed here, so reordering pages
// renumbers what follows.
struct Plan {
  std::vector<PagePlan> pages;
  size_t childrenPerFolder = 2;
  size_t inventoryRecords = 0;  // at least one per app; spare records fill the rest
};

Plan planOf(ProfileFixtureSize size) {
  Plan plan;
  switch (size) {
    case ProfileFixtureSize::Canonical: plan.pages = {{1, 2, 1, true}, {1, 1, 1, true}}; break;
    case ProfileFixtureSize::Realistic:
      // 4 Dock apps, 10 folders of 3 and 116 direct apps: 150 apps.
      plan.childrenPerFolder = 3;
      // The plan yields 150 apps, so 150 spare records make up the rest.
      plan.inventoryRecords = 300;
      for (size_t page = 0; page < 8; ++page) {
        // Four pages of 15 and four of 14 give the 116 direct apps. A page of 15 has 7 before its
        // folders and 8 after.
        const size_t direct = page < 4 ? 15 : 14;
        plan.pages.push_back({direct / 2, page < 2 ? 2u : 1u, direct - direct / 2, page < 2});
      }
      break;
    case ProfileFixtureSize::Large:
      // 28 pages of 24 folders and 36 of 23 folders and an app: 1,500 folders.
      plan.inventoryRecords = 4096;
      for (size_t page = 0; page < 64; ++page) {
        // 28 x 24 + 36 x 23 = 672 + 828 = 1,500 folders. Each page has at least two, so the second
        // child of a removed folder always has a next folder to join.
        plan.pages.push_back(page < 28 ? PagePlan{0, 24, 0, true} : PagePlan{0, 23, 1, true});
      }
      break;
  }
  return plan;
}

Value fixedAppLocations(const std::vector<ApplyPagePins>& pins) {
  Array locations;
  for (const ApplyPagePins& page : pins) {
    for (const auto& [app, cell] : page.pins) {
      locations.push_back(Value(Dictionary{
          {"appID", Value(app)}, {"pageID", Value(profilePageID(page.page))}, {"cellIndex", Value::integer(cell)}}));
    }
  }
  return Value(std::move(locations));
}

// Keeps a reference to the plan, which must outlive the builder. One builder makes one case: its
// app list and folder count are not reset between builds.
class Builder {
 public:
  explicit Builder(const Plan& plan) : plan_(plan) {}

  ProfileRequestCase build() {
    Array baseline{dock()};
    // The Dock is copied, not built again, since a second dock() call would hand out four new
    // apps.
    Array expected{baseline.front()};
    Array bindings;
    for (size_t page = 0; page < plan_.pages.size(); ++page) {
      auto [before, after] = buildPage(page, plan_.pages[page], bindings);
      baseline.emplace_back(std::move(before));
      expected.emplace_back(std::move(after));
    }

    ProfileRequestCase c;
    c.key = "folderRemovalApplyV2";
    c.parts.baseline = Value(std::move(baseline));
    c.parts.expected = Value(std::move(expected));
    // Must follow the page loop: the inventory lists the apps that nextApp() has handed out by
    // then.
    c.parts.inventory = inventory();
    Dictionary metrics = *applyMetrics().asDictionary();
    // The page limit is at least 15 and rises with the plan, so the 64 pages of the large case
    // fit.
    metrics.set("homeScreenIconMaxPages",
                Value::integer(std::max<int64_t>(15, static_cast<int64_t>(plan_.pages.size()))));
    c.parts.metrics = Value(std::move(metrics));

    Dictionary profile = pageIdentityKeys(plan_.pages.size());
    profile.set("operations",
                Value(Array{Value("folderCreationOrRemoval"), Value("folderMembership"), Value("appPlacement")}));
    profile.set("removedFolders", Value(std::move(bindings)));
    c.profile = Value(std::move(profile));
    // Needs the expected state and the profile dictionary already in `c`, so it stays the last
    // step.
    repinGeneralFolderRemovalCase(c);
    return c;
  }

 private:
  std::string nextApp() {
    const std::string id = "com.example.app" + std::to_string(apps_.size() + 1);
    apps_.push_back(id);
    return id;
  }

  // The name takes the digits after the last 'p' of the identifier: "com.example.app12" becomes
  // "App 12".
  Value appRecord(const std::string& id) const { return applyAppRecord(id, "App " + id.substr(id.rfind('p') + 1)); }

  Value dock() {
    Array entries;
    for (int slot = 0; slot < 4; ++slot) entries.push_back(appRecord(nextApp()));
    return Value(std::move(entries));
  }

  static Value folder(const std::string& name, const std::vector<Value>& children) {
    return Value(Dictionary{{"listType", Value("folder")},
                            {"displayName", Value(name)},
                            {"iconLists", Value(Array{Value(Array(children.begin(), children.end()))})}});
  }

  // Canonical page 0, after Dock apps 1 to 4: before is app 5, Folder 1 (6, 7), Folder 2 (8, 9),
  // app 10; after is 5, 6, Folder 2 (8, 9, 7), 10. Page 1 turns 11, Folder 3 (12, 13), 14 into 11,
  // 12, 13, 14.
  std::pair<Array, Array> buildPage(size_t page, const PagePlan& pagePlan, Array& bindings) {
    Array before;
    Array after;
    for (size_t slot = 0; slot < pagePlan.leadingApps; ++slot) {
      const Value record = appRecord(nextApp());
      before.push_back(record);
      after.push_back(record);
    }
    std::vector<Value> moved;  // children of the removed folder bound for the next folder
    for (size_t index = 0; index < pagePlan.folders; ++index) {
      const std::string name = "Folder " + std::to_string(++folders_);
      std::vector<Value> children;
      Array childIds;
      for (size_t child = 0; child < plan_.childrenPerFolder; ++child) {
        const std::string id = nextApp();
        children.push_back(appRecord(id));
        childIds.push_back(Value(id));
      }
      before.push_back(folder(name, children));
      if (index == 0 && pagePlan.removeFirst) {
        bindings.push_back(
            Value(Dictionary{{"homePageID", Value(profilePageID(page))},
                             {"sourceFolderRawIndex", Value::integer(static_cast<int64_t>(before.size() - 1))},
                             {"folderDisplayName", Value(name)},
                             {"childBundleIdentifiers", Value(std::move(childIds))}}));
        after.push_back(children.front());
        if (pagePlan.folders > 1) {
          moved.assign(children.begin() + 1, children.end());
        } else {
          after.insert(after.end(), children.begin() + 1, children.end());
        }
        continue;
      }
      // `moved` is empty unless the first folder was removed, so on other pages this adds nothing.
      if (index == 1) children.insert(children.end(), moved.begin(), moved.end());
      after.push_back(folder(name, children));
    }
    for (size_t slot = 0; slot < pagePlan.trailingApps; ++slot) {
      const Value record = appRecord(nextApp());
      before.push_back(record);
      after.push_back(record);
    }
    return {std::move(before), std::move(after)};
  }

  Value inventory() const {
    Array records;
    for (const std::string& id : apps_) {
      records.push_back(Value(withKey(makeInventoryRecord(id, "App"), "CFBundleVersion", Value("1.0"))));
    }
    // Adds no spares when the apps alone reach the wanted number, as in the canonical case, where
    // it is 0.
    for (size_t spare = 1; records.size() < plan_.inventoryRecords; ++spare) {
      records.push_back(Value(withKey(makeInventoryRecord("com.example.spare" + std::to_string(spare), "Spare"),
                                      "CFBundleVersion", Value("1.0"))));
    }
    return Value(std::move(records));
  }

  const Plan& plan_;
  std::vector<std::string> apps_;
  size_t folders_ = 0;
};

}  // namespace

// Both places are filled from one set of pins, so they cannot disagree. The profile must already
// be a dictionary, because the pointer to it is used unchecked.
void repinGeneralFolderRemovalCase(ProfileRequestCase& c) {
  const std::vector<ApplyPagePins> pins = plainPackedPins(c.parts.expected);
  c.parts.modern = Value(makeModernPayload(c.parts.expected, pins));
  c.profile.asDictionary()->set("fixedAppLocations", fixedAppLocations(pins));
}

ProfileRequestCase generalFolderRemovalCase(ProfileFixtureSize size) {
  const Plan plan = planOf(size);
  return Builder(plan).build();
}

}  // namespace tessaloom::testing
