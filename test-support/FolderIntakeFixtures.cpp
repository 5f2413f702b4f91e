/*
 * Sets up one app on both sides of a move into or out of a folder. folderIntakeIconState puts the
 * app either on the Home page or at the end of the folder, and folderIntakeScene captures both
 * forms. From each capture it edits a copy into the draft that makes the move, so each draft can
 * be held against the capture with the app already there. The inventory is collected from the same
 * icon state the layout was imported from, so the two must be passed together.
 */
#include "test-support/FolderIntakeFixtures.h"

#include <algorithm>

#include "platform/plist/PlistCodec.h"
#include "test-support/SpringBoardFixtures.h"

namespace tessaloom::testing {

using plist::Array;
using plist::Value;
namespace sb = springboard;

namespace {

// Walks the icon state with an explicit stack, going into arrays and the "iconLists" of folders,
// and records each dictionary that has a "bundleVersion"; such a record must also have a
// "bundleIdentifier". The last element pushed is visited first, so a list [A, B] is recorded as B,
// then A. `layout` must already have its acquisition.
model::Layout withInventory(model::Layout layout, const plist::Value& iconState) {
  Array inventory;
  std::vector<const Value*> stack{&iconState};
  while (!stack.empty()) {
    const Value* value = stack.back();
    stack.pop_back();
    if (const Array* array = value->asArray()) {
      for (const Value& element : *array) stack.push_back(&element);
    } else if (const plist::Dictionary* d = value->asDictionary()) {
      if (const Value* version = d->find("bundleVersion")) {
        inventory.emplace_back(
            plist::Dictionary{{"CFBundleIdentifier", *d->find("bundleIdentifier")}, {"CFBundleVersion", *version}});
      }
      if (const Value* lists = d->find("iconLists")) stack.push_back(lists);
    }
  }
  layout.acquisition->installedAppInventory = model::Bytes(plist::writeBinary(Value(std::move(inventory))));
  return layout;
}

// Looks at page placements only; an app in the Dock or in a folder stays where it is.
void removePlacement(model::Layout& layout, const std::string& appID) {
  for (model::Page& page : layout.pages.edit()) {
    std::erase_if(page.placements.edit(), [&](const model::Placement& p) { return p.item == model::Item::app(appID); });
  }
}

}  // namespace

plist::Dictionary unrecognisedItem() {
  return plist::Dictionary{{"listType", Value("stack")}, {"displayIdentifier", Value("stack.1")}};
}

plist::Dictionary intakeApp(const std::string& identifier) {
  plist::Dictionary record = sb::app(identifier);
  // withInventory picks apps by this key, so an app without it would be missing from the
  // inventory.
  record.set("bundleVersion", Value("1.0"));
  return record;
}

plist::Value folderIntakeIconState(int children, bool appInFolder, bool withUnrecognisedItem) {
  const Array dock{Value(intakeApp("app.dock.a")), Value(intakeApp("app.dock.b")), Value(intakeApp("app.dock.c")),
                   Value(intakeApp("app.dock.d"))};
  Array folderPage;
  // The children are numbered from 1: with `children` 2 the folder holds "app.t1" and "app.t2",
  // then the intake app if it is filed there.
  for (int i = 1; i <= children; ++i) folderPage.emplace_back(intakeApp("app.t" + std::to_string(i)));
  if (appInFolder) folderPage.emplace_back(intakeApp(kIntakeApp));
  Array page1{Value(intakeApp("app.b1")), Value(sb::folder({folderPage}, kIntakeFolderName)),
              Value(intakeApp("app.b2"))};
  // The app is in exactly one of the two places. Here it comes last on page 1, so its absence
  // moves no other item.
  if (!appInFolder) page1.emplace_back(intakeApp(kIntakeApp));
  const Array page0{Value(intakeApp("app.a1")), Value(intakeApp("app.a2")),
                    Value(identifiedWidget("small", "widget.clock"))};
  Array page2{Value(intakeApp("app.c1")),
              Value(sb::folder({Array{Value(intakeApp("app.g1")), Value(intakeApp("app.g2"))}}, "Games"))};
  if (withUnrecognisedItem) page2.emplace_back(unrecognisedItem());
  return sb::iconState(dock, {page0, page1, page2});
}

model::Folder& intakeFolder(model::Layout& layout) {
  for (model::Folder& folder : layout.folders.edit()) {
    if (folder.displayName == kIntakeFolderName) return folder;
  }
  throw std::logic_error("no intake folder");
}

FolderIntakeScene folderIntakeScene(int children, bool withUnrecognisedItem) {
  const Value homeState = folderIntakeIconState(children, false, withUnrecognisedItem);
  FolderIntakeScene scene;
  scene.home = captureHomeScreen(homeState);
  scene.home.read = withInventory(scene.home.read, homeState);
  // The filed folder page holds `children` + 1 apps, so 8 children make a page of nine. From 9
  // children on, `filed` and `outOfFolder` stay default-constructed and must not be read.
  if (children < 9) scene.filed = captureHomeScreen(folderIntakeIconState(children, true, withUnrecognisedItem));

  scene.intoFolder = scene.home.read;
  removePlacement(scene.intoFolder, kIntakeApp);
  // Appended last, where folderIntakeIconState files it too. With 9 children this draft holds ten
  // entries on the folder's first page.
  intakeFolder(scene.intoFolder).pages[0].push_back(std::string(kIntakeApp));

  model::Placement homeCell;
  // Searched in the untouched Read, because `intoFolder` has already lost the placement.
  for (const model::Page& page : scene.home.read.pages.get()) {
    for (const model::Placement& p : page.placements.get()) {
      if (p.item == model::Item::app(kIntakeApp)) homeCell = p;
    }
  }
  // The cell is marked as placed by hand, as a drag out of the folder would leave it.
  homeCell.origin = model::PlacementOrigin::manualDraft;
  if (children >= 9) return scene;
  scene.outOfFolder = scene.filed.read;
  auto& folderPage = intakeFolder(scene.outOfFolder).pages[0];
  // Erasing the entry closes the list up and leaves no empty slot behind.
  std::erase(folderPage, std::optional<std::string>(kIntakeApp));
  // Index 1 is the page that holds the folder. The app was its last item, so the cell is still
  // free in the filed capture.
  scene.outOfFolder.pages.edit()[1].placements.edit().push_back(homeCell);
  return scene;
}

}  // namespace tessaloom::testing
