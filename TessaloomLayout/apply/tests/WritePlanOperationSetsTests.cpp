// The change kinds the write plans admit, when a draft is worth the richer payload, and
// the canonical record lists that decide whether two layouts hold the same content.
#include <gtest/gtest.h>

#include <functional>

#include "TessaloomLayout/apply/ApplyRecoveryCoordinator.h"
#include "TessaloomLayout/model/ApplyRecoveryError.h"
#include "TessaloomLayout/model/CanonicalPropertyList.h"
#include "platform/plist/PlistCodec.h"
#include "test-support/LayoutBuilder.h"
#include "test-support/SpringBoardFixtures.h"
#include "test-support/ThrownError.h"

namespace tessaloom::apply {
namespace {

using Coordinator = ApplyRecoveryCoordinator;
using model::Item;
using model::Layout;
using plist::Value;
using reading::ReturnedOrderDraftOperation;
using reading::ReturnedOrderDraftOperationSet;
using testing::at;
using enum ReturnedOrderDraftOperation;
namespace sb = testing::springboard;

// Every kind in `returnedDraftOperations` is also in `richerDraftOperations`, which adds app
// placement, page topology and widget placement. `nonInventoryOperations` holds each listed kind
// except `inventoryAppAddition`, so it takes in the two kinds the richer set refuses, folder
// creation or removal and App Library membership.
TEST(WritePlanOperationSets, EachKindBelongsToTheSetsItIsAdmittedBy) {
  struct Row {
    ReturnedOrderDraftOperation kind;
    bool returned;
    bool richer;
    bool nonInventory;
  };
  const Row rows[] = {
      {appPlacement, false, true, true},
      {withinPageAppOrder, true, true, true},
      {crossPageAppMove, true, true, true},
      {dockOrder, true, true, true},
      {dockMembership, true, true, true},
      {existingFolderPlacement, true, true, true},
      {folderName, true, true, true},
      {folderChildOrder, true, true, true},
      {folderMembership, true, true, true},
      {folderCreationOrRemoval, false, false, true},
      {pageTopology, false, true, true},
      {widgetPlacement, false, true, true},
      {appLibraryMembership, false, false, true},
      {inventoryAppAddition, true, true, false},
  };
  for (const Row& row : rows) {
    // The expectations below compare plain booleans, so the trace is what tells which kind a
    // failure belongs to.
    SCOPED_TRACE(reading::rawValue(row.kind));
    EXPECT_EQ(Coordinator::returnedDraftOperations().contains(row.kind), row.returned);
    EXPECT_EQ(Coordinator::richerDraftOperations().contains(row.kind), row.richer);
    EXPECT_EQ(Coordinator::nonInventoryOperations().contains(row.kind), row.nonInventory);
  }
  // Built once and shared.
  EXPECT_EQ(&Coordinator::nonInventoryOperations(), &Coordinator::nonInventoryOperations());
}

TEST(WritePlanOperationSets, TheAuthoredPathAdmitsMostAndWinsOverTheGeneralRemoval) {
  // A copy, so the insert below leaves the coordinator's own set as it is. Since the richer set
  // already has `folderMembership`, only `folderCreationOrRemoval` is new here.
  ReturnedOrderDraftOperationSet generalRemoval = Coordinator::richerDraftOperations();
  generalRemoval.insert({folderCreationOrRemoval, folderMembership});
  struct Row {
    bool authored;
    bool generalRemoval;
    ReturnedOrderDraftOperationSet admitted;
  };
  // The authored set is not a superset of the general removal one: it adds `appLibraryMembership`
  // but lacks `inventoryAppAddition`. The last row therefore expects exactly the non-inventory
  // set, not a union of the two.
  const Row rows[] = {
      {false, false, Coordinator::richerDraftOperations()},
      {false, true, generalRemoval},
      {true, false, Coordinator::nonInventoryOperations()},
      {true, true, Coordinator::nonInventoryOperations()},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(Coordinator::admittedRicherOperations(row.authored, row.generalRemoval), row.admitted)
        << row.authored << row.generalRemoval;
  }
  EXPECT_FALSE(generalRemoval.contains(appLibraryMembership));
}

// Page 0: apps a (0,0), b (1,0), folder "Tools" [t1, t2] (2,0), empty folder "Empty"
// (3,0), widget w (0,1, 2 x 2). Page 1: app c. Dock: d1, d2.
Layout baseline() {
  return testing::LayoutBuilder()
      .apps({"a", "b", "c", "d1", "d2", "t1", "t2"})
      .folder("tools", "Tools", {{"t1", "t2"}})
      .folder("empty", "Empty", {{}})
      .widget("w")
      .page("p0", {at(Item::app("a"), 0, 0), at(Item::app("b"), 1, 0), at(Item::folder("tools"), 2, 0),
                   at(Item::folder("empty"), 3, 0), at(Item::widget("w"), 0, 1, 2, 2)})
      .page("p1", {at(Item::app("c"), 0, 0)})
      .dock({Item::app("d1"), Item::app("d2")})
      .captured();
}

// Returns a reference into `layout`, so assigning to its cells edits the draft in place.
model::Placement& placed(Layout& layout, const Item& item) { return testing::placementIn(layout, item); }

// `id` must name a folder of the layout, because `erase` needs a valid iterator. The folder's apps
// get no new place here; a caller that wants them on a page has to add them itself.
void removeFolder(Layout& layout, const std::string& id) {
  auto folders = layout.folders.edit();
  folders.erase(std::find_if(folders.begin(), folders.end(), [&](const model::Folder& f) { return f.id == id; }));
  for (model::Page& page : layout.pages.edit()) {
    std::erase_if(page.placements.edit(), [&](const model::Placement& p) { return p.item == Item::folder(id); });
  }
}

// An app the Read's installed-app inventory added, waiting in the App Bank.
Layout withInventoryApp(Layout layout) {
  // The new app has to appear in three places to count as inventory: the app list, the bank and
  // the acquisition's inventory IDs. The last is written through `layout.acquisition`, so the
  // layout passed in must already have one.
  layout.apps.edit().push_back(model::App{"x", "com.example.x", "x", {}});
  layout.bank = std::vector<Item>{Item::app("x")};
  layout.acquisition->inventoryAppIDs = std::vector<std::string>{"x"};
  return layout;
}

// The expected answers depend on the kind of change and on two flags, whose meaning shows in the
// row names: `folderFlag` says the folder bindings are complete, `positionFlag` that app positions
// are known. A one-cell move needs the second and a rename the first, while Dock, widget and page
// changes are preferred with neither.
TEST(WritePlanOperationSets, PrefersTheRicherPayloadForKindsOnlyItCanPin) {
  using Edit = std::function<void(Layout&)>;
  const Edit unchanged = [](Layout&) {};
  // "c" is the only app on page 1, so going from column 0 to 1 changes its cell but not the order
  // of apps. Only known positions can reveal such a move.
  const Edit moveCOneCell = [](Layout& l) { placed(l, Item::app("c")).cells.column = 1; };
  const Edit addInventoryApp = [](Layout& l) {
    // Emptying the bank while placing "x" moves the app instead of leaving it in two places at
    // once.
    l.bank = std::vector<Item>{};
    l.pages.edit()[1].placements.edit().push_back(at(Item::app("x"), 3, 3));
  };
  struct Row {
    const char* name;
    Edit edit;
    bool folderFlag;
    bool positionFlag;
    bool prefers;
  };
  const Row rows[] = {
      {"unchanged", unchanged, true, true, false},
      {"inventory addition only", addInventoryApp, true, true, false},
      {"inventory addition with a moved app",
       [&](Layout& l) {
         // The same move alone, with the same flags, is preferred in the "app one cell over" row,
         // so the inventory addition is what turns the answer to false.
         addInventoryApp(l);
         moveCOneCell(l);
       },
       false, true, false},
      {"app one cell over, positions unknown", moveCOneCell, false, false, false},
      {"app one cell over", moveCOneCell, false, true, true},
      {"apps swapped on a page",
       [](Layout& l) {
         // Both apps share cell (1,0) until the next line runs, which does no harm because
         // `placed` finds them by item, not by cell.
         placed(l, Item::app("a")).cells.column = 1;
         placed(l, Item::app("b")).cells.column = 0;
       },
       true, false, false},
      {"folder removed, its apps placed",
       [](Layout& l) {
         // "t1" and "t2" lose their folder, so they go to the free cells beside "c" at (0,0). The
         // empty folder's removal moves no app, and is not preferred even with `folderFlag` set.
         removeFolder(l, "tools");
         l.pages.edit()[1].placements.edit().push_back(at(Item::app("t1"), 1, 0));
         l.pages.edit()[1].placements.edit().push_back(at(Item::app("t2"), 2, 0));
       },
       false, false, true},
      {"empty folder removed", [](Layout& l) { removeFolder(l, "empty"); }, true, false, false},
      {"folder renamed, bindings partial", [](Layout& l) { l.folders.edit()[0].displayName = "Kit"; }, false, false,
       false},
      {"folder renamed, bindings complete", [](Layout& l) { l.folders.edit()[0].displayName = "Kit"; }, true, false,
       true},
      {"Dock reordered",
       [](Layout& l) {
         l.dock = std::vector<Item>{Item::app("d2"), Item::app("d1")};
       },
       false, false, true},
      {"widget moved", [](Layout& l) { placed(l, Item::widget("w")).cells.row = 2; }, false, false, true},
      {"page added",
       [](Layout& l) { l.pages.edit().push_back(model::Page("p2", model::PageVisibility::visible, {}, {})); }, false,
       false, true},
  };
  // "x" already waits in the bank before any edit, so the rows that leave it there also check that
  // a waiting app alone is not taken for an addition.
  const Layout before = withInventoryApp(baseline());
  for (const Row& row : rows) {
    // Each row edits its own copy, so no change carries over to the next row.
    Layout draft = before;
    row.edit(draft);
    EXPECT_EQ(Coordinator::prefersRicherPayload(before, draft, row.folderFlag, row.positionFlag), row.prefers)
        << row.name;
  }
}

TEST(WritePlanOperationSets, PageAppPositionsListTheAppsOfAPageWithTheirLinearCell) {
  const Layout wide =
      testing::LayoutBuilder({5, 6})
          .apps({"a", "b"})
          .folder("f", "F", {{}})
          .widget("w")
          .unknown("u")
          .page("p", {at(Item::app("b"), 1, 2), at(Item::folder("f"), 0, 0), at(Item::widget("w"), 2, 0, 2, 2),
                      at(Item::unknown("u"), 4, 4), at(Item::app("a"), 4, 5)});
  // The last three numbers are row, column and row * 5 + column on this grid of 5 columns: "b"
  // gives 2 * 5 + 1 = 11 and "a" gives 5 * 5 + 4 = 29, the last cell. The folder, widget and
  // unknown item are left out, and "b" before "a" shows the list is not sorted by id.
  EXPECT_EQ(Coordinator::pageAppPositions(wide.pages[0], wide),
            (std::vector<PageAppPosition>{{"b", "p", 2, 1, 11}, {"a", "p", 5, 4, 29}}));
}

model::Bytes binary(const plist::Dictionary& record) { return model::Bytes(sb::binary(Value(record))); }
model::Bytes xml(const plist::Dictionary& record) { return model::Bytes(sb::xml(Value(record))); }
model::Bytes canonical(const plist::Dictionary& record) {
  return model::Bytes(model::encodeCanonicalPropertyList(Value(record)));
}

TEST(CanonicalRecordLists, AppsAreComparedInIdOrderWhateverTheirEncoding) {
  const plist::Dictionary a = sb::app("a");
  const plist::Dictionary b = sb::app("b");
  // The input has "b" first and mixes XML with binary, so a match needs both the sort by id and
  // the re-encoding to canonical bytes.
  EXPECT_EQ(Coordinator::canonicalRecordsOrderedByKey({{"b", {}, {}, xml(b)}, {"a", {}, {}, binary(a)}}),
            (std::vector<model::Bytes>{canonical(a), canonical(b)}));

  const auto failure = testing::thrownErrorCase<model::ApplyRecoveryError>([] {
    Coordinator::canonicalRecordsOrderedByKey({{"a", {}, {}, model::Bytes::fromString("not a plist")}});
  });
  EXPECT_EQ(failure, model::ApplyRecoveryErrorCase::invalidState);
}

TEST(CanonicalRecordLists, PreservedItemsAreSortedByTheirUnsignedBytes) {
  // "é" is 0xC3 0xA9 in UTF-8: above "z" unsigned, below it when bytes are read as signed.
  const plist::Dictionary high = sb::widget("é");
  const plist::Dictionary low = sb::widget("z");
  const std::vector<model::Bytes> expected{canonical(low), canonical(high)};
  // The ids would put the "é" record first, as "1", yet "z" is expected first: the bytes decide,
  // not the id. The next line swaps the input order to show that it has no effect either.
  EXPECT_EQ(Coordinator::canonicalRecordsOrderedByBytes({{"1", {}, binary(high)}, {"2", {}, xml(low)}}), expected);
  EXPECT_EQ(Coordinator::canonicalRecordsOrderedByBytes({{"2", {}, xml(low)}, {"1", {}, binary(high)}}), expected);

  const auto failure = testing::thrownErrorCase<model::ApplyRecoveryError>([] {
    // An empty record is refused, not skipped.
    Coordinator::canonicalRecordsOrderedByBytes({{"1", {}, model::Bytes{}}});
  });
  EXPECT_EQ(failure, model::ApplyRecoveryErrorCase::invalidState);
}

// The id and the model's own name are the same for every folder built here, so differences between
// results can come only from the record bytes.
model::Folder folderOf(model::Bytes record) { return model::Folder{"f", "Shown", {}, std::move(record)}; }

TEST(CanonicalRecordLists, FolderRecordsCompareWithoutTheirNames) {
  const plist::Dictionary games = sb::folder({plist::Array{Value(sb::app("g1"))}}, "Games");
  plist::Dictionary renamed = games;
  renamed.set("displayName", Value("Play"));
  plist::Dictionary unnamed;
  for (const auto& [key, value] : games) {
    if (key != "displayName") unnamed.set(key, value);
  }
  // Keeps the name "Games" and changes only the child app, so the inequality expected below must
  // come from the folder's content.
  plist::Dictionary otherChild = games;
  otherChild.set("iconLists", Value(plist::Array{Value(plist::Array{Value(sb::app("g2"))})}));
  const plist::Dictionary tools = sb::folder({plist::Array{Value(sb::app("t1"))}}, "Tools");

  const auto records = [](std::vector<model::Bytes> opaque) {
    std::vector<model::Folder> folders;
    for (model::Bytes& bytes : opaque) folders.push_back(folderOf(std::move(bytes)));
    return Coordinator::canonicalRecordsIgnoringDisplayName(folders);
  };
  const std::vector<model::Bytes> reference = records({binary(games), binary(tools)});
  EXPECT_EQ(records({xml(renamed), xml(tools)}), reference);
  // Covers two things at once: a record with no `displayName` equals one that has it, and the
  // order of the folders passed in does not matter.
  EXPECT_EQ(records({binary(tools), binary(unnamed)}), reference);
  EXPECT_NE(records({binary(otherChild), binary(tools)}), reference);

  struct Refusal {
    const char* name;
    model::Bytes record;
    // Chooses the expected exception. A record that decodes to something other than a dictionary
    // gives `invalidState`, while bytes that cannot be parsed give a `PlistError`, unlike the two
    // functions tested above, which report `invalidState` for unreadable bytes as well.
    bool propertyListError;
  };
  const Refusal refusals[] = {
      {"array", model::Bytes(sb::binary(Value(plist::Array{Value(games)}))), false},
      {"string", model::Bytes(sb::xml(Value("Games"))), false},
      {"unreadable", model::Bytes::fromString("<plist>"), true},
  };
  for (const Refusal& r : refusals) {
    // A good record comes first, so this also shows that one bad folder fails the whole call
    // instead of being dropped from the list.
    const auto call = [&] { records({binary(games), r.record}); };
    if (r.propertyListError) {
      EXPECT_TRUE(testing::thrownError<plist::PlistError>(call)) << r.name;
    } else {
      EXPECT_EQ(testing::thrownErrorCase<model::ApplyRecoveryError>(call), model::ApplyRecoveryErrorCase::invalidState)
          << r.name;
    }
  }
}

}  // namespace
}  // namespace tessaloom::apply
