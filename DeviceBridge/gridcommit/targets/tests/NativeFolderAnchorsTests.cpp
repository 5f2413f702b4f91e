/*
 * Tests detail::validate_native_folder_anchors, which binds each folder anchor of a witness to one
 * folder of the baseline and returns its page identity and cell. NativeScenario supplies a
 * baseline, page identities and a witness that match; a case edits them, and expectScenarios
 * compares the resulting sentence, an empty one standing for acceptance. The tests go from the
 * outer inputs and the grid over the contents of the baseline to the fields of an anchor, then to
 * overlapping cells and folders that share a name.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DeviceBridge/gridcommit/entry/tests/GridcommitTestSupport.h"
#include "DeviceBridge/gridcommit/state/state_basics.h"
#include "DeviceBridge/gridcommit/targets/native_fixed_locations.h"
#include "DeviceBridge/gridcommit/targets/native_folder_anchors.h"
#include "DeviceBridge/gridcommit/targets/tests/NativeGeometryTestSupport.h"

namespace tessaloom::gridcommit {
namespace {

using namespace tests;

const auto anchorsError = [](const NativeScenario& s) { return s.anchors_error(); };

// The scenario's widget W1 is named `id` in the baseline and in the witness's pins.
void renameWidget(NativeScenario& s, const std::string& id) {
  // Baseline and pins have to agree, or the 255-byte name, which is to be accepted, would fail
  // because the pins no longer match the page.
  NativeScenario::page(s.baseline, 0)[3] = widget(id);
  s.set_witness("fixedLocations", Value(Array{pins({{"A1", 0}, {"A2", 1}, {id, 4}}), pins({{"A3", 0}})}));
}

void observe(NativeScenario& s, size_t anchor, std::initializer_list<const char*> children) {
  // Sets the whole list of children at once; the other fields of the anchor stay as they are.
  s.anchor_at(anchor).set("observedChildAppIDs", texts(children));
}

TEST(NativeFolderAnchors, BindsEachAnchorToItsFolder) {
  const NativeScenario s;
  const detail::FolderAnchorBindings bindings = detail::validate_native_folder_anchors(
      Value(s.witness), s.baseline, Value(s.baseline_page_ids), Value::integer(6), Value::integer(4));
  std::vector<std::string> order;
  for (const auto& entry : bindings) order.push_back(entry.identity);
  EXPECT_EQ(order, (std::vector<std::string>{"L-work", "L-play"}));
  // The page is given by its identity, not by its index, next to the anchor's cell.
  EXPECT_EQ(*bindings.find("L-work"), (detail::FolderAnchorBinding{"P0", 2}));
  EXPECT_EQ(*bindings.find("L-play"), (detail::FolderAnchorBinding{"P1", 1}));

  // Without folders and without anchors nothing is bound, but the pins are still checked.
  NativeScenario plain;
  // Item 2 of page 0 and item 1 of page 1 are the two folders. They go together with the anchors,
  // because the number of anchors has to match the number of folders.
  NativeScenario::page(plain.baseline, 0).erase(NativeScenario::page(plain.baseline, 0).begin() + 2);
  NativeScenario::page(plain.baseline, 1).erase(NativeScenario::page(plain.baseline, 1).begin() + 1);
  plain.witness = without(plain.witness, "folderAnchors");
  EXPECT_TRUE(detail::validate_native_folder_anchors(Value(plain.witness), plain.baseline,
                                                     Value(plain.baseline_page_ids), Value::integer(6),
                                                     Value::integer(4))
                  .empty());
  // A2 is still on page 0 but no longer has a pin, and this is reported even though there is no
  // folder to bind.
  plain.set_witness("fixedLocations", Value(Array{pins({{"A1", 0}, {"W1", 4}}), pins({{"A3", 0}})}));
  EXPECT_EQ(plain.anchors_error(), detail::NATIVE_PINS_NOT_EXACT_MESSAGE);
}

TEST(NativeFolderAnchors, InputsAndGrid) {
  const NativeScenario s;
  const auto call = [&](const Value& witness, const Value& rows, const Value& columns) {
    return errorOf([&] {
      detail::validate_native_folder_anchors(witness, s.baseline, Value(s.baseline_page_ids), rows, columns);
    });
  };
  EXPECT_EQ(call(Value(Array{}), Value::integer(6), Value::integer(4)), detail::NATIVE_WITNESS_SHAPE_MESSAGE);
  EXPECT_EQ(call(Value(s.witness), Value(true), Value::integer(4)), detail::NATIVE_ANCHOR_GRID_MESSAGE);
  EXPECT_EQ(call(Value(s.witness), Value::integer(6), Value::real(4)), detail::NATIVE_ANCHOR_GRID_MESSAGE);
  // The refused sizes differ in cause: 20 by 13 makes 260 cells, 21 by 4 has a side that is too
  // long, and 0 rows leave no cells. 20 by 12 makes 240 and 16 by 16 makes 256, so both get past
  // the grid check.
  const struct {
    int64_t rows, columns;
    std::string sentence;
  } grids[] = {
      // A grid that passes reaches the pins, where the widget needs 6 by 4.
      {20, 12, detail::NATIVE_WIDGET_GRID_MESSAGE}, {16, 16, detail::NATIVE_WIDGET_GRID_MESSAGE},
      {20, 13, detail::NATIVE_ANCHOR_GRID_MESSAGE}, {21, 4, detail::NATIVE_ANCHOR_GRID_MESSAGE},
      {0, 4, detail::NATIVE_ANCHOR_GRID_MESSAGE},
  };
  for (const auto& g : grids) EXPECT_EQ(s.anchors_error(g.rows, g.columns), g.sentence) << g.rows << "x" << g.columns;

  expectScenarios(
      {
          {"a baseline of one list", [](NativeScenario& s) { s.baseline = state({{}}); },
           detail::NATIVE_BASELINE_TREE_MESSAGE},
          {"baseline page identities short", [](NativeScenario& s) { s.baseline_page_ids.pop_back(); },
           "The baseline page identities are invalid."},
          {"anchors as a dictionary", [](NativeScenario& s) { s.set_witness("folderAnchors", Value(Dictionary{})); },
           detail::NATIVE_ANCHOR_LIST_MESSAGE},
      },
      anchorsError);
}

// Apps and widgets share one set of keys across the Dock, the pages and the folders: a Dock app
// repeated inside a folder and a widget named like an app are refused with the same sentence.
TEST(NativeFolderAnchors, BaselineInventory) {
  // The longest identity accepted; one more letter makes the 256 bytes that are refused.
  const std::string long_id(255, 'w');
  expectScenarios(
      {
          {"a folder in the Dock",
           [](NativeScenario& s) { NativeScenario::dock(s.baseline).push_back(folder("Dock", {"C9"})); },
           detail::NATIVE_DOCK_FOLDER_MESSAGE},
          {"a string in the Dock", [](NativeScenario& s) { NativeScenario::dock(s.baseline).push_back(Value("D3")); },
           detail::NATIVE_ORDINARY_PAGES_MESSAGE},
          {"a Dock app inside a folder",
           [](NativeScenario& s) {
             // D1 already sits in the Dock, so its second occurrence makes the key a duplicate.
             s.replace_folders(folder("Work", {"C1", "D1"}, U1), s.play);
           },
           detail::NATIVE_DUPLICATE_KEY_MESSAGE},
          {"a widget named as an app", [](NativeScenario& s) { renameWidget(s, "A3"); },
           detail::NATIVE_DUPLICATE_KEY_MESSAGE},
          {"a folder name that is not text",
           [](NativeScenario& s) {
             NativeScenario::page(s.baseline, 0)[2].asDictionary()->set("displayName", Value::integer(1));
           },
           detail::NATIVE_FOLDER_MALFORMED_MESSAGE},
          {"a folder page that is not a list",
           [](NativeScenario& s) {
             // iconLists has to be a list of lists; here an app identity stands where a page
             // belongs.
             NativeScenario::page(s.baseline, 0)[2].asDictionary()->set("iconLists", texts({"C1"}));
           },
           detail::NATIVE_FOLDER_MALFORMED_MESSAGE},
          {"a string on a page", [](NativeScenario& s) { NativeScenario::page(s.baseline, 1)[2] = Value("x"); },
           detail::NATIVE_UNKNOWN_WIDGET_MESSAGE},
          {"a 255-byte widget identity", [&](NativeScenario& s) { renameWidget(s, long_id); }, ""},
          {"a 256-byte widget identity", [&](NativeScenario& s) { renameWidget(s, long_id + "w"); },
           detail::NATIVE_AMBIGUOUS_WIDGET_MESSAGE},
          {"an encoded surrogate", [](NativeScenario& s) { renameWidget(s, "\xED\xA0\x80"); },
           detail::NATIVE_AMBIGUOUS_WIDGET_MESSAGE},
          {"an empty widget identity", [](NativeScenario& s) { renameWidget(s, ""); },
           detail::NATIVE_AMBIGUOUS_SMALL_WIDGET_MESSAGE},
          {"two folders with equal pages, before any anchor",
           [](NativeScenario& s) {
             // The names differ but the page lists are equal, which is enough to make the two
             // folders ambiguous.
             s.replace_folders(folder("Work", {}), folder("Other", {}));
             // This anchor would be refused by itself; the ambiguity sentence shows that the
             // folders are compared before any anchor is read.
             s.anchors()[0] = Value("not an anchor");
           },
           detail::NATIVE_FOLDERS_AMBIGUOUS_MESSAGE},
          {"one anchor fewer", [](NativeScenario& s) { s.anchors().pop_back(); }, detail::NATIVE_ANCHOR_COUNT_MESSAGE},
          {"one anchor more", [](NativeScenario& s) { s.anchors().push_back(s.anchors()[0]); },
           detail::NATIVE_ANCHOR_COUNT_MESSAGE},
      },
      anchorsError);
}

TEST(NativeFolderAnchors, AnchorFields) {
  const std::string long_id(256, 'l');
  // Returns the edit instead of doing it. Key and value are captured by copy because the edit runs
  // after this lambda has returned.
  const auto set = [](size_t n, const char* key, Value value) {
    return [=](NativeScenario& s) { s.anchor_at(n).set(key, value); };
  };
  // An anchor is bound by page and record together. A record named Play with the child C4 finds no
  // folder in spite of its name, and the unchanged record finds none under P0, since its folder
  // lies on P1. A local identity must differ from the other anchors and also from apps and
  // widgets. Cells run from 0 to 23, so 23 is accepted and 24 refused.
  expectScenarios(
      {
          {"an anchor that is not a dictionary", [](NativeScenario& s) { s.anchors()[1] = Value(Array{}); },
           detail::NATIVE_ANCHOR_SCHEMA_MESSAGE},
          {"an extra key", set(1, "extra", Value(true)), detail::NATIVE_ANCHOR_SCHEMA_MESSAGE},
          {"the child key in other case", set(1, "observedChildAppIds", texts({"C3"})),
           detail::NATIVE_ANCHOR_SCHEMA_MESSAGE},
          {"no cell", [](NativeScenario& s) { s.anchors()[1] = Value(without(s.anchor_at(1), "cellIndex")); },
           detail::NATIVE_ANCHOR_SCHEMA_MESSAGE},
          {"an empty local identity", set(1, "localFolderID", Value("")),
           detail::NATIVE_ANCHOR_IDENTITY_INVALID_MESSAGE},
          {"a 256-byte local identity", set(1, "localFolderID", Value(long_id)),
           detail::NATIVE_ANCHOR_IDENTITY_INVALID_MESSAGE},
          {"an encoded surrogate", set(1, "localFolderID", Value("\xED\xB0\x80")),
           detail::NATIVE_ANCHOR_IDENTITY_INVALID_MESSAGE},
          {"an integer local identity", set(1, "localFolderID", Value::integer(1)),
           detail::NATIVE_ANCHOR_IDENTITY_INVALID_MESSAGE},
          {"a repeated local identity", set(1, "localFolderID", Value("L-work")),
           detail::NATIVE_ANCHOR_IDENTITY_AMBIGUOUS_MESSAGE},
          {"a child app's identity", set(0, "localFolderID", Value("C3")),
           detail::NATIVE_ANCHOR_IDENTITY_AMBIGUOUS_MESSAGE},
          {"a widget's identity", set(0, "localFolderID", Value("W1")),
           detail::NATIVE_ANCHOR_IDENTITY_AMBIGUOUS_MESSAGE},
          {"an unknown page", set(1, "pageID", Value("P9")), detail::NATIVE_ANCHOR_PAGE_MESSAGE},
          {"a page that is not text", set(1, "pageID", Value::integer(1)), detail::NATIVE_ANCHOR_PAGE_MESSAGE},
          {"a boolean cell", set(1, "cellIndex", Value(true)), detail::NATIVE_ANCHOR_CELL_MESSAGE},
          {"cell -1", set(1, "cellIndex", Value::integer(-1)), detail::NATIVE_ANCHOR_CELL_MESSAGE},
          {"cell 24", set(1, "cellIndex", Value::integer(24)), detail::NATIVE_ANCHOR_CELL_MESSAGE},
          {"cell 23", set(1, "cellIndex", Value::integer(23)), ""},
          {"a record that is not data", set(1, "rawRecord", Value("x")), detail::MISSING_PAYLOAD_MESSAGE},
          {"a record of an app", set(1, "rawRecord", raw(app("A3"))), detail::NATIVE_ANCHOR_RECORD_MESSAGE},
          {"a record of another folder", set(1, "rawRecord", raw(folder("Play", {"C4"}))),
           detail::NATIVE_ANCHOR_UNBOUND_MESSAGE},
          {"the record of another page", set(1, "pageID", Value("P0")), detail::NATIVE_ANCHOR_UNBOUND_MESSAGE},
          {"two anchors of one record",
           [](NativeScenario& s) {
             s.anchor_at(1).set("rawRecord", *s.anchor_at(0).find("rawRecord"));
             s.anchor_at(1).set("pageID", Value("P0"));
             // Cell 3 is free on P0, so an overlap cannot be the reason for the refusal; it comes
             // from one folder being claimed twice.
             s.anchor_at(1).set("cellIndex", Value::integer(3));
           },
           detail::NATIVE_ANCHOR_UNBOUND_MESSAGE},
      },
      anchorsError);
}

TEST(NativeFolderAnchors, ChildObservations) {
  // Two sentences are kept apart. A list that is wrong by itself, being empty, holding an empty or
  // repeated child or not being a list, is invalid. A well-formed list that differs from the
  // folder's children is a mismatch, while their order does not matter.
  expectScenarios(
      {
          {"the children in another order",
           [](NativeScenario& s) {
             observe(s, 0, {"C2", "C1"});
           },
           ""},
          {"no children", [](NativeScenario& s) { observe(s, 0, {}); },
           detail::NATIVE_CHILD_OBSERVATION_INVALID_MESSAGE},
          {"an empty child",
           [](NativeScenario& s) {
             observe(s, 0, {"C1", ""});
           },
           detail::NATIVE_CHILD_OBSERVATION_INVALID_MESSAGE},
          {"a child twice",
           [](NativeScenario& s) {
             observe(s, 0, {"C1", "C1"});
           },
           detail::NATIVE_CHILD_OBSERVATION_INVALID_MESSAGE},
          {"a child list that is text",
           [](NativeScenario& s) { s.anchor_at(0).set("observedChildAppIDs", Value("C1")); },
           detail::NATIVE_CHILD_OBSERVATION_INVALID_MESSAGE},
          {"a child missing", [](NativeScenario& s) { observe(s, 0, {"C1"}); },
           detail::NATIVE_CHILD_OBSERVATION_MISMATCH_MESSAGE},
          {"another folder's child",
           [](NativeScenario& s) {
             // Both real children are present, but C3 is one too many: the observation has to be
             // exact, not just complete.
             observe(s, 0, {"C1", "C2", "C3"});
           },
           detail::NATIVE_CHILD_OBSERVATION_MISMATCH_MESSAGE},
      },
      anchorsError);
}

TEST(NativeFolderAnchors, FolderCellsAgainstPinnedFootprints) {
  // A medium widget pinned at 8 covers cells 8 to 15 of its page.
  for (int64_t cell = 6; cell <= 17; ++cell) {
    NativeScenario s;
    NativeScenario::page(s.baseline, 0)[3] = widget("W1", "medium");
    // W1 is pinned clear of the apps at 0 and 1, so the folder's cell is the only thing that
    // varies between the passes.
    s.set_witness("fixedLocations", Value(Array{pins({{"A1", 0}, {"A2", 1}, {"W1", 8}}), pins({{"A3", 0}})}));
    s.anchor_at(0).set("cellIndex", Value::integer(cell));
    // The loop runs from 6 to 17 and so tries two free cells on either side of the widget: 6 and
    // 7, then 16 and 17.
    const bool covered = cell >= 8 && cell <= 15;
    EXPECT_EQ(s.anchors_error(), covered ? detail::NATIVE_FOLDER_OVERLAP_MESSAGE : ACCEPTED) << cell;
  }
  expectScenarios(
      {
          {"on an app's cell", [](NativeScenario& s) { s.anchor_at(1).set("cellIndex", Value::integer(0)); },
           detail::NATIVE_FOLDER_OVERLAP_MESSAGE},
          {"two folders on one cell",
           [](NativeScenario& s) {
             NativeScenario::page(s.baseline, 0).push_back(folder("Read", {"C4"}));
             // Cell 2 already belongs to L-work. The folder is added to the page as well as to the
             // anchors, so that their numbers agree and the overlap is what gets reported.
             s.anchors().push_back(anchor("L-read", "P0", 2, folder("Read", {"C4"})));
           },
           detail::NATIVE_FOLDER_OVERLAP_MESSAGE},
          {"the same cell on another page",
           [](NativeScenario& s) { s.anchor_at(1).set("cellIndex", Value::integer(2)); }, ""},
      },
      anchorsError);
}

TEST(NativeFolderAnchors, SameNameFoldersNeedDistinctObservations) {
  // The two spellings are canonically equivalent in Unicode: one uses a single code point for the
  // accented letter, the other a plain e and a combining accent. Their bytes differ, so a
  // comparison by bytes would not see the same name twice.
  const std::string composed = "Caf\xC3\xA9";
  const std::string decomposed = "Cafe\xCC\x81";
  const auto named = [](std::string first, std::string second) {
    // The folders get different children, so their pages are not ambiguous and only the names can
    // cause a refusal.
    return [=](NativeScenario& s) { s.replace_folders(folder(first, {"C1", "C2"}, U1), folder(second, {"C3"})); };
  };
  // observed is a bit mask: 1 stands for the first folder, 2 for the second and 3 for both.
  const auto both = [&](NativeScenario& s, int observed) {
    named(composed, decomposed)(s);
    if (observed & 1) observe(s, 0, {"C1", "C2"});
    if (observed & 2) observe(s, 1, {"C3"});
  };
  // One observation is not enough for folders of the same name: 1 and 2 are both refused and 3
  // passes. Names that differ only in case count as different and need no observation.
  expectScenarios(
      {
          {"Café twice, both observed", [&](NativeScenario& s) { both(s, 3); }, ""},
          {"Café twice, the first observed", [&](NativeScenario& s) { both(s, 1); }, detail::NATIVE_SAME_NAME_MESSAGE},
          {"Café twice, the second observed", [&](NativeScenario& s) { both(s, 2); }, detail::NATIVE_SAME_NAME_MESSAGE},
          {"Café twice, none observed", [&](NativeScenario& s) { both(s, 0); }, detail::NATIVE_SAME_NAME_MESSAGE},
          {"Work and work", named("Work", "work"), ""},
          {"Work twice", named("Work", "Work"), detail::NATIVE_SAME_NAME_MESSAGE},
      },
      anchorsError);
}

}  // namespace
}  // namespace tessaloom::gridcommit
