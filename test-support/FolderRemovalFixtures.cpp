/*
 * Captures a Home Screen together with an inventory of its apps, makes a draft in which two
 * folders are gone and their four apps live elsewhere, and encodes that draft. The inventory is
 * gathered from the same icon state that is captured, so an edited state still gets records for
 * its own apps. The draft starts as a copy of the Read and finds folders by name but pages by
 * position, so it fits only this arrangement. The pins given to the encoder come from the draft,
 * not from the Read.
 */
#include "test-support/FolderRemovalFixtures.h"

#include "TessaloomLayout/encoders/RicherLayoutDraftEncoder.h"
#include "TessaloomLayout/model/InstalledAppInventory.h"
#include "TessaloomLayout/reading/InstalledAppInventoryAugmentation.h"
#include "test-support/InventoryFixtures.h"
#include "test-support/SpringBoardFixtures.h"

namespace tessaloom::testing {

using plist::Array;
using plist::Value;
namespace sb = springboard;

plist::Dictionary versionedApp(const std::string& id) {
  plist::Dictionary record = sb::app(id);
  // This is the same text as the "CFBundleVersion" that captureWithInventory gives each record;
  // changing one without the other makes the two versions differ.
  record.set("bundleVersion", Value("1.0"));
  return record;
}

namespace {

Value app(const std::string& id) { return Value(versionedApp(id)); }

// The app ids of every app record in the icon state, folders opened.
void collectAppIDs(const Value& value, std::vector<std::string>& ids) {
  if (const Array* array = value.asArray()) {
    for (const Value& element : *array) collectAppIDs(element, ids);
  } else if (const plist::Dictionary* dictionary = value.asDictionary()) {
    // A folder gives the ids of its children and none of its own. A record with "iconType" is
    // passed over even if it has a display identifier. Ids are not made unique, so an app that
    // appears twice is listed twice.
    if (const Value* lists = dictionary->find("iconLists")) {
      collectAppIDs(*lists, ids);
    } else if (const Value* id = dictionary->find("displayIdentifier"); id && !dictionary->contains("iconType")) {
      ids.push_back(*id->asString());
    }
  }
}

}  // namespace

plist::Value folderRemovalIconState(const std::function<void(plist::Dictionary&)>& editWork) {
  const Array dock{app("app.dock.a"), app("app.dock.b"), app("app.dock.c"), app("app.dock.d")};
  plist::Dictionary work = sb::folder({Array{app("app.w1"), app("app.w2")}}, "Work");
  if (editWork) editWork(work);
  const Array page0{app("app.a1"), Value(work), app("app.a2"),
                    Value(sb::folder({Array{app("app.k1"), app("app.k2")}}, "Keep"))};
  const Array page1{app("app.b1"), Value(sb::folder({Array{app("app.g1"), app("app.g2")}}, "Games"))};
  const Array page2{app("app.c1")};
  return sb::iconState(dock, {page0, page1, page2});
}

CapturedHomeScreen captureWithInventory(const plist::Value& iconState) {
  const CapturedHomeScreen home = captureHomeScreen(iconState);
  std::vector<std::string> ids;
  collectAppIDs(iconState, ids);
  std::vector<Value> records;
  for (const std::string& id : ids) {
    records.emplace_back(withKey(makeInventoryRecord(id), "CFBundleVersion", Value("1.0")));
  }
  const model::Bytes inventory(makeInventory(records, InventoryFormat::binary));
  model::Layout imported = home.read;
  // The capture metadata is copied before the next line empties it. The report and the
  // augmentation then both run on a layout without it, and it is put back on their result below.
  const model::Bytes metadata = imported.acquisition->captureMetadata;
  imported.acquisition->captureMetadata = model::Bytes{};
  const model::InstalledAppInventoryReport report = model::InstalledAppInventory::makeReport(inventory, imported);
  CapturedHomeScreen withInventory = home;
  withInventory.read = reading::InstalledAppInventoryReports::augmentedLayout(report, imported);
  withInventory.read.acquisition->captureMetadata = metadata;
  return withInventory;
}

CapturedHomeScreen folderRemovalHome() { return captureWithInventory(folderRemovalIconState()); }

model::Layout folderRemovalDraft(const model::Layout& read) {
  using model::Item;
  model::Layout draft = read;
  std::string work;
  std::string games;
  for (const model::Folder& folder : read.folders) {
    if (folder.displayName == "Work") work = folder.id;
    if (folder.displayName == "Games") games = folder.id;
  }
  std::vector<model::Folder> kept;
  for (const model::Folder& folder : read.folders) {
    if (folder.id == work || folder.id == games) continue;
    kept.push_back(folder);
    // The app goes onto the end of the folder's first page, so "Keep" ends as app.k1, app.k2,
    // app.w1.
    if (folder.displayName == "Keep") kept.back().pages[0].push_back("app.w1");
  }
  draft.folders = model::SharedList<model::Folder>(std::move(kept));
  auto& pages = draft.pages.edit();
  // A folder is held both as a record in `folders` and as a placement on its page. With the record
  // dropped above, a placement left here would point to a folder the draft no longer has.
  std::erase_if(pages[0].placements.edit(), [&](const model::Placement& p) { return p.item == Item::folder(work); });
  std::erase_if(pages[1].placements.edit(), [&](const model::Placement& p) { return p.item == Item::folder(games); });
  const auto manual = model::PlacementOrigin::manualDraft;
  // Cell (1,0) is free only because Work's placement was just erased. app.w1 gets no placement,
  // since it now sits inside a folder.
  pages[0].placements.edit().push_back({Item::app("app.w2"), {1, 0, 1, 1}, manual});
  pages[1].placements.edit().push_back({Item::app("app.g1"), {1, 0, 1, 1}, manual});
  pages[1].placements.edit().push_back({Item::app("app.g2"), {2, 0, 1, 1}, manual});
  return draft;
}

std::set<std::string> directHomeAppIDs(const model::Layout& layout) {
  std::set<std::string> ids;
  for (const model::Page& page : layout.pages) {
    for (const model::Placement& placement : page.placements) {
      // Folders are not opened and widgets are skipped. For the draft above, app.w2, app.g1 and
      // app.g2 are in the set, while app.w1, inside "Keep", is not.
      if (placement.item.kind == model::Item::Kind::app) ids.insert(placement.item.id);
    }
  }
  return ids;
}

encoders::RicherLayoutDraftProposal encodeFolderRemoval(const CapturedHomeScreen& home, const model::Layout& draft) {
  return encoders::RicherLayoutDraftEncoder::encode(home.state, home.read, draft, home.read, {}, std::nullopt,
                                                    home.state, trialPageBindings({&home.read, &draft}),
                                                    directHomeAppIDs(draft));
}

}  // namespace tessaloom::testing
