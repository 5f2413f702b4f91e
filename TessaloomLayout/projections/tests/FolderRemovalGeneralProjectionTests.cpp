/*
 * Checks the building blocks of the general folder removal one at a time, on small values made by
 * hand instead of an encoded proposal. The tests cover the sets of operation kinds, the counting
 * and collecting of ids, the comparison of placements and folder records, and the two sorts.
 * Several routines change a map, set or vector passed in by the caller, so the tests look at that
 * argument after the call, even after a failure.
 */
#include "TessaloomLayout/projections/FolderRemovalGeneralProjection.h"

#include <gtest/gtest.h>

#include "TessaloomLayout/editor/RicherLayoutDraftEncoderError.h"
#include "platform/plist/PlistCodec.h"
#include "test-support/LayoutBuilder.h"
#include "test-support/SpringBoardFixtures.h"
#include "test-support/ThrownError.h"

namespace tessaloom::projections {
namespace {

using reading::ReturnedOrderDraftOperation;
using reading::ReturnedOrderDraftOperationSet;
namespace Removal = FolderRemovalGeneralProjection;
namespace sb = testing::springboard;
using Op = ReturnedOrderDraftOperation;

// Both directions are needed: the first refuses a set that lacks a required kind, the second a set
// with a kind beyond the permitted ones.
bool fits(const ReturnedOrderDraftOperationSet& operations) {
  return reading::isSuperset(operations, Removal::requiredOperations()) &&
         reading::isSuperset(Removal::permittedOperations(), operations);
}

TEST(FolderRemovalSets, AKindSetFitsWhenItHoldsTheRequiredKindsAndNothingBeyondThePermitted) {
  const ReturnedOrderDraftOperationSet required{Op::folderCreationOrRemoval, Op::folderMembership};
  EXPECT_TRUE(fits(required));
  for (Op extra : {Op::appPlacement, Op::withinPageAppOrder, Op::crossPageAppMove}) {
    auto operations = required;
    operations.insert(extra);
    EXPECT_TRUE(fits(operations)) << reading::rawValue(extra);
  }
  for (Op extra : {Op::folderName, Op::dockOrder, Op::widgetPlacement, Op::pageTopology, Op::folderChildOrder}) {
    auto operations = required;
    operations.insert(extra);
    EXPECT_FALSE(fits(operations)) << reading::rawValue(extra);
  }
  // One required kind is not enough, whichever it is and whatever permitted kind stands beside it.
  EXPECT_FALSE(fits({Op::folderCreationOrRemoval}));
  EXPECT_FALSE(fits({Op::folderMembership, Op::crossPageAppMove}));
  // Two required kinds and three optional ones make five, so a kind newly permitted must also be
  // added to the lists above.
  EXPECT_EQ(Removal::permittedOperations().size(), 5u);
}

TEST(FolderRemovalRoutines, CountsRefuseASecondOccurrence) {
  std::map<std::string, int64_t> counts;
  Removal::countOccurrence("app.a", counts);
  Removal::countOccurrence("app.b", counts);
  EXPECT_TRUE(Removal::allCountsOne(counts));
  EXPECT_EQ(testing::thrownErrorCase<editor::RicherLayoutDraftEncoderError>(
                [&] { Removal::countOccurrence("app.a", counts); }),
            editor::RicherLayoutDraftEncoderErrorCase::invalidArchive);
  // The second app.a is counted before the error is thrown, so the map no longer passes after the
  // failure.
  EXPECT_FALSE(Removal::allCountsOne(counts));
  EXPECT_TRUE(Removal::allCountsOne({}));
  // Only the keys are compared; the counts differ here on purpose.
  EXPECT_TRUE(Removal::sameKeys({{"a", 1}, {"b", 2}}, {{"a", 3}, {"b", 1}}));
  EXPECT_FALSE(Removal::sameKeys({{"a", 1}}, {{"a", 1}, {"b", 1}}));
}

TEST(FolderRemovalRoutines, ChildIDsAndInsertion) {
  const std::vector<Removal::RawChild> children{{"a", {}}, {"b", {}}, {"c", {}}};
  EXPECT_EQ(Removal::childIDs(children), (std::vector<std::string>{"a", "b", "c"}));
  std::set<std::string> ids{"b"};
  // a is inserted, b is found to be present and ends the loop, and c is never tried.
  EXPECT_FALSE(Removal::insertAllNew(children, ids));
  EXPECT_EQ(ids, (std::set<std::string>{"a", "b"}));  // the ids before the repeat stay inserted
  std::set<std::string> fresh;
  EXPECT_TRUE(Removal::insertAllNew(children, fresh));

  const std::vector<std::vector<std::optional<std::string>>> pages{{"a", std::nullopt, "b"}, {std::nullopt, "c"}};
  EXPECT_EQ(Removal::folderChildIDs(pages), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(Removal::presentIDs(pages[1]), (std::vector<std::string>{"c"}));
}

TEST(FolderRemovalRoutines, MovableAppsAndChangedPlacements) {
  using model::Item;
  // app.kept is known to the layout but placed nowhere, so below it is the set passed in that
  // rules it out. app.none is not known at all.
  const model::Layout layout = testing::LayoutBuilder()
                                   .apps({"app.home", "app.dock", "app.kept"})
                                   .page("p", {testing::at(Item::app("app.home"), 0, 0)})
                                   .dock({Item::app("app.dock")})
                                   .build();
  EXPECT_TRUE(Removal::isMovableApp("app.home", layout, {}));
  EXPECT_FALSE(Removal::isMovableApp("app.dock", layout, {}));
  EXPECT_FALSE(Removal::isMovableApp("app.kept", layout, {"app.kept"}));
  EXPECT_FALSE(Removal::isMovableApp("app.none", layout, {}));

  const model::Placement here = testing::at(Item::app("a"), 0, 0);
  const model::Placement there = testing::at(Item::app("a"), 1, 0);
  // An id comes back only when the other map holds the app at a different placement. An app
  // missing from that map does not count as changed.
  EXPECT_EQ(Removal::changedPlacementID("a", here, {{"a", there}}), "a");
  EXPECT_EQ(Removal::changedPlacementID("a", here, {{"a", here}}), std::nullopt);
  EXPECT_EQ(Removal::changedPlacementID("a", here, {}), std::nullopt);
}

TEST(FolderRemovalRoutines, MatchingFolderIndexComparesOnlyFolderRecordsCanonically) {
  const plist::Value folder(sb::folder({plist::Array{plist::Value(sb::app("app.a"))}}, "Work"));
  const std::vector<uint8_t> folderData = plist::writeXml(folder);  // another format, the same list
  // The index is handed through unchanged on a match; it plays no part in the comparison.
  EXPECT_EQ(Removal::matchingFolderIndex(3, folder, folderData), 3);
  EXPECT_EQ(Removal::matchingFolderIndex(3, plist::Value(sb::folder({}, "Other")), folderData), std::nullopt);

  // An app record never matches, even against its own data.
  const plist::Value app(sb::app("app.a"));
  EXPECT_EQ(Removal::matchingFolderIndex(0, app, plist::writeBinary(app)), std::nullopt);
  EXPECT_EQ(Removal::matchingFolderIndex(0, plist::Value(false), folderData), std::nullopt);

  // A folder record beyond the canonical bounds makes it throw.
  plist::Value deep("leaf");
  for (int i = 0; i < 40; ++i) deep = plist::Value(plist::Array{deep});
  plist::Dictionary tooDeep = sb::folder({}, "Deep");
  // The nested value sits inside a folder record, because any other record gives an empty result
  // before its content matters.
  tooDeep.set("extra", deep);
  EXPECT_ANY_THROW(Removal::matchingFolderIndex(0, plist::Value(tooDeep), folderData));
}

TEST(FolderRemovalRoutines, SortsAreStableByPageThenRawIndexAndByApp) {
  // The two entries at page.a, index 2 tie, so their order in the result shows whether the sort is
  // stable.
  std::vector<Removal::RemovedFolder> folders{
      {"page.b", 0, "B0", {}}, {"page.a", 7, "A7", {}}, {"page.a", 2, "A2", {}}, {"page.a", 2, "A2 again", {}}};
  Removal::sortRemovedFolders(folders);
  std::vector<std::string> names;
  for (const auto& f : folders) names.push_back(f.folderDisplayName);
  EXPECT_EQ(names, (std::vector<std::string>{"A2", "A2 again", "A7", "B0"}));

  // Canonically equivalent ids compare equal and keep their order; code points decide the rest.
  std::vector<encoders::RicherLayoutFixedLocation> locations{
      {"caf\u00e9", "p", 0, 1, 1}, {"cafe\u0301", "p", 0, 0, 0}, {"Zed", "p", 0, 2, 2}, {"apple", "p", 0, 3, 3}};
  Removal::sortFixedAppLocations(locations);
  // The cell index serves as a label for each entry. Zed (2) comes before apple (3) because
  // capitals have lower code points, and the two spellings of café keep their input order, 1
  // before 0.
  std::vector<int64_t> order;
  for (const auto& l : locations) order.push_back(l.cellIndex);
  EXPECT_EQ(order, (std::vector<int64_t>{2, 3, 1, 0}));
}

}  // namespace
}  // namespace tessaloom::projections
