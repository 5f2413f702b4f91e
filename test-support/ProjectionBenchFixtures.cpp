/*
 * Builds one generated Home Screen, captures it as a Read with an inventory, and derives four
 * edited drafts, each paired with an encoding. Data runs from benchIconState, which also collects
 * the app ids, through withVersionedInventory to the drafts, each edited on a copy of a Read.
 * Helpers throw when the screen lacks the shape a draft needs, so a benchmark stops instead of
 * measuring another case. Layout pages count from 0, and page 1 is list 2 of the raw state.
 */
#include "test-support/ProjectionBenchFixtures.h"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "TessaloomLayout/encoders/RicherLayoutDraftEncoder.h"
#include "TessaloomLayout/model/InstalledAppInventory.h"
#include "TessaloomLayout/reading/InstalledAppInventoryAugmentation.h"
#include "test-support/InventoryFixtures.h"
#include "test-support/RicherAcceptanceFixtures.h"
#include "test-support/RicherBenchFixtures.h"

namespace tessaloom::testing {

using plist::Array;
using plist::Value;

namespace {

// Adds the version to every app record, folders opened, and gathers the apps' ids.
void versionApps(Value& value, std::vector<std::string>& ids) {
  if (Array* array = value.asArray()) {
    for (Value& element : *array) versionApps(element, ids);
  } else if (plist::Dictionary* record = value.asDictionary()) {
    // A folder is recognised by "iconLists" before any id is looked at, so the folder record
    // itself is neither versioned nor listed. Its lists are edited as a copy and must be set back,
    // or the new versions would be lost.
    if (const Value* lists = record->find("iconLists")) {
      Value children = *lists;
      versionApps(children, ids);
      record->set("iconLists", std::move(children));
    } else if (const Value* id = record->find("bundleIdentifier")) {
      ids.push_back(*id->asString());
      record->set("bundleVersion", Value("1.0"));
    }
  }
}

// Gives one record to each id in `appIDs`, then adds numbered extras up to the total: 150 ids with
// 300 records add com.example.installed0 to com.example.installed149. A total at or below the id
// count, such as 0, adds none.
CapturedHomeScreen withVersionedInventory(const CapturedHomeScreen& home, const std::vector<std::string>& appIDs,
                                          int inventoryRecords) {
  std::vector<Value> records;
  for (const std::string& id : appIDs) {
    records.emplace_back(withKey(makeInventoryRecord(id, id), "CFBundleVersion", Value("1.0")));
  }
  for (int i = 0; static_cast<int>(records.size()) < inventoryRecords; ++i) {
    records.emplace_back(
        withKey(makeInventoryRecord("com.example.installed" + std::to_string(i), "Installed " + std::to_string(i)),
                "CFBundleVersion", Value("1.0")));
  }
  model::Layout imported = home.read;
  // The capture metadata is set aside while the report and the augmented layout are made, then put
  // on the result, so both steps work from a layout whose metadata is empty.
  const model::Bytes metadata = imported.acquisition->captureMetadata;
  imported.acquisition->captureMetadata = model::Bytes{};
  const model::InstalledAppInventoryReport report =
      model::InstalledAppInventory::makeReport(model::Bytes(makeInventory(records, InventoryFormat::binary)), imported);
  CapturedHomeScreen augmented = home;
  augmented.read = reading::InstalledAppInventoryReports::augmentedLayout(report, imported);
  augmented.read.acquisition->captureMetadata = metadata;
  return augmented;
}

std::vector<model::Placement>& placementsOf(model::Layout& layout, size_t page) {
  return layout.pages.edit().at(page).placements.edit();
}

// The reference points into the layout's own folder list, so a change made through it edits the
// draft. An unknown id throws.
model::Folder& folderWithID(model::Layout& layout, const std::string& id) {
  for (model::Folder& folder : layout.folders.edit()) {
    if (folder.id == id) return folder;
  }
  throw std::logic_error("no folder " + id);
}

// The folders placed on the page, in cell order.
std::vector<model::Placement> folderPlacements(const model::Layout& layout, size_t page) {
  std::vector<model::Placement> folders;
  for (const model::Placement& p : layout.pages[page].placements) {
    if (p.item.kind == model::Item::Kind::folder) folders.push_back(p);
  }
  // Pairs compare the row first: row 0, column 3 comes before row 1, column 0. Callers can then
  // take the front or back as the first or last folder, whatever order the placements are stored
  // in.
  std::ranges::sort(folders, [](const model::Placement& a, const model::Placement& b) {
    return std::pair(a.cells.row, a.cells.column) < std::pair(b.cells.row, b.cells.column);
  });
  return folders;
}

// Removes the page's first folder and sets its apps by hand on the first free cells.
void removeFirstFolder(model::Layout& draft, size_t page) {
  // Copied out, since the list it comes from is a temporary. A page without folders throws here.
  const model::Placement folder = folderPlacements(draft, page).at(0);
  std::vector<model::Placement>& placements = placementsOf(draft, page);
  // Erased before the search for cells below, so that the folder's own cell counts as free.
  std::erase(placements, folder);
  std::vector<std::string> children;
  for (const auto& folderPage : folderWithID(draft, folder.item.id).pages) {
    for (const auto& slot : folderPage) {
      if (slot) children.push_back(*slot);
    }
  }
  auto folders = draft.folders.edit();
  folders.erase(
      std::find_if(folders.begin(), folders.end(), [&](const model::Folder& f) { return f.id == folder.item.id; }));
  size_t next = 0;
  // Scans row by row and passes over a cell that any placement overlaps, including one that spans
  // several cells. `next` moves on only when an app is placed, so the apps keep their folder
  // order.
  for (int64_t row = 0; row < draft.grid.rows && next < children.size(); ++row) {
    for (int64_t column = 0; column < draft.grid.columns && next < children.size(); ++column) {
      const model::CellRect cell{column, row, 1, 1};
      if (std::ranges::any_of(placements, [&](const model::Placement& p) { return p.cells.overlaps(cell); })) continue;
      placements.push_back({model::Item::app(children[next++]), cell, model::PlacementOrigin::manualDraft});
    }
  }
  // Without this check a full page would leave apps silently missing from the draft.
  if (next != children.size()) throw std::logic_error("no room for the folder's apps");
}

Value benchIconState(int pages, int apps, int folders, std::vector<std::string>& appIDs) {
  Value state = generatedIdentifiedIconState(pages, apps, folders);
  // The first folder of page 1 gives up its last app.
  plist::Dictionary& folder = *(*(*state.asArray())[2].asArray())[0].asDictionary();
  Array iconLists = *folder.find("iconLists")->asArray();
  iconLists[0].asArray()->pop_back();
  folder.set("iconLists", Value(std::move(iconLists)));
  // Runs after the pop, so the app taken out of the folder reaches neither `appIDs` nor the
  // inventory made from it.
  versionApps(state, appIDs);
  return state;
}

// Encodes the draft; a refusal is rethrown naming the draft, so that a benchmark reports
// which of its inputs the encoder refused.
encoders::RicherLayoutDraftProposal encoded(const char* name, const CapturedHomeScreen& home,
                                            const model::Layout& draft,
                                            const encoders::RicherLayoutDraftEncoder::Options& options = {}) {
  try {
    return encoders::RicherLayoutDraftEncoder::encode(home.state, home.read, draft, home.read, {}, std::nullopt,
                                                      home.state, trialPageBindings({&home.read, &draft}),
                                                      homeAppIDs(draft), options);
  } catch (const std::exception& e) {
    throw std::runtime_error(std::string(name) + " draft refused by the encoder: " + e.what());
  }
}

}  // namespace

plist::Value projectionBenchIconState(int pages, int apps, int folders) {
  std::vector<std::string> ids;
  return benchIconState(pages, apps, folders, ids);
}

ProjectionBenchScenario projectionBenchScenario(int pages, int apps, int folders, int inventoryRecords) {
  std::vector<std::string> appIDs;
  const Value iconState = benchIconState(pages, apps, folders, appIDs);
  ProjectionBenchScenario s;
  const CapturedHomeScreen captured = captureHomeScreen(iconState);
  s.home = withVersionedInventory(captured, appIDs, inventoryRecords);
  // `read` refers into `s`, so s.home must stay as it is while the drafts are made.
  const model::Layout& read = s.home.read;
  // The richer encoder's ordinary mode takes no Read whose App Bank holds App Library apps,
  // so the removals are encoded on the same capture with an inventory of only the Home
  // Screen's apps; their raw states and payloads are the same.
  const CapturedHomeScreen homeOnly = withVersionedInventory(captured, appIDs, 0);

  model::Layout intake = read;
  std::vector<model::Placement>& page1 = placementsOf(intake, 1);
  const auto last = std::ranges::max_element(
      page1, {}, [](const model::Placement& p) { return std::pair(p.cells.row, p.cells.column); });
  if (last->item.kind != model::Item::Kind::app) throw std::logic_error("page 1 does not end with an app");
  // Copied before the erase, which invalidates `last`.
  const std::string moved = last->item.id;
  page1.erase(last);
  // The last folder in cell order takes the app at the end of its first page. Both edits are on
  // the same copy, so the app moves and is not duplicated.
  folderWithID(intake, folderPlacements(intake, 1).back().item.id).pages.at(0).push_back(moved);
  s.intake.proposal =
      encoded("folder intake", s.home, intake, {.appliesFolderMembershipRule = true, .folderIntakeMode = true});
  s.intake.draft = std::move(intake);

  // Takes its draft by value, so the same edit can run twice: on the full Read for the stored
  // draft, and on the Home-only Read for the proposal.
  const auto generalRemoval = [](model::Layout draft) {
    removeFirstFolder(draft, 2);
    removeFirstFolder(draft, 3);
    return draft;
  };
  s.generalRemoval = {generalRemoval(read), encoded("general folder removal", homeOnly, generalRemoval(homeOnly.read))};

  const auto singleRemoval = [](model::Layout draft) {
    removeFirstFolder(draft, 1);
    return draft;
  };
  s.singleRemoval = {singleRemoval(read), encoded("single folder removal", homeOnly, singleRemoval(homeOnly.read))};

  model::Layout renamed = read;
  folderWithID(renamed, folderPlacements(renamed, 2).at(0).item.id).displayName = "Renamed";
  s.rename.proposal = encoded("folder rename", s.home, renamed, {.folderNameMode = true});
  // Moved only after encoding, which still needs the draft's contents.
  s.rename.draft = std::move(renamed);
  return s;
}

}  // namespace tessaloom::testing
