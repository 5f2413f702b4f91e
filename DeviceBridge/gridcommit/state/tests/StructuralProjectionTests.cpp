/*
 * Checks the whole comparison of a baseline Home Screen with a requested one, under a list of
 * granted operations. Each test starts from a fixed screen, changes a copy, and passes both states
 * with their page identities to the validator through a helper that returns the outcome as text.
 * Tables cover three kinds of difference: those needing no special grant, those lifted by one
 * particular grant, and those refused whatever is granted. Other tests fix which refusal is
 * reported when several apply, because the order of the checks is part of the behaviour. One test
 * fills the shared work object by hand and runs the folder stages alone.
 */
#include "DeviceBridge/gridcommit/state/structural_projection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "DeviceBridge/gridcommit/entry/module_constants.h"
#include "DeviceBridge/gridcommit/entry/tests/GridcommitTestSupport.h"
#include "DeviceBridge/gridcommit/state/folder_children.h"
#include "DeviceBridge/gridcommit/state/state_basics.h"
#include "DeviceBridge/gridcommit/state/structural_folder_matching.h"
#include "DeviceBridge/gridcommit/state/structural_folders.h"
#include "DeviceBridge/gridcommit/state/structural_identities.h"

namespace tessaloom::gridcommit {
namespace {

using namespace detail;
using plist::Array;
using plist::Dictionary;
using plist::Value;
using tests::errorOf;

// What errorOf returns when validation raises no error, so a row can state acceptance in the same
// field as a refusal message.
constexpr const char* ACCEPTED = "(accepted)";

Value app(const std::string& id) {
  return Value(Dictionary{{"displayIdentifier", Value(id)}, {"bundleIdentifier", Value(id)}});
}

// The size matters as much as the icon type: small and medium ones are treated as known widgets,
// while a custom record of size "huge" is handled as opaque in a later test.
Value widget(const std::string& id, const char* size = "small") {
  return Value(Dictionary{{"iconType", Value("custom")}, {"gridSize", Value(size)}, {"displayIdentifier", Value(id)}});
}

// Puts all children on one page. With an empty uniqueId the key is left out altogether, so the
// record has no unique identifier, as with the newly created folders below.
Value folder(const std::string& name, const std::vector<std::string>& children, const std::string& uniqueId = "") {
  Array page;
  for (const std::string& child : children) page.push_back(app(child));
  Dictionary record{
      {"listType", Value("folder")}, {"displayName", Value(name)}, {"iconLists", Value(Array{Value(page)})}};
  if (!uniqueId.empty()) record.set("uniqueIdentifier", Value(uniqueId));
  return Value(record);
}

// An opaque record: a dictionary of another "iconType".
Value clip(const std::string& id) { return Value(Dictionary{{"iconType", Value("webClip")}, {"title", Value(id)}}); }

// Returns a changed copy, so the record passed in can still serve as the unchanged side of a
// comparison.
Value with(const Value& record, const std::string& key, const Value& value) {
  Dictionary copy = *record.asDictionary();
  copy.set(key, value);
  return Value(copy);
}

// A Home Screen and the identity of each of its pages.
struct Screen {
  Array dock;
  std::vector<std::pair<std::string, Array>> pages;

