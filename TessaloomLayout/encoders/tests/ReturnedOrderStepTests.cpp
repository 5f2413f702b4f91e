// The steps of the returned-order encoding on their own: page comparison, changed pages,
// folder records and the pairing of captured lists with their items.
#include <gtest/gtest.h>

#include "TessaloomLayout/editor/LayoutEditor.h"
#include "TessaloomLayout/encoders/ReturnedOrderDraftEncoder.h"
#include "TessaloomLayout/encoders/RicherLayoutDraftProposal.h"
#include "platform/plist/PlistCodec.h"
#include "test-support/EncoderFixtures.h"
#include "test-support/SpringBoardFixtures.h"
#include "test-support/ThrownError.h"

namespace tessaloom::encoders {
namespace {

using model::Item;
using model::Layout;
using model::MoveDestination;
using plist::Value;
using reading::ReturnedOrderDraftEncoderError;
using ErrorCase = reading::ReturnedOrderDraftEncoderErrorCase;
namespace Encoder = ReturnedOrderDraftEncoder;
namespace sb = testing::springboard;

struct ReturnedOrderSteps : ::testing::Test {
  testing::CapturedHomeScreen home = testing::captureHomeScreen(testing::smallIconState());
  // Looks the folder up in the captured layout, never in a draft, so the name to pass is the
  // captured one. An unknown name gives an empty string and no failure here.
  std::string folderID(const std::string& name) const {
    for (const model::Folder& f : home.read.folders) {
      if (f.displayName == name) return f.id;
    }
    return {};
  }
  // Finds the folder by the identifier of its captured name, so folder(draft, "Work") still works
  // after the draft has renamed that folder to "Office" or cleared its name. The reference points
  // into the draft passed in, and writing through it changes that draft.
  model::Folder& folder(Layout& layout, const std::string& name) {
    for (model::Folder& f : layout.folders.edit()) {
      if (f.id == folderID(name)) return f;
    }
    throw std::logic_error("no such folder");
  }
};

TEST_F(ReturnedOrderSteps, PagesCompareByPlacementKeyNotByOrder) {
  model::Page a = home.read.pages[2];
  model::Page b = a;
  auto& placements = b.placements.edit();
  // Reversed order, another origin and another custom name are applied together, and the page must
  // still count as unchanged. The one edit that follows, a different row for a single placement,
  // is enough to make it changed.
  std::reverse(placements.begin(), placements.end());
  placements[0].origin = model::PlacementOrigin::manualDraft;
  b.customName = "Renamed";
  EXPECT_TRUE(Encoder::pageUnchanged(a, b));
  b.placements.edit()[0].cells.row = 4;
  EXPECT_FALSE(Encoder::pageUnchanged(a, b));

  // An item placed twice has no key; two such pages compare equal.
  model::Page twice = a;
  twice.placements.edit().push_back(twice.placements[0]);
  // With the first placement repeated, no map from item to placement can be built, so the result
  // is nullopt rather than a map that keeps one of the two.
  EXPECT_EQ(Encoder::placementsByItem(twice.placements), std::nullopt);
  model::Page twiceElsewhere = twice;
  twiceElsewhere.placements.edit()[0].cells.column = 3;
  // Neither page has a map, so the moved column goes unnoticed and the pages compare equal.
  // Against a page that does have a map, as in the next check, the missing map counts as a
  // difference.
  EXPECT_TRUE(Encoder::pageUnchanged(twice, twiceElsewhere));
  EXPECT_FALSE(Encoder::pageUnchanged(a, twice));
}

TEST_F(ReturnedOrderSteps, ChangedPagesAreMovedPagesAndPagesHostingAChangedFolder) {
  editor::LayoutEditor editor(home.read);
  // Pages 1 and 2 trade places and page 0 stays first. Page 0 is still reported, because it hosts
  // the folder that is renamed next.
  editor.reorderPages({home.read.pages[0].id, home.read.pages[2].id, home.read.pages[1].id});
  editor.renameFolder(folderID("Work"), "Office");
  // The identifiers come back in the page order of the draft, 0, 2, 1, so the comparison is with a
  // vector and not with a set.
  EXPECT_EQ(Encoder::changedPageIDs(home.read, editor.current()),
            (std::vector<std::string>{home.read.pages[0].id, home.read.pages[2].id, home.read.pages[1].id}));
  editor::LayoutEditor unchanged(home.read);
  EXPECT_TRUE(Encoder::changedPageIDs(home.read, unchanged.current()).empty());
}

TEST_F(ReturnedOrderSteps, FolderRecordsChangeOnlyWhereTheDraftChangedTheFolder) {
  const Encoder::RecordMap apps = Encoder::rawAppRecords(home.read, {});
  Layout draft = home.read;
  folder(draft, "Work").displayName = "Office";
  // The empty slot between the two apps must survive as a false entry between their records, so
  // app.g2 stays at index 2 of the written list.
  folder(draft, "Games").pages = {{"app.g1", std::nullopt, "app.g2"}};
  // The call gives back two things: the records by folder identifier, and the set of folders whose
  // content differs from the capture.
  const auto [records, changed] = Encoder::rawFolderRecords(home.read, draft, apps, {});
  EXPECT_EQ(changed, (Encoder::IDSet{folderID("Work"), folderID("Games")}));
  const plist::Dictionary& work = *records.at(folderID("Work")).asDictionary();
  EXPECT_EQ(*work.find("displayName"), Value("Office"));
  // A rename touches the name alone. The lists are compared with those in the draft folder's
  // opaqueState, which the edit above left as it was.
  EXPECT_EQ(*work.find("iconLists"), *plist::read(folder(draft, "Work").opaqueState).asDictionary()->find("iconLists"));
  const plist::Dictionary& games = *records.at(folderID("Games")).asDictionary();
  EXPECT_EQ(*games.find("iconLists"),
            Value(plist::Array{Value(plist::Array{apps.at("app.g1"), Value(false), apps.at("app.g2")})}));

  Layout untouched = home.read;
  EXPECT_TRUE(Encoder::rawFolderRecords(home.read, untouched, apps, {}).second.empty());

  Layout nameless = home.read;
  // A folder without a name loses the displayName key altogether; it is not written with an empty
  // text.
  folder(nameless, "Work").displayName.reset();
  const auto [namelessRecords, namelessChanged] = Encoder::rawFolderRecords(home.read, nameless, apps, {});
  EXPECT_FALSE(namelessRecords.at(folderID("Work")).asDictionary()->contains("displayName"));

  // Asking for the record of a folder that the draft does not hold is an error of the draft, not
  // an empty result.
  EXPECT_EQ(testing::thrownErrorCase<ReturnedOrderDraftEncoderError>(
                [&] { Encoder::encodedRawRecord("folder.absent", home.read, draft); }),
            ErrorCase::invalidDraft);
  // The record encoded for a single folder must read back as the same value that the call for all
  // folders gave. Both sides are compared as values, not as bytes.
  EXPECT_EQ(plist::read(Encoder::encodedRawRecord(folderID("Work"), home.read, draft)), records.at(folderID("Work")));
}

TEST_F(ReturnedOrderSteps, APageListPairsItsRecordsWithTheObservedItems) {
  const Encoder::SourceState source = Encoder::makeSourceState(home.state, home.read, false);
  const std::string& page = home.read.pages[0].id;
  const Encoder::EncodedEntries entries = Encoder::pageEntries(source.rawPagesByID.at(page), source.provenance, page);
  // Six entries for five items: the trailing false of the captured list is an entry too, with no
  // item but with its raw value kept, so entry indexes match list indexes.
  ASSERT_EQ(entries.size(), 6u);
  EXPECT_EQ(entries[0].item, Item::app("app.a1"));
  EXPECT_EQ(entries[3].item->kind, Item::Kind::widget);
  EXPECT_EQ(entries[4].item, Item::app("app.a3"));
  EXPECT_EQ(entries[5].item, std::nullopt);
  EXPECT_EQ(entries[5].raw, Value(false));

  // A list and its observed items out of step.
  plist::Array shorter = source.rawPagesByID.at(page);
  // Without its first record the list has five entries, while the provenance still describes the
  // page as captured. Pairing by position would give records to the wrong items, so the step
  // refuses. A page missing from the provenance is refused in the same way, even with an empty
  // list.
  shorter.erase(shorter.begin());
  EXPECT_EQ(testing::thrownErrorCase<ReturnedOrderDraftEncoderError>(
                [&] { Encoder::pageEntries(shorter, source.provenance, page); }),
            ErrorCase::staleSource);
  EXPECT_EQ(testing::thrownErrorCase<ReturnedOrderDraftEncoderError>(
                [&] { Encoder::pageEntries({}, source.provenance, "page.unknown"); }),
            ErrorCase::staleSource);
}

TEST_F(ReturnedOrderSteps, AFolderIntakePageKeepsItsOtherRecordsAsCaptured) {
  // app.a1 goes from page 0 into the Work folder on the same page.
  Layout draft = home.read;
  std::erase_if(draft.pages.edit()[0].placements.edit(),
                [](const model::Placement& p) { return p.item == Item::app("app.a1"); });
  // The app is appended after the folder's last slot, so the slots in use before keep their
  // positions.
  folder(draft, "Work").pages[0].push_back("app.a1");
  Encoder::EncodeOptions intake;
  intake.allowsPreservedPageEdits = true;
  const ReturnedOrderDraftProposal proposal = Encoder::encode(home.state, home.read, draft, home.read, intake);
  // Although the app leaves a page, the profile names just the folder operation; taking the app
  // off the page is part of the same intake.
  EXPECT_EQ(proposal.profile.operations,
            reading::ReturnedOrderDraftOperationSet{reading::ReturnedOrderDraftOperation::folderMembership});
  EXPECT_EQ(proposal.changedPageIDs, std::vector<std::string>{home.read.pages[0].id});
  const plist::Array sent = *plist::read(proposal.iconState).asArray();
  const plist::Array captured = *plist::read(home.state.iconState.vector()).asArray();
  // List 0 is the Dock, so page 0 of the layout is list 1 here, and page 2 would be list 3.
  const plist::Array& page = *sent[1].asArray();
  const plist::Array& before = *captured[1].asArray();
  ASSERT_EQ(page.size(), before.size() - 1);
  // With app.a1 gone, each later record moves up by one: captured index 1 is now 0 and index 3 is
  // now 2. Index 1 is left out of the comparison, since that is the folder, whose record has
  // changed.
  EXPECT_EQ(page[0], before[1]);  // app.a2
  EXPECT_EQ(page[2], before[3]);  // the widget
  EXPECT_EQ(page[4], Value(false));

  // An app that left the page for somewhere else than the folder breaks the pattern.
  Layout elsewhere = draft;
  std::erase_if(elsewhere.pages.edit()[0].placements.edit(),
                [](const model::Placement& p) { return p.item == Item::app("app.a3"); });
  elsewhere.pages.edit()[2].placements.edit().push_back(
      {Item::app("app.a3"), {3, 3, 1, 1}, model::PlacementOrigin::manualDraft});
  EXPECT_EQ(testing::thrownErrorCase<ReturnedOrderDraftEncoderError>(
                [&] { Encoder::encode(home.state, home.read, elsewhere, home.read, intake); }),
            ErrorCase::invalidDraft);
}

TEST(ReturnedOrderInstalledApps, AnInstalledAppPlacedOnAPageIsWrittenAsItsPlaceholderAndComesBackAsIt) {
  const testing::CapturedHomeScreen home =
      testing::withInstalledApps(testing::captureHomeScreen(testing::smallIconState()), 1);
  Layout draft = home.read;
  // The bank is emptied so that the app added to the page below is not listed there as well.
  draft.bank = std::vector<Item>{};
  draft.pages.edit()[2].placements.edit().push_back(
      {Item::app("com.example.installed0"), {3, 0, 1, 1}, model::PlacementOrigin::manualDraft});
  const ReturnedOrderDraftProposal proposal = Encoder::encode(home.state, home.read, draft, home.read);
  EXPECT_TRUE(proposal.profile.operations.contains(reading::ReturnedOrderDraftOperation::inventoryAppAddition));
  EXPECT_EQ(proposal.changedPageIDs, std::vector<std::string>{home.read.pages[2].id});
  const plist::Array sent = *plist::read(proposal.iconState).asArray();
  // List 3 is page 2. The two captured apps keep their full records, while the added app has none
  // on the Home Screen and is written as a dictionary with just its displayIdentifier.
  EXPECT_EQ(sent[3],
            Value(plist::Array{Value(sb::app("app.c1")), Value(sb::app("app.c2")),
                               Value(plist::Dictionary{{"displayIdentifier", Value("com.example.installed0")}})}));
}

TEST(ReturnedOrderPreservedPages, APageWithAnUnreadableItemMayBeRearrangedOnlyWithTheAllowance) {
  const testing::CapturedHomeScreen home = testing::captureHomeScreen(
      sb::iconState(plist::Array{Value(sb::app("app.dock.a"))},
                    {plist::Array{Value(sb::app("app.a1")), Value(sb::widget(std::nullopt)), Value(sb::app("app.a2"))},
                     plist::Array{Value(sb::app("app.b1"))}}));
  Layout draft = home.read;
  auto& placements = draft.pages.edit()[0].placements.edit();
  // Two placements exchange cells while the unreadable widget stays out of the edit, so the page
  // holds the same items in another arrangement.
  std::swap(placements[0].cells, placements[1].cells);
  placements[0].origin = placements[1].origin = model::PlacementOrigin::manualDraft;
  const Encoder::SourceState source = Encoder::makeSourceState(home.state, home.read, false);
  EXPECT_EQ(testing::thrownErrorCase<ReturnedOrderDraftEncoderError>(
                [&] { Encoder::validateDraft(draft, home.read, source, false); }),
            ErrorCase::unresolvedPageChanged);
  // The last argument is the allowance. The same draft and source pass with it and are refused
  // without it.
  EXPECT_NO_THROW(Encoder::validateDraft(draft, home.read, source, true));
  // The draft check lets it pass, but its page cannot be written from the captured list.
  Encoder::EncodeOptions allowance;
  allowance.allowsPreservedPageEdits = true;
  EXPECT_EQ(testing::thrownErrorCase<ReturnedOrderDraftEncoderError>(
                [&] { Encoder::encode(home.state, home.read, draft, home.read, allowance); }),
            ErrorCase::unresolvedPageChanged);
  // Left as it was, the page is sent as captured beside a change elsewhere.
  Layout elsewhere = home.read;
  // This time the edit is on page 1, which has no unreadable item. Page 0 must then leave the
  // encoder equal to its captured list, widget record included.
  elsewhere.pages.edit()[1].placements.edit()[0].cells.column = 2;
  elsewhere.pages.edit()[1].placements.edit()[0].origin = model::PlacementOrigin::manualDraft;
  const ReturnedOrderDraftProposal proposal = Encoder::encode(home.state, home.read, elsewhere, home.read, allowance);
  EXPECT_EQ((*plist::read(proposal.iconState).asArray())[1],
            (*plist::read(home.state.iconState.vector()).asArray())[1]);
}

TEST(ReturnedOrderRemovingApps, EmptiesFolderSlotsAndDropsEveryOtherMention) {
  testing::CapturedHomeScreen home = testing::captureHomeScreen(testing::smallIconState());
  const Layout removed = Encoder::removingApps(home.read, {"app.w2", "app.dock.b", "app.c1"});
  const auto& work = *std::find_if(removed.folders.begin(), removed.folders.end(),
                                   [](const model::Folder& f) { return f.displayName == "Work"; });
  // The slot of app.w2 becomes empty instead of closing up, so app.w3 keeps its index 2. The Dock,
  // in contrast, closes the gap left by app.dock.b.
  EXPECT_EQ(work.pages, (std::vector<std::vector<std::optional<std::string>>>{{"app.w1", std::nullopt, "app.w3"}}));
  EXPECT_EQ(removed.dock.get(), (std::vector<Item>{Item::app("app.dock.a"), Item::app("app.dock.c")}));
  EXPECT_EQ(removed.pages[2].placements.size(), 1u);
  EXPECT_EQ(removed.apps.size(), home.read.apps.size() - 3);
}

TEST(RicherLayoutDraftProposalValues, EqualityFollowsEachField) {
  RicherLayoutDraftProposal a;
  a.fixedAppIDs = {"app.b", "app.a"};
  a.fixedLocations = {{"app.a", "p", 0, 1, 1}, {"app.b", "p", 1, 0, 4}};
  RicherLayoutDraftProposal b = a;
  // The same identifiers in another order are equal, whereas the swap of fixedLocations further
  // down makes the proposals differ: order counts there.
  b.fixedAppIDs = {"app.a", "app.b"};
  EXPECT_EQ(a, b);
  // A fresh proposal has needsDeviceValidation set, which is why writing false makes the two
  // differ.
  b.needsDeviceValidation = false;
  EXPECT_NE(a, b);
  b = a;
  std::swap(b.fixedLocations[0], b.fixedLocations[1]);
  EXPECT_NE(a, b);
  b = a;
  // A witness with nothing in it is still a witness, and differs from none at all.
  b.nativeGeometryWitness = projections::RicherNativeGeometryWitness{};
  EXPECT_NE(a, b);

  const RicherLayoutFixedFolderLocation inDock{"folder.x", "F00D-1", "dock", 0, 2, 2, {}};
  // The key is made from the folder's second field, "F00D-1", and not from the layout identifier
  // "folder.x".
  EXPECT_EQ(inDock.fixedLocationKey(), "folder:F00D-1");
}

}  // namespace
}  // namespace tessaloom::encoders
