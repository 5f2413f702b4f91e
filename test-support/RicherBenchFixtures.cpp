/*
 * Assembles all the inputs of an encoder benchmark in one go, so that the timed code has only to
 * encode. A generated icon state is captured, the capture is repeated with an inventory, and the
 * same move is made on both. The bindings and pin sets are then derived from those reads and
 * drafts.
 */
#include "test-support/RicherBenchFixtures.h"

#include <vector>

#include "TessaloomLayout/editor/LayoutEditor.h"
#include "test-support/FolderBindingFixtures.h"

namespace tessaloom::testing {

namespace {

const char* const kMovedApp = "app.home0";
// Folder UUIDs count from here, well clear of the trial page UUIDs.
constexpr uint64_t kFirstFolderUUID = 0x10000;

// Columns and rows count from zero, so on a 4 x 6 grid the target is column 3, row 5. The
// generated state must contain the moved app.
model::Layout movedDraft(const model::Layout& read) {
  editor::LayoutEditor editor(read);
  const model::Page& last = read.pages[read.pages.size() - 1];
  editor.moveItem(model::Item::app(kMovedApp),
                  model::MoveDestination::page(last.id, read.grid.columns - 1, read.grid.rows - 1));
  return editor.current();
}

}  // namespace

plist::Value generatedIdentifiedIconState(int pages, int apps, int folders) {
  // Entry 0 is the Dock, so the first page is entry 1. The page is copied out, changed and put
  // back.
  plist::Array lists = *generatedIconState(pages, apps, folders).asArray();
  plist::Array first = *lists[1].asArray();
  first[0] = plist::Value(identifiedWidget("small", "com.example.bench.widget"));
  lists[1] = plist::Value(std::move(first));
  return plist::Value(std::move(lists));
}

RicherBenchScenario richerBenchScenario(int pages, int apps, int folders, int installedApps) {
  RicherBenchScenario s;
  s.home = captureHomeScreen(generatedIdentifiedIconState(pages, apps, folders));
  s.draft = movedDraft(s.home.read);

  std::vector<std::string> homeApps;
  for (const model::Page& page : s.home.read.pages) {
    for (const model::Placement& placement : page.placements) {
      if (placement.item.kind == model::Item::Kind::app) homeApps.push_back(placement.item.id);
    }
  }
  s.reviewedHome = withInventoryRecording(s.home, homeApps, installedApps);
  s.reviewedDraft = movedDraft(s.reviewedHome.read);

  s.trialPageBindings = trialPageBindings({&s.home.read, &s.draft});
  // One counter serves all folders, so the first gets the UUID for 0x10000, the next 0x10001, and
  // no two share one.
  uint64_t next = kFirstFolderUUID;
  for (const model::Folder& folder : s.draft.folders) s.folderBindings.emplace(folder.id, uuidText(next++));
  s.movedAppIDs = {kMovedApp};
  // Gathered from the draft after the move, so the moved app is included, at its new page.
  for (const model::Page& page : s.draft.pages) {
    for (const model::Placement& placement : page.placements) {
      if (placement.item.kind == model::Item::Kind::app) s.homeAppIDs.insert(placement.item.id);
    }
  }
  return s;
}

}  // namespace tessaloom::testing