  // The Dock becomes list 0 and the pages follow in their order, the layout in which the validator
  // reads a state.
  Value state() const {
    Array lists{Value(dock)};
    for (const auto& page : pages) lists.emplace_back(page.second);
    return Value(lists);
  }
  // The Dock has no entry here, so there is one identity fewer than there are lists in the state:
  // three identities for four lists in the base screen.
  Value ids() const {
    Array out;
    for (const auto& page : pages) out.emplace_back(page.first);
    return Value(out);
  }
  // The identity must exist, since the search result is dereferenced directly. The reference goes
  // stale when a page is added to or removed from the vector, so the tests look a page up again
  // after such a step.
  Array& page(const std::string& id) {
    return std::find_if(pages.begin(), pages.end(), [&](const auto& page) { return page.first == id; })->second;
  }
  void erasePage(const std::string& id) {
    pages.erase(std::find_if(pages.begin(), pages.end(), [&](const auto& page) { return page.first == id; }));
  }
};

// Dock: d1 d2 d3
// p1:   a1, a2, folder Work [w1 w2] (with a unique identifier), widgets WA and WB, the
//       opaque clip c1, false
// p2:   b1, the medium widget WC, b2
// p3:   c1
Screen baseScreen() {
  // Later tests address records on p1 by slot: a1 is 0, a2 is 1, the folder 2, WA 3, WB 4, the
  // clip 5 and the padding 6. A changed order here would make those edits hit other records.
  return Screen{{app("d1"), app("d2"), app("d3")},
                {{"p1",
                  {app("a1"), app("a2"), folder("Work", {"w1", "w2"}, "f-work"), widget("WA"), widget("WB"), clip("c1"),
                   Value(false)}},
                 {"p2", {app("b1"), widget("WC", "medium"), app("b2")}},
                 {"p3", {app("c1")}}}};
}

Value names(const std::vector<std::string>& list) {
  Array out;
  for (const std::string& name : list) out.emplace_back(name);
  return Value(out);
}

// Every known operation name.
std::vector<std::string> allOperations() {
  // Copies the library's own list, so a newly added operation is covered without a change here.
  // The copy can be edited by the function below.
  std::vector<std::string> out(ALL_LAYOUT_OPERATIONS.begin(), ALL_LAYOUT_OPERATIONS.end());
  return out;
}

std::vector<std::string> allOperationsBut(const std::string& missing) {
  std::vector<std::string> out = allOperations();
  // A name that is not in the list removes nothing. A misspelt grant would thus leave all
  // operations granted, and the row that expects a refusal would fail.
  std::erase(out, missing);
  return out;
}

// Builds states and identities from the same two screens, so lists and identities agree in number.
// Tests that need them to disagree call the validator directly.
std::string check(const Screen& before, const Screen& after, const std::vector<std::string>& operations,
                  const StructuralProjectionOptions& options = {}) {
  return errorOf([&] {
    validate_structural_projection(before.state(), after.state(), before.ids(), after.ids(), names(operations),
                                   options);
  });
}

TEST(StructuralProjection, AcceptsAnUnchangedScreenAndDirectAppMoves) {
  Screen after = baseScreen();
  EXPECT_EQ(check(baseScreen(), after, {"pageTopology"}), ACCEPTED);
  // A direct app moves between pages and past the opaque record and the folder.
  std::erase_if(after.page("p1"), [](const Value& v) { return typed_equal(v, app("a1")); });
  // With a1 gone, p1 starts a2, Work, WA. The swap that follows makes it WA, Work, a2: the widgets
  // still read WA, WB and the folder still precedes the clip, so neither a widget grant nor an
  // opaque refusal comes into play.
  after.page("p3").push_back(app("a1"));
  std::swap(after.page("p1")[0], after.page("p1")[2]);
  EXPECT_EQ(check(baseScreen(), after, {"pageTopology"}), ACCEPTED);
}

TEST(StructuralProjection, RefusesABrokenEntry) {
  const Screen base = baseScreen();
  const Value operations = names({"pageTopology"});
  // Takes the operations before the identities, while the validator wants them after. Each value
  // is passed on unchanged, so a row can break one argument and leave the others valid.
  const auto run = [&](const Value& baseline, const Value& expected, const Value& ops, const Value& baselineIds,
                       const Value& draftIds, bool library = false) {
    return errorOf([&] {
      validate_structural_projection(baseline, expected, baselineIds, draftIds, ops,
                                     StructuralProjectionOptions{.library_preservation = library});
    });
  };
  const Value state = base.state();
  const Value ids = base.ids();
  // A state with a Dock and no page, which is refused although the Dock itself is well formed.
  const Value noPages(Array{Value(Array{})});
  struct Case {
    const char* what;
    std::function<std::string()> call;
    std::string message;
  };
  const std::string pageTopology = "pageTopology";
  // The name "appPlacement" is known but not structural, so it gets a message of its own instead
  // of the one for a malformed operation list. With the Library kept, the same list is accepted.
  // The identity rows have valid states and operations, and therefore reach the later check: two
  // identities for three pages, or p1 given twice.
  const Case cases[] = {
      {"baseline of the Dock alone", [&] { return run(noPages, state, operations, ids, ids); },
       STRUCTURAL_INVALID_STATE_MESSAGE},
      {"requested state not a list", [&] { return run(state, Value("x"), operations, ids, ids); },
       STRUCTURAL_INVALID_STATE_MESSAGE},
      {"operations empty", [&] { return run(state, state, Value(Array{}), ids, ids); },
       STRUCTURAL_OPERATION_CONTEXT_MESSAGE},
      {"operations repeated",
       [&] {
         return run(state, state, names({pageTopology, pageTopology}), ids, ids);
       },
       STRUCTURAL_OPERATION_CONTEXT_MESSAGE},
      {"operations not an array", [&] { return run(state, state, Value(pageTopology), ids, ids); },
       STRUCTURAL_OPERATION_CONTEXT_MESSAGE},
      {"operation unknown", [&] { return run(state, state, names({"inventoryAppAddition"}), ids, ids); },
       STRUCTURAL_OPERATION_CONTEXT_MESSAGE},
      {"operation not a string", [&] { return run(state, state, Value(Array{Value::integer(1)}), ids, ids); },
       STRUCTURAL_OPERATION_CONTEXT_MESSAGE},
      {"no structural operation", [&] { return run(state, state, names({"appPlacement"}), ids, ids); },
       STRUCTURAL_TRIAL_OPERATION_MESSAGE},
      {"no structural operation, library kept",
       [&] { return run(state, state, names({"appPlacement"}), ids, ids, true); }, ACCEPTED},
      {"baseline identities short",
       [&] {
         return run(state, state, operations, names({"p1", "p2"}), ids);
       },
       "The baseline page identities are invalid."},
      {"draft identities repeated",
       [&] {
         return run(state, state, operations, ids, names({"p1", "p2", "p1"}));
       },
       "The draft page identities are invalid."},
  };
  // The calls capture the local values by reference, so they have to run while those are still in
  // scope.
  for (const Case& c : cases) EXPECT_EQ(c.call(), c.message) << c.what;
}

// Each difference that a grant allows: accepted with every operation, refused with every
// operation but that grant.
TEST(StructuralProjection, EachGrantAllowsItsDifferenceOnly) {
  struct Case {
    const char* what;
    std::string grant;
    std::function<void(Screen&)> change;
    // The message expected when every operation except the grant is allowed. With all of them
    // allowed the row must be accepted.
    std::string refusal;
    // Folder pairs given by the caller. They are passed in both runs of a row, so the missing
    // grant is the only difference between acceptance and refusal.
    std::vector<FolderBinding> bindings = {};
    bool libraryPreservation = false;
  };
  const Case cases[] = {
      {"pages reordered", "pageTopology", [](Screen& s) { std::swap(s.pages[1], s.pages[2]); },
       PAGE_TOPOLOGY_GRANT_MESSAGE},
      {"a page app joins the Dock", "dockMembership",
       [](Screen& s) {
         // c1 has to leave the page before it joins the Dock, or it would stand in two places and
         // be refused as a duplicate. The emptied page stays in the list, so the page topology
         // does not change.
         s.page("p3").clear();
         s.dock.push_back(app("c1"));
       },
       DOCK_MEMBERSHIP_GRANT_MESSAGE},
      {"Dock apps swapped", "dockOrder", [](Screen& s) { std::swap(s.dock[0], s.dock[1]); }, DOCK_ORDER_GRANT_MESSAGE},
      {"a widget moves to another kept page", "widgetPlacement",
       [](Screen& s) {
         // Slot 3 is WA. It is copied to p2 first and erased from p1 next, so the widget exists
         // once on each side.
         s.page("p2").push_back(s.page("p1")[3]);
         s.page("p1").erase(s.page("p1").begin() + 3);
       },
       CROSS_PAGE_WIDGET_GRANT_MESSAGE},
      {"two widgets swapped on their page", "widgetPlacement",
       [](Screen& s) { std::swap(s.page("p1")[3], s.page("p1")[4]); }, WIDGET_ORDER_GRANT_MESSAGE},
      // On an added page the widget has changed page as well, which is checked first.
      {"a widget moves to an added page", "widgetPlacement",
       [](Screen& s) {
         // WC is copied into the new page before the vector grows, and p2 is looked up afresh for
         // the erase, since growth can move the pages in memory.
         s.pages.push_back({"p4", {s.page("p2")[1]}});
         s.page("p2").erase(s.page("p2").begin() + 1);
       },
       CROSS_PAGE_WIDGET_GRANT_MESSAGE},
      {"a bound folder moves to an added page",
       "existingFolderPlacement",
       [](Screen& s) {
         // Slot 2 is the Work folder. It leaves p1 with its children and identifier unchanged, so
         // its place is the only thing that differs.
         s.pages.push_back({"p4", {s.page("p1")[2]}});
         s.page("p1").erase(s.page("p1").begin() + 2);
       },
       FOLDER_MOVE_GRANT_MESSAGE,
       {{0, 0, true}}},
      {"a bound folder moves to another kept page",
       "existingFolderPlacement",
       [](Screen& s) {
         s.page("p3").push_back(s.page("p1")[2]);
         s.page("p1").erase(s.page("p1").begin() + 2);
       },
       FOLDER_MOVE_GRANT_MESSAGE,
       {{0, 0, true}}},
      {"a folder of page apps created on an added page", "folderCreationOrRemoval",
       [](Screen& s) {
         // Takes a1 and a2 off the page, as the new folder holds them. The set of apps on the
         // screen stays the same, so creating the folder is the only change to be granted.
         s.page("p1").erase(s.page("p1").begin(), s.page("p1").begin() + 2);
         s.pages.push_back({"p4", {folder("New", {"a1", "a2"})}});
       },
       FOLDER_ADDED_WITHOUT_GRANT_MESSAGE},
      {"a folder removed with its apps left on the page", "folderCreationOrRemoval",
       [](Screen& s) {
         // Puts w1 into the folder's slot and appends w2, so both children survive as direct apps
         // and no app goes missing. The padding count of p1 stays at one.
         s.page("p1")[2] = app("w1");
         s.page("p1").push_back(app("w2"));
       },
       FOLDER_REMOVED_WITHOUT_GRANT_MESSAGE},
      {"a folder renamed", "folderName",
       [](Screen& s) {
         // The children and the unique identifier are kept, so the record is still the same folder
         // and only its name differs.
         s.page("p1")[2] = folder("Play", {"w1", "w2"}, "f-work");
       },
       FOLDER_NAME_CHANGE_MESSAGE},
      {"a page app joins a folder", "folderMembership",
       [](Screen& s) {
         // The folder is replaced before a1 is erased, because the erase shifts it from slot 2 to
         // slot 1.
         s.page("p1")[2] = folder("Work", {"w1", "w2", "a1"}, "f-work");
         s.page("p1").erase(s.page("p1").begin());
       },
       FOLDER_MEMBERSHIP_CHANGE_MESSAGE},
      {"folder children reordered", "folderChildOrder",
       [](Screen& s) {
         // Same two children with no other change, so neither the name nor the membership grant is
         // involved.
         s.page("p1")[2] = folder("Work", {"w2", "w1"}, "f-work");
       },
       FOLDER_CHILD_REORDER_MESSAGE},
      {"an app left for the Library",
       "appLibraryMembership",
       [](Screen& s) { s.page("p3").clear(); },
       GLOBAL_APP_MEMBERSHIP_MESSAGE,
       {},
       true},
  };
  for (const Case& c : cases) {
    // A fresh screen for each row keeps one row's edit from reaching the next.
    Screen after = baseScreen();
    c.change(after);
    StructuralProjectionOptions options{.explicit_folder_matches = c.bindings,
                                        .library_preservation = c.libraryPreservation};
    EXPECT_EQ(check(baseScreen(), after, allOperations(), options), ACCEPTED) << c.what;
    // Comparing the exact text matters: a refusal for some other reason would show that the row
    // changes more than its grant covers.
    EXPECT_EQ(check(baseScreen(), after, allOperationsBut(c.grant), options), c.refusal) << c.what;
  }
  // The Library grant counts only with the Library kept.
  Screen withoutApp = baseScreen();
  // c1 is now nowhere on the screen. All operations are granted, yet the loss is refused, because
  // library_preservation keeps its default here.
  withoutApp.page("p3").clear();
  EXPECT_EQ(check(baseScreen(), withoutApp, allOperations()), GLOBAL_APP_MEMBERSHIP_MESSAGE);
}

// The folder grant rows of added and deleted pages, checked on the stage itself: through
// the whole check a widget on an added page has always changed page, which is refused first.
TEST(StructuralProjection, AddedPagesNeedTheGrantOfWhatTheyHold) {
  const Value state(Array{Value(Array{}), Value(Array{}), Value(Array{widget("W"), folder("F", {"x"})})});
  // Refers to the third list of the state, which is page p2. The state is a named local so that
  // the reference stays valid.
  const Array& added = *(*state.asArray())[2].asArray();
  StructuralProjectionWork work;
  // p1 is on both sides and p2 only in the draft, which makes p2 the added page. The Dock and p1
  // are given default snapshots on both sides, so they contribute no difference.
  work.baseline_page_ids = {"p1"};
  work.draft_page_ids = {"p1", "p2"};
  work.baseline_snapshots.emplace(ContainerId::page("p1"), StructuralSnapshot{});
  work.baseline_snapshots.emplace(ContainerId::dock(), StructuralSnapshot{});
  work.requested_snapshots.emplace(ContainerId::dock(), StructuralSnapshot{});
  work.requested_snapshots.emplace(ContainerId::page("p1"), StructuralSnapshot{});
  // Built by the library from the real page, so the widget and the folder are classified as in a
  // full run. The work object's own folder list is handed over along with it.
  work.requested_snapshots.emplace(
      ContainerId::page("p2"),
      structural_snapshot(added, "requested page", ContainerId::page("p2"), work.requested_folders));
  // Names the folder's only child as an app that stood directly on a page before, so the new
  // folder is made of page apps.
  work.old_direct_page_apps = {"x"};
  // Both rows grant the new page and the new folder. The first lacks widgetPlacement and is
  // refused for the widget; adding it is enough for acceptance.
  const std::pair<NameSet, std::string> cases[] = {
      {{"pageTopology", "folderCreationOrRemoval"}, TOPOLOGY_WIDGET_GRANT_MESSAGE},
      {{"pageTopology", "widgetPlacement", "folderCreationOrRemoval"}, ACCEPTED},
  };
  for (const auto& [operations, message] : cases) {
    work.operations = operations;
    EXPECT_EQ(errorOf([&] { validate_structural_folder_stages(work, {}); }), message);
  }
}

TEST(StructuralProjection, FoldersOnAddedAndDeletedPagesNeedTheirGrant) {
  // Bound without a move, the folder on the added page still needs "existingFolderPlacement".
  Screen after = baseScreen();
  // Moves Work to a new page, as in the table above. There the binding is marked as a move and the
  // missing grant gives the move message; here the mark is false and the topology message is
  // expected.
  after.pages.push_back({"p4", {after.page("p1")[2]}});
  after.page("p1").erase(after.page("p1").begin() + 2);
  const std::vector<FolderBinding> bindings{{0, 0, false}};
  EXPECT_EQ(
      check(baseScreen(), after, allOperationsBut("existingFolderPlacement"), {.explicit_folder_matches = bindings}),
      TOPOLOGY_FOLDER_GRANT_MESSAGE);
  // A deleted page holding a folder that is removed needs "folderCreationOrRemoval"
  // through the matching.
  Screen removed = baseScreen();
  // This screen is the baseline, although it is called removed; the one called kept is the
  // request. There p4 is gone and o1 stands directly on p3, so no app is lost and the folder's
  // removal is the only issue left.
  removed.pages.push_back({"p4", {folder("Old", {"o1"}, "f-old")}});
  Screen kept = baseScreen();
  kept.page("p3").push_back(app("o1"));
  EXPECT_EQ(check(removed, kept, allOperationsBut("folderCreationOrRemoval")), FOLDER_REMOVED_WITHOUT_GRANT_MESSAGE);
  EXPECT_EQ(check(removed, kept, allOperations()), ACCEPTED);
}

// Differences that no grant allows.
TEST(StructuralProjection, RefusesWhatNoGrantAllows) {
  struct Case {
    const char* what;
    std::function<void(Screen&)> change;
    std::string refusal;
  };
  // The rows run with all operations granted and the Library kept, so no refusal here can be put
  // down to a missing grant. Some rows also show precedence: the page added with padding holds an
  // app unknown to the baseline, yet the padding is what gets reported.
  const Case cases[] = {
      {"Dock padding added", [](Screen& s) { s.dock.push_back(Value(false)); }, DOCK_FALSE_PADDING_MESSAGE},
      {"an added page with padding",
       [](Screen& s) {
         s.pages.push_back({"p4", {Value(false), app("x")}});
       },
       NEW_PAGE_FALSE_PADDING_MESSAGE},
      {"a retained page's padding dropped", [](Screen& s) { s.page("p1").pop_back(); },
       RETAINED_PAGE_FALSE_PADDING_MESSAGE},
      {"an app in the Dock and on a page", [](Screen& s) { s.page("p3").push_back(app("d1")); },
       DUPLICATE_APP_IDENTIFIER_MESSAGE},
      {"an app on two pages", [](Screen& s) { s.page("p3").push_back(app("b1")); }, DUPLICATE_APP_IDENTIFIER_MESSAGE},
      {"an app on a page and in a folder", [](Screen& s) { s.page("p3").push_back(app("w1")); },
       DUPLICATE_APP_IDENTIFIER_MESSAGE},
      {"an app's icon date changed",
       [](Screen& s) { s.page("p3")[0] = with(app("c1"), "iconModDate", Value::date(1)); },
       RETAINED_APP_RECORD_MESSAGE},
      {"a folder child's record changed",
       [](Screen& s) {
         Value changed = folder("Work", {"w1", "w2"}, "f-work");
         Dictionary record = *changed.asDictionary();
         // Replaces the child list with one in which only w2 has gained a display name.
         // Membership, order and folder name are as before, so the refusal is about the record of
         // a retained app.
         record.set("iconLists", Value(Array{Value(Array{app("w1"), with(app("w2"), "displayName", Value("W"))})}));
         s.page("p1")[2] = Value(record);
       },
       RETAINED_APP_RECORD_MESSAGE},
      {"a folder moved to another page unbound",
       [](Screen& s) {
         // The same move as in the grant table, but without a binding. The message therefore asks
         // for the binding, although the placement grant is present.
         s.page("p3").push_back(s.page("p1")[2]);
         s.page("p1").erase(s.page("p1").begin() + 2);
       },
       FOLDER_MOVE_BINDING_MESSAGE},
      {"an opaque record changed", [](Screen& s) { s.page("p1")[5] = clip("c2"); }, OPAQUE_SEQUENCE_CHANGED_MESSAGE},
      {"an opaque record added", [](Screen& s) { s.page("p3").push_back(Value("text")); },
       OPAQUE_SEQUENCE_CHANGED_MESSAGE},
      {"an opaque record added to the Dock", [](Screen& s) { s.dock.push_back(Value(true)); },
       OPAQUE_SEQUENCE_CHANGED_MESSAGE},
      {"an opaque record moved past the folder",
       [](Screen& s) {
         // Copied first, because the erase destroys the original. Inserted at slot 1, the clip
         // stands before the folder instead of after it, which changes their common sequence.
         const Value clipRecord = s.page("p1")[5];
         s.page("p1").erase(s.page("p1").begin() + 5);
         s.page("p1").insert(s.page("p1").begin() + 1, clipRecord);
       },
       OPAQUE_SEQUENCE_CHANGED_MESSAGE},
      {"an opaque record moved to another page",
       [](Screen& s) {
         s.page("p3").push_back(s.page("p1")[5]);
         s.page("p1").erase(s.page("p1").begin() + 5);
       },
       OPAQUE_SEQUENCE_CHANGED_MESSAGE},
      {"an opaque record on an added page",
       [](Screen& s) {
         s.pages.push_back({"p4", {clip("c9")}});
       },
       TOPOLOGY_OPAQUE_RECORD_MESSAGE},
  };
  for (const Case& c : cases) {
    Screen after = baseScreen();
    c.change(after);
    EXPECT_EQ(check(baseScreen(), after, allOperations(), {.library_preservation = true}), c.refusal) << c.what;
  }
}

TEST(StructuralProjection, DeletedPagesAreJudgedByWhatTheyHeld) {
  // Builds the baseline, not the request: the extra page p0 exists there and is missing from the
  // requested screen, which makes it a deleted page.
  const auto withPage = [](Array page) {
    Screen s = baseScreen();
    s.pages.insert(s.pages.begin(), {"p0", std::move(page)});
    return s;
  };
  // A page of direct apps alone may go with its apps moved elsewhere, whatever else is granted.
  Screen after = baseScreen();
  // The app from p0 reappears on p3, so deleting the page loses no app and the outcome depends on
  // what else the page held.
  after.page("p3").push_back(app("z1"));
  EXPECT_EQ(check(withPage({app("z1")}), after, {"pageTopology"}), ACCEPTED);
  // Padding on the deleted page is enough for a refusal, even with all operations granted and the
  // app safely on p3. The next line shows the same for a text entry, which counts as an opaque
  // record.
  EXPECT_EQ(check(withPage({app("z1"), Value(false)}), after, allOperations()), DELETED_PAGE_FALSE_PADDING_MESSAGE);
  EXPECT_EQ(check(withPage({app("z1"), Value("text")}), after, allOperations()), TOPOLOGY_OPAQUE_RECORD_MESSAGE);
}

TEST(StructuralProjection, ChecksTheDockMembershipBeforeItsOrder) {
  // Puts the named apps in the Dock and the remaining ones of d1 to d4 and c1 on p3. The total set
  // of apps stays the same for any Dock, so no row is refused over a lost or doubled app.
  const auto dock = [](std::vector<std::string> ids) {
    Screen s = baseScreen();
    s.dock.clear();
    for (const std::string& id : ids) s.dock.push_back(app(id));
    s.page("p3").clear();
    for (const char* id : {"d1", "d2", "d3", "d4", "c1"}) {
      if (std::find(ids.begin(), ids.end(), id) == ids.end()) s.page("p3").push_back(app(id));
    }
    return s;
  };
  // The Dock holds d1, d2, d3, which leaves d4 and c1 on p3.
  const Screen before = dock({"d1", "d2", "d3"});
  const struct {
    std::vector<std::string> dock;
    std::string message;
  } cases[] = {
      {{"d2", "d1", "d3"}, DOCK_ORDER_GRANT_MESSAGE},
      {{"d1", "d2", "d3", "d4"}, DOCK_MEMBERSHIP_GRANT_MESSAGE},
      {{"d3", "d1", "d4"}, DOCK_MEMBERSHIP_GRANT_MESSAGE},
  };
  // In d3, d1, d4 the membership and the order both differ, since d2 left, d4 came in and d3 now
  // precedes d1. The membership message is expected, so that check comes first.
  for (const auto& c : cases) EXPECT_EQ(check(before, dock(c.dock), {"pageTopology"}), c.message);
  // With membership granted, only the order of the apps kept on both sides counts.
  EXPECT_EQ(check(before, dock({"d1", "d2", "d3", "d4"}), {"dockMembership"}), ACCEPTED);
  // The apps on both sides are d1 and d3, and they are now reversed, so the order grant is still
  // needed. In the line above, d4 is only appended and the shared order d1, d2, d3 holds.
  EXPECT_EQ(check(before, dock({"d3", "d1", "d4"}), {"dockMembership"}), DOCK_ORDER_GRANT_MESSAGE);
}

TEST(StructuralProjection, ReportsThePageOfTheSmallestIdentityFirst) {
  // "p0" sorts before "p1" although it stands last.
  Screen before = baseScreen();
  before.pages.push_back({"p0", {app("z1")}});
  Screen after = before;
  // d1 already stands in the Dock, so p1 now carries a duplicate, while p0 is still unchanged.
  after.page("p1").push_back(app("d1"));
  EXPECT_EQ(check(before, after, {"pageTopology"}), DUPLICATE_APP_IDENTIFIER_MESSAGE);
  // The duplicate on p1 remains, and p0 gains padding it did not have. The padding message now
  // wins, because p0 is examined before p1 by identity, not by position.
  after.page("p0").push_back(Value(false));
  EXPECT_EQ(check(before, after, {"pageTopology"}), RETAINED_PAGE_FALSE_PADDING_MESSAGE);
}

TEST(StructuralProjection, KnownWidgetsStayAsTheyWere) {
  struct Case {
    const char* what;
    std::function<void(Screen&)> change;
    std::vector<std::string> operations;
    std::string message;
  };
  // Removing, adding or altering a known widget is refused with all operations granted. Moving one
  // past apps on its own page needs no widget grant, and reordered pages take their widgets along,
  // because pages are matched by identity. The last row exchanges WA and WC between two pages;
  // without widgetPlacement the cross-page message is given.
  const Case cases[] = {
      {"a widget removed", [](Screen& s) { s.page("p1").erase(s.page("p1").begin() + 3); }, allOperations(),
       KNOWN_WIDGET_CHANGED_MESSAGE},
      {"a widget added", [](Screen& s) { s.page("p3").push_back(widget("WN")); }, allOperations(),
       KNOWN_WIDGET_CHANGED_MESSAGE},
      {"a widget's size changed", [](Screen& s) { s.page("p2")[1] = widget("WC", "large"); }, allOperations(),
       KNOWN_WIDGET_CHANGED_MESSAGE},
      {"a widget's selection changed",
       [](Screen& s) { s.page("p2")[1] = with(widget("WC", "medium"), "userSelectedElementIdentifier", Value("e")); },
       allOperations(), KNOWN_WIDGET_CHANGED_MESSAGE},
      {"a widget named as a requested folder child",
       [](Screen& s) {
         // WA keeps its place as a widget on p1 while the folder names the same identifier as an
         // app. An identity may not be both.
         s.page("p1")[2] = folder("Work", {"w1", "w2", "WA"}, "f-work");
       },
       allOperations(), WIDGET_APP_COLLISION_MESSAGE},
      {"a widget moved past apps on its page",
       [](Screen& s) { std::swap(s.page("p2")[0], s.page("p2")[1]); },
       {"folderName"},
       ACCEPTED},
      {"pages reordered with their widgets",
       [](Screen& s) { std::swap(s.pages[0], s.pages[1]); },
       {"pageTopology"},
       ACCEPTED},
      {"a widget moved to another page and reordered", [](Screen& s) { std::swap(s.page("p1")[3], s.page("p2")[1]); },
       allOperationsBut("widgetPlacement"), CROSS_PAGE_WIDGET_GRANT_MESSAGE},
  };
  for (const Case& c : cases) {
    Screen after = baseScreen();
    c.change(after);
    EXPECT_EQ(check(baseScreen(), after, c.operations, {.library_preservation = true}), c.message) << c.what;
  }
  // The widget's label names the side whose identity is bad.
  Screen after = baseScreen();
  // WA now stands on p1 and p3. Run forwards, the repeated identity is in the request; with the
  // two screens exchanged it is in the baseline, and the message changes sides with it.
  after.page("p3").push_back(widget("WA"));
  EXPECT_EQ(check(baseScreen(), after, allOperations()), "A requested widget identity is ambiguous.");
  EXPECT_EQ(check(after, baseScreen(), allOperations()), "A baseline widget identity is ambiguous.");
}

TEST(StructuralProjection, ACustomWidgetOfAnotherSizeIsAnOpaqueRecord) {
  Screen before = baseScreen();
  before.page("p2").push_back(widget("WX", "huge"));
  Screen after = before;
  // p2 goes from b1, WC, b2, WX to b1, WX, b2, WC. WX is the only opaque record there and no
  // folder stands beside it, so passing apps and a known widget leaves the opaque sequence alone.
  std::swap(after.page("p2").back(), after.page("p2")[1]);
  EXPECT_EQ(check(before, after, {"pageTopology"}), ACCEPTED);
  // Slot 1 is WX after the swap. Moving it to p3 is refused even with widgetPlacement granted,
  // unlike the same move of a known widget.
  after.page("p3").push_back(after.page("p2")[1]);
  after.page("p2").erase(after.page("p2").begin() + 1);
  EXPECT_EQ(check(before, after, allOperations()), OPAQUE_SEQUENCE_CHANGED_MESSAGE);
}

TEST(StructuralProjection, OpaqueSequencesNameRetainedFoldersByTheirBaseline) {
  Screen before = baseScreen();
  // Slot 6 was the padding, so Games goes between the clip and the padding. The sequence to
  // compare is then Work, clip, Games.
  before.page("p1").insert(before.page("p1").begin() + 6, folder("Games", {"g1"}, "f-games"));
  // The two kept folders swapped around the opaque record, with the record in between.
  Screen after = before;
  // Turns the sequence into Games, clip, Work. The clip has not moved, but the folders around it
  // are told apart, so the change is noticed.
  std::swap(after.page("p1")[2], after.page("p1")[6]);
  EXPECT_EQ(check(before, after, allOperations()), OPAQUE_SEQUENCE_CHANGED_MESSAGE);
  // A folder created beside them and one removed leave the sequence as it was.
  Screen created = before;
  // The new folder is inserted before a1 is erased, so slot 3 is still the place right after Work.
  // The kept records read Work, clip, Games as before.
  created.page("p1").insert(created.page("p1").begin() + 3, folder("New", {"a1"}));
  created.page("p1").erase(created.page("p1").begin());
  EXPECT_EQ(check(before, created, allOperations()), ACCEPTED);
  Screen removed = before;
  // Replaces Games with its only child in the same slot, so the app survives and the folder's
  // removal is the only difference.
  removed.page("p1")[6] = app("g1");
  EXPECT_EQ(check(before, removed, allOperations()), ACCEPTED);
  // A moved, bound folder leaves both sequences.
  Screen moved = before;
  moved.page("p3").push_back(moved.page("p1")[2]);
  moved.page("p1").erase(moved.page("p1").begin() + 2);
  // Work is folder 0 in the baseline. After the move Games comes first on p1 and Work follows on
  // p3, so Work is folder 1 in the request; true marks the pair as a move.
  const std::vector<FolderBinding> bindings{{0, 1, true}};
  EXPECT_EQ(check(before, moved, allOperations(), {.explicit_folder_matches = bindings}), ACCEPTED);
}

}  // namespace
}  // namespace tessaloom::gridcommit
