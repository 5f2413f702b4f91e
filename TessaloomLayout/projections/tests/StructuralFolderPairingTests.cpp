// Folder pairing between the baseline and the expected icon state: by record target, by
// unchanged record, by shared members and by the one folder left in a container, each
// pair, new and removed folder checked against the declared kinds of change.
#include <gtest/gtest.h>

#include "TessaloomLayout/model/CanonicalPropertyList.h"
#include "TessaloomLayout/projections/ModernStructuralApplyProjection.h"
#include "test-support/StructuralProjectionFixtures.h"
#include "test-support/ThrownError.h"

namespace tessaloom::projections {

using reading::DedicatedLayoutBridgeError;
using reading::DedicatedLayoutBridgeErrorCase;
namespace {

namespace Structural = ModernStructuralApplyProjection;
using plist::Array;
using plist::Dictionary;
using plist::Value;
using reading::ReturnedOrderDraftOperationSet;
using Structural::AppLocation;
using Structural::Bytes;
using Structural::ContainerID;
using Structural::FolderPairs;
using Structural::FolderRecord;
using testing::structural::app;
using testing::structural::folder;
using testing::structural::widget;
using enum reading::ReturnedOrderDraftOperation;

// The two refusals these tests tell apart: a difference the declared kinds do not cover, and a
// folder that could be paired in more than one way or in none.
constexpr auto kCollateral = DedicatedLayoutBridgeErrorCase::collateralChange;
constexpr auto kAmbiguous = DedicatedLayoutBridgeErrorCase::folderIdentityUnresolved;

const ContainerID kPage1 = ContainerID::page("page-1");
const ContainerID kPage2 = ContainerID::page("page-2");

// The folder list a side's snapshots give for these folders, in this order.
std::vector<FolderRecord> folderList(const std::vector<std::pair<ContainerID, Value>>& folders) {
  // A folder's position in this list is the index that pairs() and the pairing maps use, so the
  // order of the braces in each test decides the expected numbers.
  std::vector<FolderRecord> list;
  Structural::LeafRecords leaves;
  // Each folder goes in as a container of one entry, so a container may be named several times.
  // The leaf records are thrown away; folder children are not read here, which lets two folders of
  // one list hold the same app.
  for (const auto& [container, record] : folders) Structural::snapshotContainer(Array{record}, container, list, leaves);
  return list;
}

// The identifier is an extra key that stays the same here and in workWith(), so a draft built from
// either differs from the baseline in its name or its children but not in the rest of the record.
Value work(const std::string& name = "Work") {
  return folder(name, {{app("app.w1"), app("app.w2"), app("app.w3")}}, {{"uniqueIdentifier", Value("folder-work")}});
}

Value workWith(const std::vector<Array>& pages) {
  return folder("Work", pages, {{"uniqueIdentifier", Value("folder-work")}});
}

Value games(const std::string& name = "Games") {
  return folder(name, {{app("app.g1"), app("app.g2")}}, {{"uniqueIdentifier", Value("folder-games")}});
}

// Copies every key but displayName, which makes a record with no name at all rather than an empty
// one. The value must be a dictionary, as it is dereferenced unchecked.
Value withoutName(const Value& record) {
  Dictionary rest;
  for (const auto& [key, value] : *record.asDictionary()) {
    if (key != "displayName") rest.set(key, value);
  }
  return Value(rest);
}

// Gives the case of the bridge error the call throws, or nullopt when it returns normally, so one
// comparison covers both acceptance and refusal.
template <class F>
std::optional<DedicatedLayoutBridgeErrorCase> refusalOf(F&& call) {
  return testing::thrownErrorCase<DedicatedLayoutBridgeError>(std::forward<F>(call));
}

// Holds every argument of matchFolders so that a test can change one field and run again. The
// flags start off and the record lists empty; a test has to switch on each route it wants. run()
// is const, so a run leaves the inputs as they were for the next one.
struct Pairing {
  Pairing(std::vector<FolderRecord> baselineFolders, std::vector<FolderRecord> draftFolders,
          ReturnedOrderDraftOperationSet kinds, std::unordered_set<std::string> homeApps = {})
      : baseline(std::move(baselineFolders)),
        draft(std::move(draftFolders)),
        operations(std::move(kinds)),
        baselineHomeAppIDs(std::move(homeApps)) {}

