/*
 * Tests the structural witness check, validate_structural_native_geometry, with small changes to
 * one valid scenario. Each table case gets a fresh NativeScenario, changes it through a lambda or
 * one of the helpers below, and names the sentence the check must then give, where an empty
 * sentence means acceptance. The check throws at its first refusal, so a case has to keep all that
 * is looked at earlier valid in order to reach the rule it is meant for. That is why many cases
 * also adjust pins, bindings, the changed-app list or the granted operations.
 */
#include <gtest/gtest.h>

#include <string>

#include "DeviceBridge/gridcommit/entry/tests/GridcommitTestSupport.h"
#include "DeviceBridge/gridcommit/state/state_basics.h"
#include "DeviceBridge/gridcommit/targets/folder_locations.h"
#include "DeviceBridge/gridcommit/targets/folder_target_occupancy.h"
#include "DeviceBridge/gridcommit/targets/native_fixed_locations.h"
#include "DeviceBridge/gridcommit/targets/native_folder_anchors.h"
#include "DeviceBridge/gridcommit/targets/native_geometry_witness.h"
#include "DeviceBridge/gridcommit/targets/tests/NativeGeometryTestSupport.h"

namespace tessaloom::gridcommit {
namespace {

using namespace tests;

// Gives expectScenarios a callable that takes the scenario. The modern dictionary is built inside
// the call, after the case's change, so changed pins and page identifiers are seen.
const auto witnessError = [](const NativeScenario& s) { return s.witness_error(); };

// The scenario starts with no operation granted, so a case that doesn't call this runs without
// grants.
void grant(NativeScenario& s, std::initializer_list<const char*> operations) {
  for (const char* operation : operations) s.operations.insert(operation);
}

// Moves the Dock app D2 to page P1, cell 3.
void dockToPage(NativeScenario& s) {
  // D2 is the last of the two Dock apps, so removing the end of the list takes it and leaves D1.
  NativeScenario::dock(s.expected).pop_back();
  // Index 2 of P1 holds false in the baseline. Filling it leaves A3 and Play at their indices,
  // which Play's binding relies on.
  NativeScenario::page(s.expected, 1)[2] = app("D2");
  // Cell 3 is free, since A3 is at 0 and Play at 1. The changed-app list is left alone, so the
  // caller decides whether the arrival is declared.
  s.pins_of("P1").set("D2", Value::integer(3));
}

// Takes C1 out of the folder Work onto page P0, cell 3; `record` is C1's record there.
void childToPage(NativeScenario& s, const Value& record = app("C1")) {
  // The folder keeps its name and U1, so its pin key and its anchor still belong to it after C1
  // has left.
  const Value remaining = folder("Work", {"C2"}, U1);
  NativeScenario::page(s.expected, 0)[2] = remaining;
  // C1 goes to the end of the list so that Work stays at index 2, the record index in its binding.
  NativeScenario::page(s.expected, 0).push_back(record);
  // The binding's record has to follow the draft's folder. The anchor and the witness keep the old
  // folder, which still shows C1 as a child.
  s.binding_at(0).set("record", remaining);
  // Cell 3 is the gap on P0: A1, A2 and Work take 0, 1 and 2, and the small widget at 4 covers 4,
  // 5, 8 and 9.
  s.pins_of("P0").set("C1", Value::integer(3));
  s.set_changed({"C1"});
}

// Swaps the cells of A1 and A2 on P0, and their order in the page list with `reorder`.
void swapA1A2(NativeScenario& s, bool reorder) {
  // Pins and list order are separate facts. Exchanging cells 0 and 1 moves both apps on the grid
  // while the page list stays as it was, unless reorder is set.
  s.pins_of("P0").set("A1", Value::integer(1));
  s.pins_of("P0").set("A2", Value::integer(0));
  if (reorder) std::swap(NativeScenario::page(s.expected, 0)[0], NativeScenario::page(s.expected, 0)[1]);
}

TEST(StructuralNativeGeometry, ReturnsTheModernDictionaryItself) {
  const NativeScenario s;
  // The result is a reference to this argument, so it needs a named object that outlives the call;
  // the test compares the two addresses.
  const Value modern = s.modern();
  const Value& result = detail::validate_structural_native_geometry(
      Value(s.witness), s.baseline_raw, s.baseline, s.expected, Value(s.baseline_page_ids), Value(s.draft_page_ids),
      modern, Value(s.metrics), s.operations, s.bindings);
  EXPECT_EQ(&result, &modern);
}

// The scenario's bindings are those the authored target's folder locations make of it.
TEST(StructuralNativeGeometry, ScenarioBindingsHaveTheFolderLocationsForm) {
  const NativeScenario s;
  // These entries lack the page index, record index, pin key and record, which the called function
  // has to derive. The result must equal the scenario's hand-built bindings, so a change in the
  // form of either one shows here.
  const Value locations{Array{
      Value(Dictionary{{"localFolderID", Value("L-work")},
                       {"uniqueIdentifier", Value(U1)},
                       {"pageID", Value("P0")},
                       {"row", Value::integer(0)},
                       {"column", Value::integer(2)},
                       {"cellIndex", Value::integer(2)},
                       {"expectedRawRecord", raw(s.work)}}),
      Value(Dictionary{{"localFolderID", Value("L-play")},
                       {"uniqueIdentifier", Value(U2)},
                       {"pageID", Value("P1")},
                       {"row", Value::integer(0)},
                       {"column", Value::integer(1)},
                       {"cellIndex", Value::integer(1)},
                       {"expectedRawRecord", raw(s.play)}}),
  }};
  EXPECT_EQ(Value(detail::validate_structural_folder_locations(&locations, s.expected, Value(s.draft_page_ids),
                                                               Value::integer(6), Value::integer(4))),
            Value(s.bindings));
}

TEST(StructuralNativeGeometry, WitnessIntake) {
  // The limit on the capture identity counts bytes, not characters: 85 characters of three bytes
  // make 255 and pass, while 86 make 258 and are refused.
  const std::string id255(255, 'c');
  std::string euro85;
  for (int n = 0; n < 85; ++n) euro85 += "\xE2\x82\xAC";
  const auto capture = [](std::string id) {
    // Captures by value because the returned lambda runs after this call has ended and its
    // parameter is gone.
    return [=](NativeScenario& s) { s.set_witness("sourceCaptureID", Value(id)); };
  };
  expectScenarios(
      {
          {"the scenario", [](NativeScenario&) {}, ""},
          {"no changed-app list", [](NativeScenario& s) { s.witness = without(s.witness, "changedAppIDs"); },
           detail::WITNESS_SCHEMA_MESSAGE},
          {"a further key", [](NativeScenario& s) { s.set_witness("schemaVersion", Value::integer(1)); },
           detail::WITNESS_SCHEMA_MESSAGE},
          {"the five base keys only", [](NativeScenario& s) { s.witness = without(s.witness, "folderAnchors"); },
           detail::NATIVE_ANCHOR_COUNT_MESSAGE},
          {"a 255-byte capture identity", capture(id255), ""},
          {"a 256-byte capture identity", capture(id255 + "c"), detail::WITNESS_CAPTURE_ID_MESSAGE},
          {"85 three-byte characters", capture(euro85), ""},
          {"86 three-byte characters", capture(euro85 + "\xE2\x82\xAC"), detail::WITNESS_CAPTURE_ID_MESSAGE},
          {"an empty capture identity", capture(""), detail::WITNESS_CAPTURE_ID_MESSAGE},
          {"a capture identity as data",
           [](NativeScenario& s) { s.set_witness("sourceCaptureID", Value(plist::Data{'c'})); },
           detail::WITNESS_CAPTURE_ID_MESSAGE},
          {"the baseline as text", [](NativeScenario& s) { s.set_witness("baselineIconState", Value("bplist00")); },
           detail::WITNESS_BASELINE_INVALID_MESSAGE},
          {"the baseline not a property list",
           [](NativeScenario& s) { s.set_witness("baselineIconState", Value(plist::Data{'x'})); },
           detail::INVALID_PAYLOAD_MESSAGE},
          {"the request's raw baseline differs from its baseline",
           [](NativeScenario& s) {
             // Changes the request's raw form alone; the witness still carries the raw form of the
             // scenario's baseline.
             s.baseline_raw = raw(state({{}, {}}));
           },
           detail::WITNESS_BASELINE_STALE_MESSAGE},
          {"an integer where the request has a real",
           [](NativeScenario& s) {
             // The request's baseline and its raw form get the real 1, and the witness gets the
             // integer 1. The two are equal as numbers, yet the witness counts as stale, so the
             // comparison must tell the types apart.
             Value scored = app("A1");
             scored.asDictionary()->set("score", Value::real(1));
             NativeScenario::page(s.baseline, 0)[0] = scored;
             s.expected = s.baseline;
             // Has to come before the witness is set below, because it writes the witness's raw
             // baseline too and would undo the difference.
             s.rebase();
             scored.asDictionary()->set("score", Value::integer(1));
             Value other = s.baseline;
             NativeScenario::page(other, 0)[0] = scored;
             s.set_witness("baselineIconState", raw(other));
           },
           detail::WITNESS_BASELINE_STALE_MESSAGE},
          {"other baseline pages",
           [](NativeScenario& s) {
             // The count stays at two, so the refusal comes from the identifier P9 itself.
             s.set_witness("baselinePageIDs", texts({"P0", "P9"}));
           },
           detail::WITNESS_PAGE_BINDING_STALE_MESSAGE},
          {"baseline pages as text", [](NativeScenario& s) { s.set_witness("baselinePageIDs", Value("P0")); },
           detail::WITNESS_PAGE_BINDING_STALE_MESSAGE},
      },
      witnessError);
  // Called directly because the scenario stores its witness as a dictionary and can't hold a list
  // in its place.
  const NativeScenario s;
  EXPECT_EQ(outcome([&] {
              detail::validate_structural_native_geometry(Value(Array{}), s.baseline_raw, s.baseline, s.expected,
                                                          Value(s.baseline_page_ids), Value(s.draft_page_ids),
                                                          s.modern(), Value(s.metrics), s.operations);
            }),
            detail::WITNESS_SCHEMA_MESSAGE);
}

// Sizes must be integers within bounds: 20 rows pass and 21 do not, and neither true nor the real
// 6 stands in for an integer.
TEST(StructuralNativeGeometry, GridMetrics) {
  const auto grid = [](Value rows, Value columns) {
    return [=](NativeScenario& s) {
      s.metrics.set("homeScreenIconRows", rows);
      s.metrics.set("homeScreenIconColumns", columns);
    };
  };
  const std::string metrics = detail::WITNESS_GRID_METRICS_MESSAGE;
  expectScenarios(
      {
          // A grid that passes reaches the pins, where the widget needs 6 by 4.
          {"20 by 12", grid(Value::integer(20), Value::integer(12)), detail::NATIVE_WIDGET_GRID_MESSAGE},
          {"16 by 17", grid(Value::integer(16), Value::integer(17)), metrics},
          {"no rows", grid(Value::integer(0), Value::integer(4)), metrics},
          {"21 rows", grid(Value::integer(21), Value::integer(4)), metrics},
          {"boolean rows", grid(Value(true), Value::integer(4)), metrics},
          {"real rows", grid(Value::real(6), Value::integer(4)), metrics},
          {"no columns", [](NativeScenario& s) { s.metrics = without(s.metrics, "homeScreenIconColumns"); }, metrics},
          {"no metrics at all", [](NativeScenario& s) { s.metrics = Dictionary{}; }, metrics},
      },
      witnessError);
}

TEST(StructuralNativeGeometry, ChangedAppsAndArrivals) {
  expectScenarios(
      {
          {"a changed list that is text", [](NativeScenario& s) { s.set_witness("changedAppIDs", Value("A1")); },
           detail::WITNESS_CHANGED_LIST_MESSAGE},
          {"an app listed twice",
           [](NativeScenario& s) {
             // Both entries name an app that is on a draft page, so the repetition alone is what
             // makes the list invalid.
             s.set_changed({"A1", "A1"});
           },
           detail::WITNESS_CHANGED_LIST_MESSAGE},
          {"an empty identity", [](NativeScenario& s) { s.set_changed({""}); }, detail::WITNESS_CHANGED_LIST_MESSAGE},
          {"an app of no draft page", [](NativeScenario& s) { s.set_changed({"D1"}); },
           detail::WITNESS_CHANGED_APP_ABSENT_MESSAGE},
          {"an app listed but not moved", [](NativeScenario& s) { s.set_changed({"A1"}); },
           detail::WITNESS_PIN_DELTAS_MESSAGE},
          {"an app moved but not listed", [](NativeScenario& s) { s.pins_of("P0").set("A1", Value::integer(3)); },
           detail::WITNESS_PIN_DELTAS_MESSAGE},
          {"a Dock app on a page, not listed",
           [](NativeScenario& s) {
             dockToPage(s);
             s.pins_of("P1").set("A3", Value::integer(30));  // never looked at: the arrival fails first
           },
           detail::WITNESS_ARRIVAL_UNMARKED_MESSAGE},
          {"a Dock app on a page, listed",
           [](NativeScenario& s) {
             // An arrival from the Dock needs both the entry in the changed-app list and the
             // appPlacement grant; the case above lacks both and fails on the missing entry.
             dockToPage(s);
             s.set_changed({"D2"});
             grant(s, {"appPlacement"});
           },
           ""},
          {"an app from nowhere",
           [](NativeScenario& s) {
             // N1 is in no baseline page, Dock or folder. It has a pin and is listed as changed,
             // so its missing origin is what is left to refuse.
             NativeScenario::page(s.expected, 1)[2] = app("N1");
             s.pins_of("P1").set("N1", Value::integer(3));
             s.set_changed({"N1"});
           },
           detail::WITNESS_APP_FROM_NOWHERE_MESSAGE},
      },
      witnessError);
}

TEST(StructuralNativeGeometry, AppsLeavingAnchoredFolders) {
  // The captured initializer_list refers to an array that lives until the end of the full
  // expression. The lambdas are therefore to be run inside the expectScenarios call they are
  // written in, not stored for later.
  const auto leaves = [](std::initializer_list<const char*> operations) {
    return [=](NativeScenario& s) {
      childToPage(s);
      grant(s, operations);
    };
  };
  expectScenarios(
      {
          {"under folder membership", leaves({"folderMembership", "appPlacement"}), ""},
          {"without folder membership", leaves({"appPlacement"}), detail::WITNESS_APP_FROM_NOWHERE_MESSAGE},
          {"not listed as changed",
           [](NativeScenario& s) {
             childToPage(s);
             // Must follow childToPage, which lists C1 as changed; the empty list then replaces
             // that entry.
             s.set_changed({});
             grant(s, {"folderMembership", "appPlacement"});
           },
           detail::WITNESS_ARRIVAL_UNMARKED_MESSAGE},
          {"with a changed record",
           [](NativeScenario& s) {
             // The record on the page must equal the one the folder held. With one key added, C1
             // no longer counts as the app that left Work.
             Value changed = app("C1");
             changed.asDictionary()->set("bundleIdentifier", Value("C1"));
             childToPage(s, changed);
             grant(s, {"folderMembership", "appPlacement"});
           },
           detail::WITNESS_APP_FROM_NOWHERE_MESSAGE},
          {"still a child of the target folder",
           [](NativeScenario& s) {
             childToPage(s);
             // Puts the full folder back in the draft and in its binding, so that C1 stands on P0
             // and in Work at once. An app that is still in its folder has not left it.
             NativeScenario::page(s.expected, 0)[2] = s.work;
             s.binding_at(0).set("record", s.work);
             grant(s, {"folderMembership", "appPlacement"});
           },
           detail::WITNESS_APP_FROM_NOWHERE_MESSAGE},
          {"on two draft pages",
           [](NativeScenario& s) {
             childToPage(s);
             // C1 now has a place and a pin on both pages, but one child of a folder can account
             // for just one arrival.
             NativeScenario::page(s.expected, 1)[2] = app("C1");
             s.pins_of("P1").set("C1", Value::integer(3));
             grant(s, {"folderMembership", "appPlacement"});
           },
           detail::WITNESS_APP_FROM_NOWHERE_MESSAGE},
          {"through a folder bound under another identity",
           [](NativeScenario& s) {
             childToPage(s);
             // The anchor names L-work, so a binding under L-other gives no target folder to
             // compare the anchored one with, and C1's departure has no proof.
             s.binding_at(0).set("localFolderID", Value("L-other"));
             grant(s, {"folderMembership", "appPlacement"});
           },
           detail::WITNESS_APP_FROM_NOWHERE_MESSAGE},
      },
      witnessError);
}

TEST(StructuralNativeGeometry, WidgetsAndTargetPins) {
  // Cell 16 is row 4, column 0 of the 4-column grid. The small widget then covers 16, 17, 20 and
  // 21, which are free and end in the last row, so the move itself is valid.
  const auto moveWidget = [](NativeScenario& s) { s.pins_of("P0").set("W1", Value::integer(16)); };
  expectScenarios(
      {
          {"a widget removed", [](NativeScenario& s) { NativeScenario::page(s.expected, 0)[3] = Value(false); },
           detail::WITNESS_WIDGET_MEMBERSHIP_MESSAGE},
          {"a widget moved without its grant", moveWidget, detail::WITNESS_WIDGET_GRANT_MESSAGE},
          {"a widget moved under its grant",
           [&](NativeScenario& s) {
             moveWidget(s);
             grant(s, {"widgetPlacement"});
           },
           ""},
          {"a widget whose page is renamed",
           [](NativeScenario& s) {
             // Renaming P0 counts as a move for whatever is on it. The apps are listed and the app
             // and folder moves granted, which leaves the widget's missing grant as the one thing
             // to refuse.
             s.draft_page_ids[0] = Value("PX");
             s.metadata = Dictionary{{"PX", *s.metadata.find("P0")}, {"P1", *s.metadata.find("P1")}};
             s.binding_at(0).set("pageID", Value("PX"));
             s.set_changed({"A1", "A2"});
             grant(s, {"appPlacement", "crossPageAppMove", "existingFolderPlacement"});
           },
           detail::WITNESS_WIDGET_GRANT_MESSAGE},
          {"a page without metadata holding an app", [](NativeScenario& s) { s.metadata = without(s.metadata, "P1"); },
           detail::WITNESS_TARGET_PINS_MESSAGE},
          {"an empty page without metadata inserted before P1",
           [](NativeScenario& s) {
             // The new page goes to index 2 of the tree but index 1 of the identifiers, because
             // the tree has the Dock in front.
             s.expected.asArray()->insert(s.expected.asArray()->begin() + 2, Value(Array{}));
             s.draft_page_ids.insert(s.draft_page_ids.begin() + 1, Value("PN"));
             // Play's page moves from number 1 to 2, and its binding has to say so. The new page
             // needs no metadata as long as it holds nothing to pin.
             s.binding_at(1).set("pageIndex", Value::integer(2));
           },
           ""},
          {"a page on a 5-by-4 pin grid",
           [](NativeScenario& s) {
             // The pins are those of the scenario; 5 rows against the 6 of the metrics is the sole
             // difference.
             s.metadata.set("P1", page_metadata(pins({{"A3", 0}, {std::string("folder:") + U2, 1}}), 5, 4));
           },
           detail::WITNESS_TARGET_GRID_MESSAGE},
          {"a page whose grid rows are the real 6",
           [](NativeScenario& s) {
             // A page's pin grid is compared by number, so the real 6 equals the integer 6 here,
             // unlike in the grid metrics, where a real is refused.
             s.metadata.set("P1", Value(Dictionary{
                                      {"fixedLocations", pins({{"A3", 0}, {std::string("folder:") + U2, 1}})},
                                      {"fixedLocationsGridRows", Value::real(6)},
                                      {"fixedLocationsGridColumns", Value::integer(4)},
                                  }));
           },
           ""},
          {"an app without pin", [](NativeScenario& s) { s.pins_of("P0") = without(s.pins_of("P0"), "A2"); },
           detail::WITNESS_TARGET_PINS_MESSAGE},
          {"a folder without pin",
           [](NativeScenario& s) { s.pins_of("P1") = without(s.pins_of("P1"), std::string("folder:") + U2); },
           detail::WITNESS_TARGET_PINS_MESSAGE},
          {"a pin of nothing", [](NativeScenario& s) { s.pins_of("P1").set("X", Value::integer(5)); },
           detail::WITNESS_TARGET_PINS_MESSAGE},
          {"a Dock folder binding asks for no pin",
           [](NativeScenario& s) {
             // No pin for U3 exists, yet the sentence is not the one about target pins. The
             // refusal comes from the later binding check: the binding points at Dock index 2, and
             // the Dock holds two records, at 0 and 1.
             s.bindings.push_back(binding("L-dock", U3, "dock", -1, 2, 2, folder("Dock", {"C9"})));
           },
           detail::TARGET_FOLDER_BINDING_STALE_MESSAGE},
      },
      witnessError);
}

// The granted app tags must match the moves found exactly: a missing tag and a superfluous one are
// refused with the same sentence.
TEST(StructuralNativeGeometry, AppOperationTags) {
  const auto swapped = [](bool reorder, std::initializer_list<const char*> operations) {
    return [=](NativeScenario& s) {
      swapA1A2(s, reorder);
      s.set_changed({"A1", "A2"});
      grant(s, operations);
    };
  };
  const auto toOtherPage = [](std::initializer_list<const char*> operations) {
    return [=](NativeScenario& s) {
      Array& p0 = NativeScenario::page(s.expected, 0);
      // Leaves false in A2's place instead of erasing it, so that Work stays at index 2, where its
      // binding expects it.
      p0[1] = Value(false);
      NativeScenario::page(s.expected, 1)[2] = app("A2");
      s.pins_of("P0") = without(s.pins_of("P0"), "A2");
      // Cell 2 of P1 is free, as A3 and Play take 0 and 1.
      s.pins_of("P1").set("A2", Value::integer(2));
      s.set_changed({"A2"});
      grant(s, operations);
    };
  };
  const std::string tags = detail::WITNESS_APP_OPERATIONS_MESSAGE;
  expectScenarios(
      {
          {"cells swapped", swapped(false, {"appPlacement"}), ""},
          {"cells swapped, no tag", swapped(false, {}), tags},
          {"cells swapped, order tag too", swapped(false, {"appPlacement", "withinPageAppOrder"}), tags},
          {"cells and order swapped", swapped(true, {"appPlacement", "withinPageAppOrder"}), ""},
          {"cells and order swapped, placement only", swapped(true, {"appPlacement"}), tags},
          {"order swapped alone",
           [](NativeScenario& s) {
             // No pin changes, so no app is listed as changed and the order tag is needed without
             // appPlacement.
             std::swap(NativeScenario::page(s.expected, 0)[0], NativeScenario::page(s.expected, 0)[1]);
             grant(s, {"withinPageAppOrder"});
           },
           ""},
          {"to another page", toOtherPage({"appPlacement", "crossPageAppMove"}), ""},
          {"to another page, placement only", toOtherPage({"appPlacement"}), tags},
          {"a page move declared without one", [](NativeScenario& s) { grant(s, {"crossPageAppMove"}); }, tags},
          {"grants other than app tags",
           [](NativeScenario& s) {
             // Folder and widget grants are left out of the comparison of app tags, so they may be
             // present although nothing moved.
             grant(s, {"folderMembership", "widgetPlacement"});
           },
           ""},
      },
      witnessError);
}

TEST(StructuralNativeGeometry, CalledChecksAndCheckedInputs) {
  // The first three cases end in a refusal with its own sentence. The last three break the form
  // that the check takes for granted in its inputs, and end in std::invalid_argument instead.
  expectScenarios(
      {
          {"draft page identities short", [](NativeScenario& s) { s.draft_page_ids.pop_back(); },
           "The draft page identities are invalid."},
          {"a folder in the draft Dock", [](NativeScenario& s) { NativeScenario::dock(s.expected).push_back(s.play); },
           detail::NATIVE_DOCK_UNSUPPORTED_MESSAGE},
          {"rows that are a list", [](NativeScenario& s) { s.metrics.set("homeScreenIconRows", Value(Array{})); },
           detail::WITNESS_GRID_METRICS_MESSAGE},
          {"modern pins that are a list",
           [](NativeScenario& s) { s.metadata.set("P1", page_metadata(Value(Array{}))); }, MALFORMED_INPUT},
          {"a binding without its pin key",
           [](NativeScenario& s) { s.bindings[1] = Value(without(s.binding_at(1), "pinKey")); }, MALFORMED_INPUT},
          {"a draft page that is no list", [](NativeScenario& s) { s.expected.asArray()->at(2) = Value(Dictionary{}); },
           MALFORMED_INPUT},
      },
      witnessError);
}

}  // namespace
}  // namespace tessaloom::gridcommit
