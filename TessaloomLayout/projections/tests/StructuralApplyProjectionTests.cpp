// The structural projection's two entry points: the general check that an expected icon
// state is the baseline changed only by the declared kinds, and the folder-name profile.
// The accepted rename is the richer encoder's own proposal.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

#include "TessaloomLayout/encoders/RicherLayoutDraftEncoder.h"
#include "TessaloomLayout/model/CanonicalPropertyList.h"
#include "TessaloomLayout/projections/ModernStructuralApplyProjection.h"
#include "platform/plist/PlistCodec.h"
#include "test-support/EncoderFixtures.h"
#include "test-support/SpringBoardFixtures.h"
#include "test-support/StructuralProjectionFixtures.h"
#include "test-support/ThrownError.h"

namespace tessaloom::projections {

using reading::DedicatedLayoutBridgeError;
using reading::DedicatedLayoutBridgeErrorCase;
namespace {

namespace Structural = ModernStructuralApplyProjection;
namespace Encoder = encoders::RicherLayoutDraftEncoder;
using plist::Array;
using plist::Dictionary;
using plist::Value;
using reading::ReturnedOrderDraftOperationSet;
using testing::structural::app;
using testing::structural::folder;
using testing::structural::RawHomeScreen;
using testing::structural::StructuralCall;
using testing::structural::structuralRefusal;
using testing::structural::widget;
using enum reading::ReturnedOrderDraftOperation;
using Bytes = std::vector<uint8_t>;

// The refusal expected nearly throughout. The last test also meets folderIdentityUnresolved, which
// reports an ambiguous folder instead of a forbidden change.
constexpr auto kCollateral = DedicatedLayoutBridgeErrorCase::collateralChange;

// Gives nothing when the call completes, so one comparison covers both acceptance and the exact
// refusal. Errors of the reader are of another type and are checked with EXPECT_THROW instead.
template <class F>
std::optional<DedicatedLayoutBridgeErrorCase> refusal(F&& call) {
  return testing::thrownErrorCase<DedicatedLayoutBridgeError>(std::forward<F>(call));
}

// Returns the first record with this display name, as a reference into the list, so changes to it
// change the screen. Entries that are no dictionary, such as padding, are passed over. The
// reference must not be kept across an insertion into or removal from the list. A name that is not
// found throws, so a mistyped name cannot leave a test running on an unchanged screen.
Dictionary& folderNamed(Array& list, const std::string& name) {
  for (Value& entry : list) {
    Dictionary* record = entry.asDictionary();
    const Value* displayName = record ? record->find("displayName") : nullptr;
    if (displayName && displayName->asString() && *displayName->asString() == name) return *record;
  }
  throw std::out_of_range("no folder " + name);
}

// Only displayName is replaced. The other keys of the record stay, which is what lets a rename
// count as nothing but a rename.
void rename(Array& list, const std::string& name, const std::string& newName) {
  folderNamed(list, name).set("displayName", Value(newName));
}

// Removes the entry at `index` of `from` and inserts it at `at` of `to`.
void moveEntry(Array& from, size_t index, Array& to, size_t at) {
  // The entry is copied before the erase, which would otherwise destroy it. If both lists are the
  // same one, the target index counts after the removal: moving index 0 to 2 in a, b, c gives b,
  // c, a.
  Value entry = from[index];
  from.erase(from.begin() + static_cast<std::ptrdiff_t>(index));
  to.insert(to.begin() + static_cast<std::ptrdiff_t>(at), entry);
}

// A rename of the "Games" folder encoded by the richer encoder in its folder-name mode,
// from a Read whose installed-app inventory leaves two apps in the App Bank.
struct EncodedRename {
  testing::CapturedHomeScreen home =
      testing::withInstalledApps(testing::captureHomeScreen(testing::richerIconState()), 2);
  encoders::RicherLayoutDraftProposal proposal;