  std::vector<FolderRecord> baseline;
  std::vector<FolderRecord> draft;
  ReturnedOrderDraftOperationSet operations;
  // The apps a new folder may gather. It is empty unless a test passes it, and a new folder with
  // an app outside this set refuses.
  std::unordered_set<std::string> baselineHomeAppIDs;
  // Record targets are accepted only with this set; with it off, a target that would otherwise
  // bind is ambiguous.
  bool authoredTarget = false;
  bool toleratesFolderPadding = false;
  bool matchesFoldersByMembers = false;
  // Canonical encodings of whole folder records. A new folder whose bytes are listed here may
  // carry extra keys.
  Structural::PreservedFolderRecords preservedFolderRecords;
  // Pairs of canonical encodings, the baseline record first and the draft record second. Changing
  // a draft folder means encoding its target again, or the target names no folder.
  Structural::FolderRecordTargets folderRecordTargets;

  FolderPairs run() const {
    return Structural::matchFolders(baseline, draft, operations, baselineHomeAppIDs, authoredTarget,
                                    toleratesFolderPadding, matchesFoldersByMembers, preservedFolderRecords,
                                    folderRecordTargets);
  }
  // Runs the whole pairing and drops its result; a test that also cares which folders were paired
  // calls run() as well.
  std::optional<DedicatedLayoutBridgeErrorCase> refusal() const {
    return testing::thrownErrorCase<DedicatedLayoutBridgeError>([&] { run(); });
  }
};

// Fills both directions from one list, so an equality check also proves that the two maps are
// inverse. For example {0, 1} sets baselineToDraft[0] = 1 and draftToBaseline[1] = 0.
FolderPairs pairs(std::initializer_list<std::pair<int64_t, int64_t>> baselineToDraft) {
  FolderPairs result;
  for (const auto& [b, d] : baselineToDraft) {
    result.baselineToDraft[b] = d;
    result.draftToBaseline[d] = b;
  }
  return result;
}

TEST(StructuralFolderPairing, UnchangedRecordsPairWithoutAnyKindInPlaceFirst) {
  // The same two folders, one of them moved to another page.
  Pairing pairing{
      folderList({{kPage1, work()}, {kPage2, games()}}), folderList({{kPage1, games()}, {kPage1, work()}}), {}};
  // Work is baseline 0 and draft 1, Games is baseline 1 and draft 0. Games changed page, yet equal
  // bytes pair it although no kind is declared.
  EXPECT_EQ(pairing.run(), pairs({{0, 1}, {1, 0}}));

  // Two byte-identical folders: the one in the same container is taken, then the lowest.
  pairing = {
      folderList({{kPage1, games()}, {kPage2, games()}}), folderList({{kPage2, games()}, {kPage1, games()}}), {}};
  // Baseline 0 sits on page-1 and so takes draft 1, although draft 0 has the same bytes and a
  // lower index. Taking the lowest index first would give 0 to 0 and fail here.
  EXPECT_EQ(pairing.run(), pairs({{0, 1}, {1, 0}}));
}

TEST(StructuralFolderPairing, AFolderChangedInPlaceIsPairedAsTheContainersLeftover) {
  struct Case {
    const char* name;
    Value draft;
    ReturnedOrderDraftOperationSet operations;
    std::optional<DedicatedLayoutBridgeErrorCase> refusal;
  };
  // Membership alone requires the remaining apps to keep page and slot. With false in place of
  // app.w2, app.w3 stays at {0, 2}; with the entry dropped it slides to {0, 1} and refuses. The
  // reordered row refuses even with folderChildOrder declared, because no record target binds the
  // folder.
  const std::vector<Case> cases = {
      {"renamed", work("Office"), {folderName}, std::nullopt},
      {"renamed without folderName", work("Office"), {folderMembership, folderChildOrder}, kCollateral},
      {"renamed to white space", work(" \n\t"), {folderName}, kCollateral},
      {"name removed", withoutName(work()), {folderName}, kCollateral},
      {"lost an app, others in place",
       workWith({{app("app.w1"), Value(false), app("app.w3")}}),
       {folderMembership},
       std::nullopt},
      {"lost an app, others shifted", workWith({{app("app.w1"), app("app.w3")}}), {folderMembership}, kCollateral},
      {"lost an app without folderMembership",
       workWith({{app("app.w1"), Value(false), app("app.w3")}}),
       {folderChildOrder},
       kCollateral},
      {"reordered off a record target",
       workWith({{app("app.w2"), app("app.w1"), app("app.w3")}}),
       {folderChildOrder, folderMembership},
       kCollateral},
      {"body changed",
       folder("Work", {{app("app.w1"), app("app.w2"), app("app.w3")}}, {{"uniqueIdentifier", "x"}}),
       {folderName, folderMembership},
       kCollateral},
      {"widget among the children",
       workWith({{app("app.w1"), app("app.w2"), widget("widget.clock")}}),
       {folderMembership},
       kCollateral},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Pairing pairing{folderList({{kPage1, work()}}), folderList({{kPage1, c.draft}}), c.operations};
    EXPECT_EQ(pairing.refusal(), c.refusal);
    // A refused case has no pairs to compare, and calling run() for it would throw out of the
    // test.
    if (!c.refusal) {
      EXPECT_EQ(pairing.run(), pairs({{0, 0}}));
    }
  }
}

TEST(StructuralFolderPairing, TwoChangedFoldersInOneContainerAreAmbiguousUnlessMembersTellThemApart) {
  // Each folder loses its last app and keeps the others in their slots, so both changes would be
  // valid under folderMembership once the pairs are known.
  const Value workLost = workWith({{app("app.w1"), app("app.w2"), Value(false)}});
  const Value gamesLost = folder("Games", {{app("app.g1"), Value(false)}}, {{"uniqueIdentifier", "folder-games"}});
  // The draft lists Games before Work, so a pairing by position would join the wrong folders and
  // the expected 0 to 1 and 1 to 0 would not come out.
  Pairing pairing{folderList({{kPage1, work()}, {kPage1, games()}}),
                  folderList({{kPage1, gamesLost}, {kPage1, workLost}}),
                  {folderMembership, folderCreationOrRemoval}};
  EXPECT_EQ(pairing.refusal(), kAmbiguous);

  // Work still shares app.w1 and app.w2 with draft 1, and Games shares app.g1 with draft 0, so
  // each draft folder has a single candidate.
  pairing.matchesFoldersByMembers = true;
  EXPECT_EQ(pairing.run(), pairs({{0, 1}, {1, 0}}));

  // Shared members only pair when the draft declares both folder kinds.
  pairing.operations = {folderMembership};
  EXPECT_EQ(pairing.refusal(), kAmbiguous);
}

TEST(StructuralFolderPairing, SharedMembersWithTwoCandidatesAreAmbiguous) {
  // Two unpaired baseline folders that both keep app.x in place for the one draft folder.
  const Value first = folder("Same", {{app("app.x"), app("app.y")}});
  const Value second = folder("Same", {{app("app.x"), app("app.z")}});
  const Value draft = folder("Same", {{app("app.x"), Value(false)}});
  // (A whole icon state cannot hold app.x twice; the pairing alone is checked here.)
  const std::vector<FolderRecord> baseline = folderList({{kPage1, first}, {kPage1, second}});
  const std::vector<FolderRecord> draftList = folderList({{kPage1, draft}});
  // In both baseline folders app.x is at {0, 0}, where the draft has it, and the name and the
  // other keys agree too, so neither index can be ruled out.
  EXPECT_EQ(Structural::candidateBaselineFolders(0, 2, {0, 1}, baseline, draftList, 0,
                                                 *draft.asDictionary()->find("iconLists")->asArray()),
            (std::vector<int64_t>{0, 1}));
  // Both folder kinds and the member flag are on, so matching by members is in play. Two
  // candidates refuse here, unlike two byte-identical records, where the lowest index may be
  // taken.
  Pairing pairing{baseline, draftList, {folderMembership, folderCreationOrRemoval}};
  pairing.matchesFoldersByMembers = true;
  EXPECT_EQ(pairing.refusal(), kAmbiguous);
}

TEST(StructuralFolderPairing, NewFoldersGatherOnlyBaselineHomeApps) {
  const std::unordered_set<std::string> homeApps{"app.a1", "app.a2"};
  struct Case {
    const char* name;
    Value draft;
    ReturnedOrderDraftOperationSet operations;
    std::optional<DedicatedLayoutBridgeErrorCase> refusal;
  };
  // Every row is judged as a new folder. A plain record has three keys, listType, displayName and
  // iconLists, so one more identifier is enough to refuse. The Dock app refuses because it is
  // absent from homeApps.
  const std::vector<Case> cases = {
      {"two Home apps", folder("New", {{app("app.a1"), app("app.a2")}}), {folderCreationOrRemoval}, std::nullopt},
      {"without folderCreationOrRemoval",
       folder("New", {{app("app.a1"), app("app.a2")}}),
       {folderMembership},
       kCollateral},
      {"a Dock app", folder("New", {{app("app.a1"), app("app.dock.a")}}), {folderCreationOrRemoval}, kCollateral},
      {"a fourth key",
       folder("New", {{app("app.a1"), app("app.a2")}}, {{"uniqueIdentifier", "f"}}),
       {folderCreationOrRemoval},
       kCollateral},
      {"a blank name", folder(" ", {{app("app.a1"), app("app.a2")}}), {folderCreationOrRemoval}, kCollateral},
      {"no pages", folder("New", {}), {folderCreationOrRemoval}, kCollateral},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Work is the same on both sides and pairs by its bytes, which leaves draft folder 1 as the
    // one that decides the outcome.
    const Pairing pairing{folderList({{kPage1, work()}}), folderList({{kPage1, work()}, {kPage2, c.draft}}),
                          c.operations, homeApps};
    EXPECT_EQ(pairing.refusal(), c.refusal);
  }

  // A preserved record is taken as captured: its extra keys do not matter, its apps do.
  const Value kept = folder("New", {{app("app.a1")}}, {{"uniqueIdentifier", "f"}});
  Pairing preserved{{}, folderList({{kPage2, kept}}), {folderCreationOrRemoval}, homeApps};
  // The same extra identifier refused above as a fourth key; listing the exact encoding of the
  // record is what lets it through.
  preserved.preservedFolderRecords = {model::encodeCanonicalPropertyList(kept)};
  EXPECT_EQ(preserved.refusal(), std::nullopt);
  // app.a1 is no longer a baseline Home app, so the folder refuses although its bytes are still
  // listed as preserved.
  preserved.baselineHomeAppIDs = {"app.a2"};
  EXPECT_EQ(preserved.refusal(), kCollateral);
}

TEST(StructuralFolderPairing, RemovedFoldersNeedFolderCreationOrRemovalAndBareRecordsAreAmbiguous) {
  Pairing removed{folderList({{kPage1, work()}}), {}, {folderMembership}};
  EXPECT_EQ(removed.refusal(), kCollateral);
  removed.operations = {folderCreationOrRemoval};
  // A removed folder gets no entry in either map; the accepted result is simply empty.
  EXPECT_EQ(removed.run(), FolderPairs{});

  // A bare record changed in place could be a removed folder and a new one.
  const Value bare = folder("Games", {{app("app.g1"), app("app.g2")}});
  const Value bareLost = folder("Games", {{app("app.g1"), Value(false)}});
  Pairing changed{folderList({{kPage1, bare}}), folderList({{kPage1, bareLost}}), {folderMembership}};
  // With membership alone, removing one folder and creating another is not permitted, so a change
  // in place is the one reading left.
  EXPECT_EQ(changed.run(), pairs({{0, 0}}));
  changed.operations = {folderMembership, folderCreationOrRemoval};
  EXPECT_EQ(changed.refusal(), kAmbiguous);
}

TEST(StructuralFolderPairing, RecordTargetsBindExactlyOneFolderOnEachSide) {
  const Value source = work();
  // The two records differ in where the false entry stands: at the end of the first page here, at
  // the end of the second page below. With trailing padding trimmed, both are [w1, w2, w3] and
  // [x].
  const Value padded = workWith({{app("app.w1"), app("app.w2"), app("app.w3"), Value(false)}, {app("app.x")}});
  const Value unpadded = workWith({{app("app.w1"), app("app.w2"), app("app.w3")}, {app("app.x"), Value(false)}});
  const Bytes sourceBytes = model::encodeCanonicalPropertyList(padded);
  const Bytes targetBytes = model::encodeCanonicalPropertyList(unpadded);

  // The folders are on different pages, so they cannot be paired as a container's leftovers, and
  // widgetPlacement permits no folder change. The record target has to do the binding.
  Pairing bound{folderList({{kPage1, padded}}), folderList({{kPage2, unpadded}}), {widgetPlacement}};
  bound.authoredTarget = true;
  bound.folderRecordTargets = {{sourceBytes, targetBytes}};
  // Only trailing padding differs: accepted when padding is tolerated, whatever the kinds.
  bound.toleratesFolderPadding = true;
  EXPECT_EQ(bound.run(), pairs({{0, 0}}));
  // Otherwise the same apps in other places are a change of child order.
  bound.toleratesFolderPadding = false;
  EXPECT_EQ(bound.refusal(), kCollateral);
  // Each app has the same page and slot on both sides, for example app.x at {1, 0}. Without
  // tolerance the moved false entry alone is enough to require this kind.
  bound.operations = {folderChildOrder};
  EXPECT_EQ(bound.run(), pairs({{0, 0}}));

  // Off the authored-target route any record target is ambiguous.
  bound.authoredTarget = false;
  EXPECT_EQ(bound.refusal(), kAmbiguous);
  // The copies below start from this state, so the route must be on again; otherwise they would
  // refuse for the reason just tested.
  bound.authoredTarget = true;

  // A target that names no folder, or two.
  Pairing missing = bound;
  // work() has one page and no padding, so its bytes equal no baseline folder.
  missing.folderRecordTargets = {{model::encodeCanonicalPropertyList(source), targetBytes}};
  EXPECT_EQ(missing.refusal(), kAmbiguous);
  Pairing twice = bound;
  // Both draft folders encode to the target bytes. Nothing picks one by container or by index, as
  // happens for unchanged records.
  twice.draft = folderList({{kPage2, unpadded}, {kPage1, unpadded}});
  EXPECT_EQ(twice.refusal(), kAmbiguous);

  // Apps that join or leave a bound folder need folderMembership.
  Pairing joined = bound;
  // app.y takes the slot where the padding was, {0, 3}, and the four shared apps stay put, so
  // membership alone is enough to accept the change.
  const Value grown = workWith({{app("app.w1"), app("app.w2"), app("app.w3"), app("app.y")}, {app("app.x")}});
  joined.draft = folderList({{kPage2, grown}});
  joined.folderRecordTargets = {{sourceBytes, model::encodeCanonicalPropertyList(grown)}};
  joined.operations = {folderChildOrder};
  EXPECT_EQ(joined.refusal(), kCollateral);
  joined.operations = {folderMembership};
  EXPECT_EQ(joined.run(), pairs({{0, 0}}));
}

TEST(StructuralFolderPairing, ABoundFolderPageOfTenEntriesRefusesWhateverTheKinds) {
  Array ten;
  // Nine apps and one false entry make ten. The page is over the limit by its raw length, although
  // trimming would bring it down to nine.
  for (int i = 0; i < 9; ++i) ten.push_back(app("app.p" + std::to_string(i)));
  ten.push_back(Value(false));
  Array nine(ten.begin(), ten.end() - 1);
  const Value baseline = workWith({ten});
  const Value draft = workWith({nine});
  Pairing bound{folderList({{kPage1, baseline}}),
                folderList({{kPage1, draft}}),
                {folderChildOrder, folderMembership, folderName}};
  // Tolerance is on and the pages differ only in trailing padding, which would be accepted on a
  // shorter page. The length still refuses.
  bound.authoredTarget = true;
  bound.toleratesFolderPadding = true;
  bound.folderRecordTargets = {
      {model::encodeCanonicalPropertyList(baseline), model::encodeCanonicalPropertyList(draft)}};
  EXPECT_EQ(bound.refusal(), kCollateral);

  EXPECT_EQ(refusalOf([&] { Structural::normalizedFolderPages(Array{Value(ten)}); }), kCollateral);
  // Nine entries pass. A page of nothing but padding becomes an empty page and is not dropped, so
  // later pages would keep their index.
  EXPECT_EQ(Structural::normalizedFolderPages(Array{Value(nine), Value(Array{Value(false)})}),
            (Array{Value(nine), Value(Array{})}));
}

TEST(StructuralFolderPairing, SmallRulesOverLocationsAndPadding) {
  const Structural::AppLocationMap first{{"a", AppLocation{0, 1}}, {"b", AppLocation{1, 0}}};
  const Structural::AppLocationMap second{{"a", AppLocation{0, 1}}, {"b", AppLocation{1, 1}}};
  // An app found in neither map does not count against the result, while one found on a single
  // side does, as the empty second map shows below.
  EXPECT_TRUE(Structural::sharedAppsKeepLocations({"a", "missing"}, first, second));
  EXPECT_FALSE(Structural::sharedAppsKeepLocations({"b"}, first, second));
  EXPECT_FALSE(Structural::sharedAppsKeepLocations({"a"}, first, {}));

  // An absent app passes; a present one must be at exactly the given place. In the second map b is
  // at {1, 1}, not {1, 0}, so the last check fails.
  EXPECT_TRUE(Structural::keepsLocationIfPresent("b", AppLocation{1, 0}, {}));
  EXPECT_TRUE(Structural::keepsLocationIfPresent("c", AppLocation{1, 0}, second));
  EXPECT_FALSE(Structural::keepsLocationIfPresent("b", AppLocation{1, 0}, second));

  // Trimming stops at the last entry that is not false. The true entry is no padding, so it stays
  // and shields the false before app a.
  EXPECT_EQ(Structural::trimTrailingPadding(Array{Value(false), app("a"), Value(false), Value(true), Value(false)}),
            (Array{Value(false), app("a"), Value(false), Value(true)}));
  EXPECT_EQ(Structural::trimTrailingPadding(Array{Value(false), Value(false)}), Array{});
  EXPECT_EQ(refusalOf([] { Structural::normalizedFolderPages(Array{}); }), kCollateral);

  const std::vector<FolderRecord> folders = folderList({{kPage2, games()}, {ContainerID::dock(), work()}});
  // Index 1 is the Dock and index 0 is page-2, yet page-2 comes first: the result does not follow
  // the order in which the indexes are written.
  EXPECT_EQ(Structural::folderContainers({1, 0}, folders), (std::vector<ContainerID>{kPage2, ContainerID::dock()}));
}

}  // namespace
}  // namespace tessaloom::projections
