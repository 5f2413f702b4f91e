/*
 * Checks the occupancy rules for folders, apps and widgets by taking a scenario that passes
 * unchanged, altering it and comparing the answer that comes back. Every table row holds a name, a
 * mutation and the expected answer, where an empty string means acceptance. A folder is described
 * in several places at once, among them the expected pages, the witness anchors and the bindings,
 * so a row must change those that belong together or it may trip a different rule from the one it
 * names. Strings inserted into the scenario's operations act as grants, and several rows come in
 * pairs that differ only by the grant.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "DeviceBridge/gridcommit/entry/tests/GridcommitTestSupport.h"
#include "DeviceBridge/gridcommit/state/state_basics.h"
#include "DeviceBridge/gridcommit/targets/folder_locations.h"
#include "DeviceBridge/gridcommit/targets/folder_target_occupancy.h"
#include "DeviceBridge/gridcommit/targets/folder_uuids.h"
#include "DeviceBridge/gridcommit/targets/tests/NativeGeometryTestSupport.h"

namespace tessaloom::gridcommit {
namespace {

using namespace tests;

// Passed to expectScenarios with each table as the way to get an answer from a scenario once its
// row has changed it.
const auto occupancyError = [](const NativeScenario& s) { return s.occupancy_error(); };

// Sets the cell of a target pin (the modern pin map of `page`) and of the binding of a folder.
void pin(NativeScenario& s, const char* page, const std::string& key, Value cell) { s.pins_of(page).set(key, cell); }

// A new folder New (C9 moved into it from the Dock) on page P1 at record 2, cell 3, bound
// under `local` with the UUID U3.
void addNewFolder(NativeScenario& s, Value record, const std::string& local = "L-new") {
  // Takes C9 back out of the expected Dock. This relies on withC9 having run first; otherwise
  // pop_back would remove some other Dock app or act on an empty list.
  NativeScenario::dock(s.expected).pop_back();
  // Overwrites record 2 instead of appending, so page 1 must already have at least three records,
  // and the indices of its other records do not shift.
  NativeScenario::page(s.expected, 1)[2] = record;
  // The binding repeats the page, the record index and the record written above. They have to
  // agree, or the binding would not lead to the new folder and a row would fail for that reason
  // instead of its own.
  s.bindings.push_back(binding(local, U3, "P1", 1, 2, 3, record));
}

// The anchors captured in the witness must match the source bindings both in number and by local
// identity. The scenario has two anchors, so one or three source locals fail on the count, while
// L-work and L-other have the right count and fail on the name; all three give the same message.
// The remaining rows deal with captured UUIDs, which must be canonical, distinct regardless of
// letter case and not used as the identity of an app, a widget or a local folder.
TEST(StructuralFolderTargetOccupancy, CapturedFoldersAndUuids) {
  expectScenarios(
      {
          {"the scenario", [](NativeScenario&) {}, ""},
          {"no folders at all",
           [](NativeScenario& s) {
             // The folders are replaced by false padding rather than erased, so later records keep
             // their indices. Anchors and bindings have to go in the same step, since either would
             // otherwise describe folders that no longer exist.
             NativeScenario::page(s.expected, 0)[2] = Value(false);
             NativeScenario::page(s.expected, 1)[1] = Value(false);
             s.witness = without(s.witness, "folderAnchors");
             s.bindings.clear();
           },
           ""},
          {"one anchor more than the source bindings",
           [](NativeScenario& s) { s.source_locals = std::vector<std::string>{"L-work"}; },
           detail::ANCHOR_LOCAL_IDS_MESSAGE},
          {"one anchor fewer than the source bindings",
           [](NativeScenario& s) {
             s.source_locals = std::vector<std::string>{"L-work", "L-play", "L-more"};
           },
           detail::ANCHOR_LOCAL_IDS_MESSAGE},
          {"another local identity",
           [](NativeScenario& s) {
             s.source_locals = std::vector<std::string>{"L-work", "L-other"};
           },
           detail::ANCHOR_LOCAL_IDS_MESSAGE},
          {"two captured UUIDs differing in case",
           [](NativeScenario& s) { s.anchor_at(1).set("rawRecord", raw(folder("Play", {"C3"}, U1_UPPER))); },
           detail::CAPTURED_UUIDS_DUPLICATED_MESSAGE},
          {"a captured UUID that is not canonical",
           [](NativeScenario& s) {
             // The braces leave a UUID that can be parsed but is not in canonical form, which is
             // why the answer is about the form and not about an invalid UUID.
             s.anchor_at(1).set("rawRecord", raw(folder("Play", {"C3"}, "{22222222-bbbb-4bbb-8bbb-bbbbbbbbbbbb}")));
           },
           detail::FOLDER_UUID_NOT_CANONICAL_MESSAGE},
          {"a captured UUID named by an app",
           [](NativeScenario& s) { NativeScenario::page(s.baseline, 1)[0] = app(std::string("folder:") + U1_UPPER); },
           detail::CAPTURED_FOLDER_UUID_COLLIDES_MESSAGE},
          {"a captured UUID named by a widget",
           [](NativeScenario& s) { NativeScenario::page(s.baseline, 0)[3] = widget(U1); },
           detail::CAPTURED_FOLDER_UUID_COLLIDES_MESSAGE},
          {"a local identity that is a captured UUID as written",
           [](NativeScenario& s) { s.binding_at(1).set("localFolderID", Value(U1)); },
           detail::LOCAL_ID_IS_CAPTURED_UUID_MESSAGE},
          // In the other letter case it is a new folder claiming a captured UUID.
          {"a local identity that is a captured UUID in other case",
           [](NativeScenario& s) {
             // The upper case spelling differs from the captured text, so the comparison with
             // UUIDs as written lets it through. The normalizedUUID set next is then what the
             // later check finds to belong to the other folder.
             s.binding_at(1).set("localFolderID", Value(U1_UPPER));
             s.binding_at(1).set("normalizedUUID", Value(U1));
           },
           detail::TARGET_UUID_OF_OTHER_FOLDER_MESSAGE},
      },
      occupancyError);
}

// A binding finds its folder by page index and record index, and it is stale when that place holds
// no target folder: the Dock at -1, an app at record 0, or page 1 once the draft has lost its last
// page. The page index must also be an integer, as the real 1 is malformed although it equals 1.
// In the other direction, every target folder needs a binding, so dropping the last one is refused
// too.
TEST(StructuralFolderTargetOccupancy, BindingsOfTargetFolders) {
  expectScenarios(
      {
          {"a Dock binding", [](NativeScenario& s) { s.binding_at(1).set("pageIndex", Value::integer(-1)); },
           detail::TARGET_FOLDER_BINDING_STALE_MESSAGE},
          {"a binding of an app record",
           [](NativeScenario& s) { s.binding_at(1).set("recordIndex", Value::integer(0)); },
           detail::TARGET_FOLDER_BINDING_STALE_MESSAGE},
          {"a binding of a page past the draft pages", [](NativeScenario& s) { s.draft_page_ids.pop_back(); },
           detail::TARGET_FOLDER_BINDING_STALE_MESSAGE},
          {"a page index equal to a whole real",
           [](NativeScenario& s) { s.binding_at(1).set("pageIndex", Value::real(1)); }, MALFORMED_INPUT},
          {"a target folder without binding", [](NativeScenario& s) { s.bindings.pop_back(); },
           detail::FOLDER_PIN_BINDING_REQUIRED_MESSAGE},
          {"another captured folder's UUID",
           [](NativeScenario& s) { s.binding_at(1).set("normalizedUUID", Value(U1)); },
           detail::TARGET_UUID_OF_OTHER_FOLDER_MESSAGE},
      },
      occupancyError);
}

// A retained folder keeps its UUID exactly as captured, including letter case and whether the
// record has one at all. Losing it and gaining it give different messages. Moving such a folder
// and creating a new one each need their own grant, and a grant lifts only that refusal: a new
// folder with the grant is still refused if it carries a UUID or equals a captured folder.
TEST(StructuralFolderTargetOccupancy, RetainedAndNewFolders) {
  // Work's cell is recorded both in its binding and in its pin, so both are set to 3. Changing one
  // alone would leave the two in disagreement and blur what the row tests.
  const auto moveWork = [](NativeScenario& s) {
    s.binding_at(0).set("cellIndex", Value::integer(3));
    pin(s, "P0", std::string("folder:") + U1, Value::integer(3));
  };
  // Overwrites the whole expected state with the baseline, so it must run before addNewFolder or
  // any other edit of the expected pages, which would be lost. C9 has to be in the baseline for
  // the new folder to hold an app that already existed.
  const auto withC9 = [](NativeScenario& s) {
    NativeScenario::dock(s.baseline).push_back(app("C9"));
    s.expected = s.baseline;
  };
  expectScenarios(
      {
          {"a retained folder moved", moveWork, detail::RETAINED_MOVE_GRANT_MESSAGE},
          {"a retained folder moved under its grant",
           [&](NativeScenario& s) {
             moveWork(s);
             s.operations.insert("existingFolderPlacement");
           },
           ""},
          {"a retained folder written with its UUID in other case",
           [](NativeScenario& s) { s.binding_at(0).set("uniqueIdentifier", Value(U1_UPPER)); },
           detail::RETAINED_UUID_DIFFERS_MESSAGE},
          {"a retained folder under another UUID",
           [](NativeScenario& s) { s.binding_at(0).set("normalizedUUID", Value(U3)); },
           detail::RETAINED_UUID_DIFFERS_MESSAGE},
          {"a retained folder losing its UUID",
           [](NativeScenario& s) {
             // The record is rebuilt without its UUID argument while the binding stays as it was,
             // so the loss shows only in the expected page.
             NativeScenario::page(s.expected, 0)[2] = folder("Work", {"C1", "C2"});
           },
           detail::RETAINED_UUID_DIFFERS_MESSAGE},
          {"a UUID-omitting folder gaining one",
           [](NativeScenario& s) { NativeScenario::page(s.expected, 1)[1] = folder("Play", {"C3"}, U2); },
           detail::RETAINED_UUID_ADDED_MESSAGE},
          {"a new folder under its grant",
           [&](NativeScenario& s) {
             withC9(s);
             addNewFolder(s, folder("New", {"C9"}));
             s.operations.insert("folderCreationOrRemoval");
           },
           ""},
          {"a new folder without the grant",
           [&](NativeScenario& s) {
             withC9(s);
             addNewFolder(s, folder("New", {"C9"}));
           },
           detail::NEW_FOLDER_SHAPE_MESSAGE},
          {"a new folder carrying a UUID",
           [&](NativeScenario& s) {
             withC9(s);
             // U3 is also the UUID in the binding, so the two agree and the grant is present. What
             // is refused is that the record of a new folder carries a UUID at all.
             addNewFolder(s, folder("New", {"C9"}, U3));
             s.operations.insert("folderCreationOrRemoval");
           },
           detail::NEW_FOLDER_SHAPE_MESSAGE},
          {"a new folder equal to a captured one",
           [&](NativeScenario& s) {
             withC9(s);
             // The local identity and the UUID in the binding are new, but the record is the
             // captured Play folder again, so equal content is enough for the alias refusal.
             addNewFolder(s, s.play);
             s.operations.insert("folderCreationOrRemoval");
           },
           detail::NEW_FOLDER_ALIASES_MESSAGE},
      },
      occupancyError);
}

// The answers fit a page of cells 0 to 23 in rows of four. A medium widget, a full row wide, may
// start at 4 but at 1 would run past the end of its row; a large one, four rows tall, fits at 8
// but at 12 would need a seventh row. Apps and folders take one cell, so 24 and -1 are outside.
// Overlap is tested across all three kinds.
TEST(StructuralFolderTargetOccupancy, Footprints) {
  // Builds the mutation for one widget size and cell. The inner lambda captures by value because
  // it runs after this call has returned.
  const auto resize = [](const char* size, int64_t cell) {
    return [=](NativeScenario& s) {
      NativeScenario::page(s.expected, 0)[3] = widget("W1", size);
      // Move the apps and the folder out of the widget's way.
      pin(s, "P0", "A1", Value::integer(0));
      pin(s, "P0", "A2", Value::integer(1));
      pin(s, "P0", std::string("folder:") + U1, Value::integer(2));
      // Cell 2 does not count as a move of the folder: the medium widget at 4 is accepted without
      // existingFolderPlacement, whereas moving the same folder to cell 3 needs that grant.
      s.binding_at(0).set("cellIndex", Value::integer(2));
      pin(s, "P0", "W1", Value::integer(cell));
    };
  };
  expectScenarios(
      {
          {"a medium widget at 1", resize("medium", 1), detail::TARGET_FOOTPRINT_OUTSIDE_MESSAGE},
          {"a medium widget at 4", resize("medium", 4), ""},
          {"a large widget at 8", resize("large", 8), ""},
          {"a large widget at 12", resize("large", 12), detail::TARGET_FOOTPRINT_OUTSIDE_MESSAGE},
          {"an app at 24", [](NativeScenario& s) { pin(s, "P1", "A3", Value::integer(24)); },
           detail::TARGET_FOOTPRINT_OUTSIDE_MESSAGE},
          {"an app at -1", [](NativeScenario& s) { pin(s, "P1", "A3", Value::integer(-1)); },
           detail::TARGET_FOOTPRINT_OUTSIDE_MESSAGE},
          {"an app at a real cell past the page", [](NativeScenario& s) { pin(s, "P1", "A3", Value::real(30)); },
           detail::TARGET_FOOTPRINT_OUTSIDE_MESSAGE},
          {"an app on the widget", [](NativeScenario& s) { pin(s, "P0", "A2", Value::integer(9)); },
           detail::TARGET_FOOTPRINTS_OVERLAP_MESSAGE},
          {"an app and a folder on one cell",
           [](NativeScenario& s) {
             s.binding_at(1).set("cellIndex", Value::integer(0));
             // The grant is needed to reach the overlap check at all, because the move check comes
             // first. The two rows that put a folder on cell 8 show this: the same cell gives the
             // move message without the grant and the overlap message with it.
             s.operations.insert("existingFolderPlacement");
           },
           detail::TARGET_FOOTPRINTS_OVERLAP_MESSAGE},
          {"a folder on the widget", [](NativeScenario& s) { s.binding_at(0).set("cellIndex", Value::integer(8)); },
           detail::RETAINED_MOVE_GRANT_MESSAGE},
          {"a folder on the widget under its grant",
           [](NativeScenario& s) {
             // No pin is touched here, so the overlap is found from the cell in the binding.
             s.binding_at(0).set("cellIndex", Value::integer(8));
             s.operations.insert("existingFolderPlacement");
           },
           detail::TARGET_FOOTPRINTS_OVERLAP_MESSAGE},
          {"a boolean cell counts as 1", [](NativeScenario& s) { pin(s, "P1", "A3", Value(true)); },
           detail::TARGET_FOOTPRINTS_OVERLAP_MESSAGE},
          {"an app pinned on another page", [](NativeScenario& s) { s.pins_of("P1").set("A1", Value::integer(5)); },
           detail::TARGET_APP_WRONG_PAGE_MESSAGE},
          {"a widget pinned on another page", [](NativeScenario& s) { s.pins_of("P1").set("W1", Value::integer(8)); },
           detail::TARGET_WIDGET_WRONG_PAGE_MESSAGE},
      },
      occupancyError);
}

// A real or a text cell on P1 is malformed input and has no message of its own. The real 3 would
// lie on the page, whereas the real 30 in Footprints is refused as outside, so the range is judged
// before the type.
TEST(StructuralFolderTargetOccupancy, PinsThatCannotBePlacedAreNotRefusals) {
  for (const Value& cell : {Value::real(3), Value("3")}) {
    // Each value gets a fresh scenario, so the pin set for one cannot affect the next.
    NativeScenario s;
    pin(s, "P1", "A3", cell);
    EXPECT_EQ(s.occupancy_error(), MALFORMED_INPUT);
  }
}

}  // namespace
}  // namespace tessaloom::gridcommit