  EncodedRename() {
    model::Layout renamed = home.read;
    // Every folder gets the new name, so the result is a single rename only because the captured
    // screen has a single folder to rename. With a second one the profile would refuse the
    // proposal.
    for (model::Folder& f : renamed.folders.edit()) f.displayName = "Play";
    // The unrenamed read serves as the starting layout and the renamed copy as the target. The
    // page bindings are made from both layouts.
    proposal = Encoder::encode(home.state, home.read, renamed, home.read, {}, std::nullopt, home.state,
                               testing::trialPageBindings({&home.read, &renamed}), {}, {.folderNameMode = true});
  }
};

TEST(StructuralApplyProjection, TheEncodersFolderRenameFitsTheFolderNameProfile) {
  const EncodedRename encoded;
  const encoders::RicherLayoutDraftProposal& p = encoded.proposal;
  // The calls below pass these operations on, so the test stops here if the encoder declared
  // anything besides the rename; later failures would then say nothing about the profile.
  ASSERT_EQ(p.operations, ReturnedOrderDraftOperationSet{folderName});
  const Bytes& baseline = encoded.home.state.iconState.vector();

  // The second run repeats both calls on the same input, which shows that neither entry point
  // carries anything over from an earlier call.
  for (int run = 0; run < 2; ++run) {
    EXPECT_NO_THROW(Structural::checkNoCollateralChange(baseline, p.expectedReturnedOrder, p.baselinePageIDs,
                                                        p.draftPageIDs, p.operations));
    EXPECT_NO_THROW(Structural::projectExpectedState(baseline, p.expectedReturnedOrder, p.baselinePageIDs,
                                                     p.draftPageIDs, p.operations, false, {}, {}, false, false));
  }

  // The same icon states in another property-list format, and switches the rename does
  // not touch, change nothing.
  const Bytes baselineXml = plist::writeXml(plist::read(baseline));
  EXPECT_NO_THROW(Structural::checkNoCollateralChange(baselineXml, p.expectedReturnedOrder, p.baselinePageIDs,
                                                      p.draftPageIDs, p.operations));
  EXPECT_NO_THROW(Structural::projectExpectedState(baselineXml, p.expectedReturnedOrder, p.baselinePageIDs,
                                                   p.draftPageIDs, p.operations, false, {}, {}, true, true));

  // A changed profile field refuses: other kinds, or the rename undone.
  EXPECT_EQ(refusal([&] {
              Structural::checkNoCollateralChange(baseline, p.expectedReturnedOrder, p.baselinePageIDs, p.draftPageIDs,
                                                  {folderName, folderMembership});
            }),
            kCollateral);
  // Both sides are the same bytes while folderName is still declared. The profile demands a
  // rename, so the absence of one is refused too.
  EXPECT_EQ(refusal([&] {
              Structural::checkNoCollateralChange(baseline, baseline, p.baselinePageIDs, p.draftPageIDs, p.operations);
            }),
            kCollateral);
  // The rename is real here, but the other entry point gets it under folderMembership, which does
  // not cover a changed name.
  EXPECT_EQ(refusal([&] {
              Structural::projectExpectedState(baseline, p.expectedReturnedOrder, p.baselinePageIDs, p.draftPageIDs,
                                               {folderMembership}, false, {}, {}, false, false);
            }),
            kCollateral);
}

TEST(StructuralApplyProjection, TheFolderNameProfileAdmitsExactlyOneRenamedHomeFolder) {
  // The shared home screen has no Tools folder in its Dock, so the baseline gets one here. The
  // rename must then be the sole difference between the two sides.
  RawHomeScreen withDockFolder = testing::structural::structuralHomeScreen();
  withDockFolder.dock.push_back(folder("Tools", {{app("app.t1")}}));
  // The one page of this folder holds just a false value, which is how padding is written in these
  // icon lists. The folder thus has no app in it.
  RawHomeScreen withEmptyFolder = testing::structural::structuralHomeScreen();
  withEmptyFolder.page("page-3").push_back(folder("Empty", {{Value(false)}}));

  // The change is applied to a copy of the baseline to give the expected state. An empty refusal
  // means that the profile accepts the pair.
  struct Case {
    const char* name;
    RawHomeScreen baseline;
    std::function<void(RawHomeScreen&)> change;
    ReturnedOrderDraftOperationSet operations;
    std::optional<DedicatedLayoutBridgeErrorCase> refusal;
  };
  const RawHomeScreen base = testing::structural::structuralHomeScreen();
  // The first two rows are accepted and show that neither the page nor extra keys in the folder
  // record matter. The later ones miss the profile in one respect each, such as the number of
  // renames, the place of the folder, the new name or a second change.
  const std::vector<Case> cases = {
      {"one folder on page 2",
       base,
       [](RawHomeScreen& s) { rename(s.page("page-2"), "Games", "Play"); },
       {folderName},
       std::nullopt},
      {"one folder with extra keys",
       base,
       [](RawHomeScreen& s) { rename(s.page("page-1"), "Work", "Office"); },
       {folderName},
       std::nullopt},
      {"two folders",
       base,
       [](RawHomeScreen& s) {
         rename(s.page("page-2"), "Games", "Play");
         rename(s.page("page-1"), "Work", "Office");
       },
       {folderName},
       kCollateral},
      {"nothing renamed", base, [](RawHomeScreen&) {}, {folderName}, kCollateral},
      {"a Dock folder",
       withDockFolder,
       [](RawHomeScreen& s) { rename(s.dock, "Tools", "Kit"); },
       {folderName},
       kCollateral},
      {"to white space",
       base,
       [](RawHomeScreen& s) { rename(s.page("page-2"), "Games", "  \n"); },
       {folderName},
       kCollateral},
      {"a folder of padding only",
       withEmptyFolder,
       [](RawHomeScreen& s) { rename(s.page("page-3"), "Empty", "Still empty"); },
       {folderName},
       kCollateral},
      {"renamed and an app moved",
       base,
       [](RawHomeScreen& s) {
         rename(s.page("page-2"), "Games", "Play");
         // The rename itself would pass, as the first row shows; the swap of two neighbours on
         // another page is what spoils it.
         std::swap(s.page("page-1")[0], s.page("page-1")[1]);
       },
       {folderName},
       kCollateral},
      {"renamed and a child dropped",
       base,
       [](RawHomeScreen& s) {
         rename(s.page("page-2"), "Games", "Play");
         // The folder is looked up by its new name because the rename has already happened. Its
         // pages are replaced by one that holds app.g1 alone, so app.g2 is gone from the expected
         // state.
         folderNamed(s.page("page-2"), "Play").set("iconLists", Value(Array{Value(Array{app("app.g1")})}));
       },
       {folderName},
       kCollateral},
      {"other kinds declared",
       base,
       [](RawHomeScreen& s) { rename(s.page("page-2"), "Games", "Play"); },
       {folderName, appPlacement},
       kCollateral},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A copy, so that the baseline of the row stays as it was and can be passed as the other side.
    RawHomeScreen expected = c.baseline;
    c.change(expected);
    EXPECT_EQ(refusal([&] {
                Structural::checkNoCollateralChange(c.baseline.bytes(), expected.bytes(), c.baseline.pageIDs(),
                                                    expected.pageIDs(), c.operations);
              }),
              c.refusal);
  }

  // The page IDs must be the same on both sides.
  RawHomeScreen renamed = base;
  // This is the rename that the first row accepts. Only the third page ID differs between the
  // sides, page-9 against page-3, and that suffices for a refusal.
  rename(renamed.page("page-2"), "Games", "Play");
  EXPECT_EQ(refusal([&] {
              Structural::checkNoCollateralChange(base.bytes(), renamed.bytes(), base.pageIDs(),
                                                  {"page-1", "page-2", "page-9"}, {folderName});
            }),
            kCollateral);
}

TEST(StructuralApplyProjection, KindsAreCheckedBeforeAnythingIsRead) {
  // Reading these bytes would throw PlistError, as the check after the loop shows. A collateral
  // refusal therefore proves that the declared kinds were judged before the bytes were read.
  const Bytes garbage{'n', 'o', 't'};
  const std::vector<std::string> ids{"page-1"};
  // No kind at all is refused, and so are these two pairs. The pair of appPlacement and
  // withinPageAppOrder shows that kinds acceptable elsewhere in these tests may still not fit
  // together.
  for (const ReturnedOrderDraftOperationSet& operations :
       {ReturnedOrderDraftOperationSet{}, ReturnedOrderDraftOperationSet{folderName, inventoryAppAddition},
        ReturnedOrderDraftOperationSet{appPlacement, withinPageAppOrder}}) {
    EXPECT_EQ(refusal([&] {
                Structural::projectExpectedState(garbage, garbage, ids, ids, operations, false, {}, {}, false, false);
              }),
              kCollateral);
  }
  // Unreadable bytes give the reader's error; a readable root of the wrong shape refuses.
  EXPECT_THROW(Structural::projectExpectedState(garbage, garbage, ids, ids, {folderName}, false, {}, {}, false, false),
               plist::PlistError);
  // This is a valid property list, so the reader has nothing to report, but its root is a
  // dictionary. The refusal has to come from the projection itself.
  const Bytes dictionary = testing::springboard::binary(Value(Dictionary{{"iconLists", Value(Array{})}}));
  EXPECT_EQ(refusal([&] {
              Structural::projectExpectedState(dictionary, dictionary, ids, ids, {folderName}, false, {}, {}, false,
                                               false);
            }),
            kCollateral);
}

TEST(StructuralApplyProjection, ShapeAllowsTheDockAndOneToSixtyFourPages) {
  // The pages are empty and carry distinct IDs, and the Dock holds one app, so the number of pages
  // is the one thing that varies.
  const auto withPages = [](size_t count) {
    RawHomeScreen screen;
    screen.dock = {app("app.dock")};
    for (size_t i = 0; i < count; ++i) screen.pages.push_back({"page-" + std::to_string(i), {}});
    return screen;
  };
  // Both sides are the same screen and an unchanged screen is accepted under folderName, so the
  // page count decides: 64 is the last accepted number, and 65 and 0 fall outside the range.
  for (const auto& [pages, accepted] : std::vector<std::pair<size_t, bool>>{{64, true}, {65, false}, {0, false}}) {
    StructuralCall call;
    call.baseline = call.expected = withPages(pages);
    call.operations = {folderName};
    EXPECT_EQ(structuralRefusal(call), accepted ? std::nullopt : std::optional(kCollateral)) << pages;
  }

  // A page ID may have up to 255 bytes. One more character makes 256 and is refused below, while
  // the 255 bytes themselves are accepted at the end of the test.
  const std::string longest(255, 'p');
  const std::vector<std::pair<const char*, std::vector<std::string>>> pageIDs = {
      {"repeated", {"page-1", "page-1", "page-3"}},
      {"empty", {"page-1", "", "page-3"}},
      {"256 bytes", {"page-1", longest + "x", "page-3"}},
      {"one too few", {"page-1", "page-2"}},
  };
  const RawHomeScreen base = testing::structural::structuralHomeScreen();
  for (const auto& c : pageIDs) {
    // The same IDs go to both sides, so the refusal cannot come from a difference between them. It
    // comes from the IDs themselves, or from two IDs for three pages.
    EXPECT_EQ(refusal([&] {
                Structural::projectExpectedState(base.bytes(), base.bytes(), c.second, c.second, {pageTopology}, false,
                                                 {}, {}, false, false);
              }),
              kCollateral)
        << c.first;
  }
  const std::vector<std::string> longIDs{"page-1", longest, "page-3"};
  EXPECT_NO_THROW(Structural::projectExpectedState(base.bytes(), base.bytes(), longIDs, longIDs, {pageTopology}, false,
                                                   {}, {}, false, false));
}

TEST(StructuralApplyProjection, EachChangeNeedsItsDeclaredKind) {
  // The change works on the call's expected side and leaves its baseline alone. The flag
  // authoredTarget chooses between the two routes, which accept different changes under the same
  // kinds.
  struct Case {
    const char* name;
    std::function<void(StructuralCall&)> change;
    ReturnedOrderDraftOperationSet operations;
    bool authoredTarget;
    std::optional<DedicatedLayoutBridgeErrorCase> refusal;
  };
  const auto addPage = [](StructuralCall& c) { c.expected.pages.push_back({"page-4", {}}); };
  // The page is added before the lists are looked up, since adding to the pages can move them in
  // memory and leave earlier references dangling.
  const auto appToNewPage = [&](StructuralCall& c) {
    addPage(c);
    moveEntry(c.expected.page("page-1"), 0, c.expected.page("page-4"), 0);
  };
  const auto swapApps = [](StructuralCall& c) {
    std::swap(c.expected.page("page-1")[0], c.expected.page("page-1")[1]);
  };
  const auto appAcrossPages = [](StructuralCall& c) {
    moveEntry(c.expected.page("page-1"), 0, c.expected.page("page-3"), 1);
  };
  // Index 3 of page-1 is the widget. Before it come two apps and, at index 2, the Work folder, and
  // the rows below rely on these positions.
  const auto widgetAcrossPages = [](StructuralCall& c) {
    moveEntry(c.expected.page("page-1"), 3, c.expected.page("page-3"), 0);
  };
  // page-3 holds a single app, so clearing the page removes that app from the whole screen.
  const auto removeApp = [](StructuralCall& c) { c.expected.page("page-3").clear(); };
  // Rows come in groups that share one change and vary the kinds or the route, so the refusal can
  // be put down to that one difference. Off the authored route, apps may change places under a
  // kind that does not name them, as the swap under folderName shows, but withinPageAppOrder on
  // its own is refused.
  const std::vector<Case> cases = {
      {"nothing changed", [](StructuralCall&) {}, {folderName}, false, std::nullopt},
      {"apps swapped on a page", swapApps, {folderName}, false, std::nullopt},
      {"app to another page", appAcrossPages, {widgetPlacement}, false, std::nullopt},
      {"app order alone off the authored route", swapApps, {withinPageAppOrder}, false, kCollateral},
      {"app order alone on the authored route", appAcrossPages, {appPlacement, crossPageAppMove}, true, std::nullopt},
      {"page added without pageTopology", appToNewPage, {folderName}, false, kCollateral},
      {"page added with pageTopology", appToNewPage, {pageTopology}, false, std::nullopt},
      {"padding on a new page",
       [&](StructuralCall& c) {
         // The move alone is accepted in the row before, so the added padding is the cause of the
         // refusal: a new page may not bring any.
         appToNewPage(c);
         c.expected.page("page-4").push_back(Value(false));
       },
       {pageTopology},
       false,
       kCollateral},
      {"widget on a new page",
       [&](StructuralCall& c) {
         addPage(c);
         moveEntry(c.expected.page("page-1"), 3, c.expected.page("page-4"), 0);
       },
       {pageTopology, widgetPlacement},
       false,
       kCollateral},
      {"padding moved between pages",
       [](StructuralCall& c) {
         // The screen as a whole keeps its amount of padding. The refusal shows that padding is
         // held to its page and not just counted overall.
         c.expected.page("page-2").pop_back();
         c.expected.page("page-3").push_back(Value(false));
       },
       {folderName},
       false,
       kCollateral},
      {"app into the Dock without dockMembership",
       [](StructuralCall& c) { moveEntry(c.expected.page("page-1"), 0, c.expected.dock, 3); },
       {dockOrder},
       false,
       kCollateral},
      {"app into the Dock",
       [](StructuralCall& c) { moveEntry(c.expected.page("page-1"), 0, c.expected.dock, 3); },
       {dockMembership},
       false,
       std::nullopt},
      {"Dock reordered without dockOrder",
       [](StructuralCall& c) { std::swap(c.expected.dock[0], c.expected.dock[2]); },
       {dockMembership},
       false,
       kCollateral},
      {"Dock reordered",
       [](StructuralCall& c) { std::swap(c.expected.dock[0], c.expected.dock[2]); },
       {dockOrder},
       false,
       std::nullopt},
      {"leaf record gained a key",
       [](StructuralCall& c) { c.expected.page("page-3")[0].asDictionary()->set("badge", Value::integer(1)); },
       {folderName},
       false,
       kCollateral},
      {"app on a page and in a folder",
       [](StructuralCall& c) { c.expected.page("page-3").push_back(app("app.w1")); },
       {folderName},
       false,
       kCollateral},
      {"widget to another page", widgetAcrossPages, {widgetPlacement}, false, kCollateral},
      {"widget to another page, authored", widgetAcrossPages, {widgetPlacement}, true, std::nullopt},
      {"widget record changed, authored",
       [](StructuralCall& c) { c.expected.page("page-1")[3].asDictionary()->set("gridSize", Value("medium")); },
       {widgetPlacement},
       true,
       kCollateral},
      {"opaque record added, authored",
       [](StructuralCall& c) { c.expected.page("page-3").push_back(Value(true)); },
       {widgetPlacement},
       true,
       kCollateral},
      {"app removed", removeApp, {appLibraryMembership}, false, kCollateral},
      {"app removed, authored, without appLibraryMembership", removeApp, {widgetPlacement}, true, kCollateral},
      {"app removed, authored, with appLibraryMembership", removeApp, {appLibraryMembership}, true, std::nullopt},
      {"unchanged folder to another page",
       [](StructuralCall& c) { moveEntry(c.expected.page("page-1"), 2, c.expected.page("page-3"), 1); },
       {existingFolderPlacement},
       false,
       kCollateral},
      {"unchanged folder to another page, authored",
       [](StructuralCall& c) { moveEntry(c.expected.page("page-1"), 2, c.expected.page("page-3"), 1); },
       {existingFolderPlacement},
       true,
       std::nullopt},
      {"folder removed, its apps on its page",
       [](StructuralCall& c) {
         // The folder at index 1 gives way to its two apps in their old order: x, Games, y becomes
         // x, app.g1, app.g2, y. All three kinds are declared, and the next row shows that
         // folderCreationOrRemoval cannot be left out.
         Array& page = c.expected.page("page-2");
         page[1] = app("app.g1");
         page.insert(page.begin() + 2, app("app.g2"));
       },
       {folderCreationOrRemoval, folderMembership, appPlacement},
       false,
       std::nullopt},
      {"folder removed without folderCreationOrRemoval",
       [](StructuralCall& c) {
         Array& page = c.expected.page("page-2");
         page[1] = app("app.g1");
         page.insert(page.begin() + 2, app("app.g2"));
       },
       {folderMembership, appPlacement},
       false,
       kCollateral},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh call for each row, whose two sides agree until the change is made; the row with
    // nothing changed depends on that.
    StructuralCall call;
    call.operations = c.operations;
    call.authoredTarget = c.authoredTarget;
    c.change(call);
    EXPECT_EQ(structuralRefusal(call), c.refusal);
    // The same inputs give the same answer.
    EXPECT_EQ(structuralRefusal(call), c.refusal);
  }
}

TEST(StructuralApplyProjection, TheAuthoredRouteBindsFoldersThroughTheirRecordTargets) {
  StructuralCall call;
  call.authoredTarget = true;
  call.operations = {widgetPlacement};
  Value& work = call.expected.page("page-1")[2];
  // The folder is encoded before it is edited, because work refers into the expected state and
  // changes with it. Taken later, these bytes would no longer be those of the baseline record.
  const Bytes source = model::encodeCanonicalPropertyList(work);
  // The folder's pages are copied, padded and set back, so the edit takes effect only with the
  // last of these three lines.
  Array pages = *work.asDictionary()->find("iconLists")->asArray();
  pages[0].asArray()->push_back(Value(false));
  work.asDictionary()->set("iconLists", Value(pages));
  // The padded folder is also the only changed one of its page, so the pairing by
  // leftovers would refuse it: only the record target with tolerated padding accepts.
  EXPECT_EQ(structuralRefusal(call), kCollateral);
  // The target pairs the bytes of the baseline folder with those of the padded one, so it has to
  // be made after the edit. It settles which folder became which, yet the added padding is still
  // refused until the next switch is on.
  call.folderRecordTargets = {{source, model::encodeCanonicalPropertyList(work)}};
  EXPECT_EQ(structuralRefusal(call), kCollateral);
  call.toleratesFolderPadding = true;
  EXPECT_EQ(structuralRefusal(call), std::nullopt);
  // Off the authored route a record target is ambiguous.
  call.authoredTarget = false;
  EXPECT_EQ(structuralRefusal(call), DedicatedLayoutBridgeErrorCase::folderIdentityUnresolved);
}

}  // namespace
}  // namespace tessaloom::projections
