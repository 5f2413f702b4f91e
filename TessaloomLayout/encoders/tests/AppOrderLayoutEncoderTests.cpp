/*
 * Checks the encoder that turns a rearranged draft of a captured Home Screen into a raw icon
 * state. The encoding tests capture a fixture, copy its Read into a draft, edit the draft and pass
 * state, Read and draft to encode. A draft that only permutes apps among the app cells of a page
 * must give swapped raw records and the changed page ids; the refused drafts must raise the error
 * case listed beside them, including which check answers first when two rules are broken. Further
 * tests call the namespace's helpers directly, for reading cells, checking origins and matching
 * raw slots.
 */
#include "TessaloomLayout/encoders/AppOrderLayoutEncoder.h"

#include <gtest/gtest.h>

#include <functional>

#include "TessaloomLayout/editor/LayoutEditor.h"
#include "TessaloomLayout/model/ApplyRecoveryError.h"
#include "TessaloomLayout/model/SpringBoardImporter.h"
#include "platform/plist/PlistCodec.h"
#include "test-support/AppOrderFixtures.h"
#include "test-support/EncoderFixtures.h"
#include "test-support/LayoutBuilder.h"
#include "test-support/SpringBoardFixtures.h"
#include "test-support/ThrownError.h"

namespace tessaloom::encoders {
namespace {

using model::Item;
using model::Layout;
using model::PlacementOrigin;
using plist::Array;
using plist::Value;
using ErrorCase = AppOrderLayoutEncoderErrorCase;
namespace Encoder = AppOrderLayoutEncoder;
namespace sb = testing::springboard;

// One input set for encode. The home carries both the captured state and the Read; the draft
// starts equal to that Read, so a test's edits to it are the only difference the encoder can find.
struct Attempt {
  testing::CapturedHomeScreen home;
  Layout draft;
};

// The draft is copied from the Read before home is moved into the result; after that move the
// local Read could no longer be relied on.
Attempt unchanged(const plist::Value& iconState) {
  testing::CapturedHomeScreen home = testing::captureHomeScreen(iconState);
  Layout draft = home.read;
  return {std::move(home), std::move(draft)};
}

Attempt unchangedSmall() { return unchanged(testing::smallIconState()); }

// Returns a reference into the layout itself, so writing through it edits the draft. The first
// folder with that display name wins, and a missing one throws instead of letting a case run on an
// unedited draft.
model::Folder& folderNamed(Layout& layout, const std::string& name) {
  for (model::Folder& folder : layout.folders.edit()) {
    if (folder.displayName == name) return folder;
  }
  throw std::logic_error("no such folder");
}

// Gives the first placement of that kind on the page, for editing in place. It suits pages where
// the wanted folder or widget comes first of its kind; later ones are not reachable through it.
model::Placement& placementOf(Layout& layout, size_t pageIndex, Item::Kind kind) {
  for (model::Placement& p : layout.pages.edit()[pageIndex].placements.edit()) {
    if (p.item.kind == kind) return p;
  }
  throw std::logic_error("no such placement");
}

// A Home Screen whose second page holds an item the importer does not recognise.
plist::Value iconStateWithUnknownItem() {
  const Array page1{Value(sb::app("app.b1")), Value(plist::Dictionary{{"iconType", Value("stack")}}),
                    Value(sb::app("app.b2"))};
  return sb::iconState(Array{Value(sb::app("app.dock.a"))}, {Array{Value(sb::app("app.a1"))}, page1});
}

std::vector<std::string> ids(const std::vector<Encoder::AppCell>& cells) {
  std::vector<std::string> result;
  for (const auto& cell : cells) result.push_back(cell.appID);
  return result;
}

TEST(AppOrderLayoutEncoderError, EachCaseHasItsSentenceAndComparesByCase) {
  // The sentences are pinned word for word, so rewording a message in the encoder has to be
  // matched here.
  const std::vector<std::pair<ErrorCase, const char*>> cases = {
      {ErrorCase::staleSource, "The draft no longer matches its acquired Home Screen state."},
      {ErrorCase::invalidDraft, "The draft cannot be encoded as a supported Home Screen app order."},
      {ErrorCase::bankNotEmpty, "Place every Bank item before preparing this Home Screen change."},
      {ErrorCase::inventoryAppsRequireValidation,
       "Placing an app acquired from installed-app inventory requires a separately validated device encoder."},
      {ErrorCase::pageOrderChanged, "Page insertion, removal, and reordering are not supported by this encoder."},
      {ErrorCase::dockChanged, "Dock changes are not supported by this encoder."},
      {ErrorCase::appDefinitionsChanged, "Changing app records is not supported by this encoder."},
      {ErrorCase::folderChanged, "Folder changes are not supported by this encoder."},
      {ErrorCase::newFolder, "Creating a folder requires a validated source record."},
      {ErrorCase::widgetChanged, "Moving or changing widgets is not supported by this encoder."},
      {ErrorCase::unknownChanged, "Changing an unrecognized item is not supported by this encoder."},
      {ErrorCase::crossContainerMove,
       "Moving an app between pages, Dock, or folders is not supported by this encoder."},
      {ErrorCase::sparsePlacement, "Only permutations among existing app cells can be encoded."},
      {ErrorCase::noAppOrderChanges, "The draft contains no supported app order change."},
  };
  for (const auto& [errorCase, text] : cases) {
    const AppOrderLayoutEncoderError error(errorCase);
    EXPECT_EQ(error.errorCase(), errorCase);
    // what() returns a C string, so the characters have to be compared; EXPECT_EQ would compare
    // two pointers.
    EXPECT_STREQ(error.what(), text);
    EXPECT_EQ(error, AppOrderLayoutEncoderError(errorCase));
    // Two errors that compare equal must hash equal, or unordered containers would treat them as
    // different keys.
    EXPECT_EQ(std::hash<AppOrderLayoutEncoderError>{}(error),
              std::hash<AppOrderLayoutEncoderError>{}(AppOrderLayoutEncoderError(errorCase)));
  }
  // Without an unequal pair, an equality operator that returned true for everything would pass the
  // loop above.
  EXPECT_FALSE(AppOrderLayoutEncoderError(ErrorCase::staleSource) ==
               AppOrderLayoutEncoderError(ErrorCase::invalidDraft));
}

TEST(AppOrderEncoding, ExchangingTwoAppsExchangesTheirRecordsOnThatPageAlone) {
  Attempt a = unchangedSmall();
  // Leaves the origin argument at its default, which the encoder accepts for a moved app. The
  // refusal table makes the same exchange with the supplied origin and gets invalidDraft.
  testing::exchangeApps(a.draft, 0, "app.a1", "app.a3");

  const EncodedAppOrderProposal proposal = Encoder::encode(a.home.state, a.home.read, a.draft);

  EXPECT_EQ(proposal.profile, EncodedAppOrderProfile::withinPageAppSlots);
  EXPECT_EQ(proposal.changedPageIDs, std::vector<std::string>{a.home.read.pages[0].id});
  // app.a1 and app.a3 stand at raw positions 0 and 4, around a folder and a widget.
  Array expected = testing::rawList(a.home.state.iconState.span(), 1);
  std::swap(expected[0], expected[4]);
  EXPECT_EQ(testing::rawList(proposal.iconState, 1), expected);
  // Raw lists are offset by one from pages: list 1 holds the records of pages[0]. The lists around
  // it must come out equal to the captured ones, which shows that the change stays within one
  // page.
  for (const size_t untouched : {0, 2, 3}) {
    EXPECT_EQ(testing::rawList(proposal.iconState, untouched),
              testing::rawList(a.home.state.iconState.span(), untouched));
  }

  // The phone shows each app on the cell the draft gives it.
  const auto& p = *a.home.read.acquisition;
  // Reads the proposal back through the importer with the captured metrics and device details, so
  // the cells follow from the new record order alone. Comparing cells by item then ties the raw
  // swap to the draft, where comparing the raw lists only proves that records moved.
  const Layout shown = model::SpringBoardImporter::importLayout(
      proposal.iconState, a.home.state.metrics, {p.captureID, p.capturedAt, p.deviceModel, p.osVersion, p.osBuild},
      false);
  EXPECT_EQ(Encoder::cellsByItem(shown.pages[0].placements), Encoder::cellsByItem(a.draft.pages[0].placements));
  // The inputs are left as they were.
  EXPECT_EQ(a.home.read, testing::captureHomeScreen(testing::smallIconState()).read);
}

TEST(AppOrderEncoding, PlaceholdersKeepTheirPlacesBetweenThePermutedRecords) {
  Attempt a = unchanged(testing::iconStateWithPlaceholders());
  testing::exchangeApps(a.draft, 0, "app.p1", "app.p3");

  const EncodedAppOrderProposal proposal = Encoder::encode(a.home.state, a.home.read, a.draft);

  const Array captured = testing::rawList(a.home.state.iconState.span(), 1);
  // Only the app records trade places: the entries at 0 and 4 swap, the one at 2 stays, and the
  // placeholders keep indexes 1 and 3. Closing the gaps would shift the apps behind them to other
  // raw positions.
  const Array expected{captured[4], sb::placeholder(), captured[2], sb::placeholder(), captured[0]};
  EXPECT_EQ(testing::rawList(proposal.iconState, 1), expected);
  EXPECT_EQ(proposal.changedPageIDs, std::vector<std::string>{a.home.read.pages[0].id});
}

TEST(AppOrderEncoding, SeveralPagesPermutedAreListedInPageOrder) {
  Attempt a = unchangedSmall();
  // The later page is edited first on purpose. The proposal must still list page 1 before page 2,
  // so the order comes from the pages and not from the sequence of edits.
  testing::exchangeApps(a.draft, 2, "app.c1", "app.c2");
  testing::exchangeApps(a.draft, 1, "app.b1", "app.b3");
  const EncodedAppOrderProposal proposal = Encoder::encode(a.home.state, a.home.read, a.draft);
  EXPECT_EQ(proposal.changedPageIDs, (std::vector<std::string>{a.home.read.pages[1].id, a.home.read.pages[2].id}));
  EXPECT_EQ(testing::rawList(proposal.iconState, 1), testing::rawList(a.home.state.iconState.span(), 1));
}

// Each row builds its own attempt from a fresh capture, so edits cannot leak from one case to the
// next. Most rows break a single rule; those that break two record the precedence of the checks,
// and moving a check in the encoder can change their answer.
TEST(AppOrderEncoding, EachRefusalComesFromItsDraft) {
  struct Case {
    const char* name;
    std::function<Attempt()> attempt;
    ErrorCase expected;
  };
  const std::vector<Case> cases = {
      {"a device that reports another build",
       [] {
         Attempt a = unchangedSmall();
         // Only the state's build changes while the Read keeps the build it was acquired with, so
         // the two no longer describe the same capture.
         a.home.state.identity.osBuild = "22A1";
         return a;
       },
       ErrorCase::staleSource},
      {"apps exchanged on placements still marked as supplied",
       [] {
         Attempt a = unchangedSmall();
         testing::exchangeApps(a.draft, 0, "app.a1", "app.a3", PlacementOrigin::supplied);
         return a;
       },
       ErrorCase::invalidDraft},
      {"two apps on one cell",
       [] {
         Attempt a = unchangedSmall();
         // Column 1, row 0 of that page is already taken by another app. The overlap is refused as
         // an invalid draft before it is considered as a move within the page.
         testing::placeAppByHand(a.draft, "app.c1", 2, 1, 0);
         return a;
       },
       ErrorCase::invalidDraft},
      {"an app parked in the Bank, on a draft that also reorders pages",
       [] {
         Attempt a = unchangedSmall();
         editor::LayoutEditor editor(a.draft);
         editor.moveItem(Item::app("app.c1"), model::MoveDestination::bank());
         a.draft = editor.current();
         // The page swap alone would give pageOrderChanged, as a later row shows. Together with a
         // Bank item the answer is bankNotEmpty, so the Bank is checked first.
         std::swap(a.draft.pages.edit()[0], a.draft.pages.edit()[1]);
         return a;
       },
       ErrorCase::bankNotEmpty},
      {"installed apps in the Read, on a device that reports another build",
       [] {
         Attempt a = unchangedSmall();
         a.home = testing::withInstalledApps(a.home, 1);
         // The draft has to be copied again from the replaced Read; the old one would lack the
         // installed app and differ from the Read for a second reason.
         a.draft = a.home.read;
         // On its own this build mismatch gives staleSource. Here the installed app answers first,
         // so that check comes before the comparison with the device.
         a.home.state.identity.osBuild = "22A1";
         return a;
       },
       ErrorCase::inventoryAppsRequireValidation},
      {"pages reordered",
       [] {
         Attempt a = unchangedSmall();
         std::swap(a.draft.pages.edit()[0], a.draft.pages.edit()[1]);
         return a;
       },
       ErrorCase::pageOrderChanged},
      {"a page hidden",
       [] {
         Attempt a = unchangedSmall();
         // Hiding a page leaves the sequence of pages as it was, yet it is refused with the same
         // case as a reordering.
         a.draft.pages.edit()[2].setHidden(true);
         return a;
       },
       ErrorCase::pageOrderChanged},
      {"Dock apps exchanged",
       [] {
         Attempt a = unchangedSmall();
         std::swap(a.draft.dock.edit()[0], a.draft.dock.edit()[1]);
         return a;
       },
       ErrorCase::dockChanged},
      {"an app renamed",
       [] {
         Attempt a = unchangedSmall();
         a.draft.apps.edit()[3].displayName = "Renamed";
         return a;
       },
       ErrorCase::appDefinitionsChanged},
      {"a folder renamed",
       [] {
         Attempt a = unchangedSmall();
         folderNamed(a.draft, "Work").displayName = "Play";
         return a;
       },
       ErrorCase::folderChanged},
      {"a folder removed, its apps placed on a page",
       [] {
         Attempt a = unchangedSmall();
         // The id is copied out because the folder that owns it is about to be erased, and it is
         // still needed to find the folder's placement.
         const std::string games = folderNamed(a.draft, "Games").id;
         auto folders = a.draft.folders.edit();
         for (auto it = folders.begin(); it != folders.end(); ++it) {
           if (it->id == games) {
             // Erasing invalidates the iterator, so the loop has to stop here rather than step on.
             folders.erase(it);
             break;
           }
         }
         // The placement goes with the folder, and its two apps get cells on another page below,
         // so the draft names no missing folder and loses no app. The answer is folderChanged
         // although apps have also left their container.
         std::erase_if(a.draft.pages.edit()[1].placements.edit(),
                       [&](const model::Placement& p) { return p.item == Item::folder(games); });
         testing::placeAppByHand(a.draft, "app.g1", 2, 2, 0);
         testing::placeAppByHand(a.draft, "app.g2", 2, 3, 0);
         return a;
       },
       ErrorCase::folderChanged},
      {"a folder created",
       [] {
         Attempt a = unchangedSmall();
         editor::LayoutEditor editor(a.draft);
         // A folder that the Read does not have gets its own case, newFolder, where renaming or
         // removing an existing one gives folderChanged.
         editor.createNamedFolder("Reading", model::MoveDestination::page(a.home.read.pages[2].id, 3, 0), "new");
         a.draft = editor.current();
         return a;
       },
       ErrorCase::newFolder},
      {"a widget moved",
       [] {
         Attempt a = unchangedSmall();
         // Column 0, row 3, two cells wide and two high: the size and the record stay, only the
         // position changes.
         placementOf(a.draft, 0, Item::Kind::widget).cells = {0, 3, 2, 2};
         return a;
       },
       ErrorCase::widgetChanged},
      {"a widget's record changed",
       [] {
         Attempt a = unchangedSmall();
         // The widget keeps its cell and gets other record bytes, so a comparison of placements
         // alone would miss this.
         a.draft.widgets.edit()[0].opaqueState = model::Bytes(plist::writeBinary(Value(sb::widget("medium"))));
         return a;
       },
       ErrorCase::widgetChanged},
      {"a folder moved on a page that holds a widget",
       [] {
         Attempt a = unchangedSmall();
         // Moving a folder is reported as a widget change when its page also holds a widget. The
         // next row makes the same kind of move on a page without one and gets folderChanged.
         placementOf(a.draft, 0, Item::Kind::folder).cells = {3, 0, 1, 1};
         return a;
       },
       ErrorCase::widgetChanged},
      {"a folder moved on a page without widgets",
       [] {
         Attempt a = unchangedSmall();
         placementOf(a.draft, 1, Item::Kind::folder).cells = {0, 1, 1, 1};
         return a;
       },
       ErrorCase::folderChanged},
      {"an unrecognised item's record changed",
       [] {
         Attempt a = unchanged(iconStateWithUnknownItem());
         // Swaps the stored record for another one of an equally unrecognised type; the item's
         // placement is left alone.
         a.draft.unknownItems.edit()[0].opaqueState =
             model::Bytes(plist::writeBinary(Value(plist::Dictionary{{"iconType", Value("pile")}})));
         return a;
       },
       ErrorCase::unknownChanged},
      {"an app moved to another page",
       [] {
         Attempt a = unchangedSmall();
         // app.c1 belongs to page 2 and is put on page 1, so both pages end up with a different
         // set of apps.
         testing::placeAppByHand(a.draft, "app.c1", 1, 0, 1);
         return a;
       },
       ErrorCase::crossContainerMove},
      {"an app moved into an empty cell of its page",
       [] {
         Attempt a = unchangedSmall();
         // The app stays on its page but takes column 3, row 0, which no app held. The set of
         // occupied cells then differs from the Read's, so the draft is no permutation of it.
         testing::placeAppByHand(a.draft, "app.c1", 2, 3, 0);
         return a;
       },
       ErrorCase::sparsePlacement},
      {"an unchanged draft", [] { return unchangedSmall(); }, ErrorCase::noAppOrderChanges},
      {"a page renamed",
       [] {
         Attempt a = unchangedSmall();
         // A custom page name does not count as a change at all: the draft is treated like an
         // untouched one instead of being refused as a page change.
         a.draft.pages.edit()[0].customName = "Mine";
         return a;
       },
       ErrorCase::noAppOrderChanges},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The attempt is built outside the guarded call, so an exception from a fixture or from the
    // lookup helpers is not taken for a refusal by the encoder.
    const Attempt a = c.attempt();
    EXPECT_EQ(testing::thrownErrorCase<AppOrderLayoutEncoderError>(
                  [&] { Encoder::encode(a.home.state, a.home.read, a.draft); }),
              c.expected);
  }
}

TEST(AppOrderEncoding, APageStateWithoutACanonicalFormPassesItsRefusalThrough) {
  Attempt a = unchangedSmall();
  testing::exchangeApps(a.draft, 0, "app.a1", "app.a3");
  // The exchange above gives the draft a change the encoder supports, and the empty page state is
  // the one thing wrong with it. The error must arrive with its own type, so callers of encode
  // have to expect ApplyRecoveryError besides the encoder's own error.
  a.draft.pages.edit()[0].opaqueState = model::Bytes{};
  const auto error =
      testing::thrownErrorCase<model::ApplyRecoveryError>([&] { Encoder::encode(a.home.state, a.home.read, a.draft); });
  EXPECT_EQ(error, model::ApplyRecoveryError::Case::invalidState);
}

TEST(AppOrderDraftChecks, AppCellsReadRowByRowThenByColumnThenByID) {
  const Layout layout =
      testing::LayoutBuilder()
          .apps({"app.z", "app.y", "app.x", "app.w"})
          .folder("folder.f", "F", {{"app.w"}})
          .page("page.0", {testing::at(Item::app("app.z"), 3, 0), testing::at(Item::app("app.y"), 0, 1),
                           testing::at(Item::folder("folder.f"), 0, 0), testing::at(Item::app("app.x"), 3, 0)})
          .build();
  // Row 0 comes before row 1, so app.y is last although its column is the smallest. app.x and
  // app.z share column 3, row 0 and are ordered by id, which keeps the result independent of the
  // order of placements. The folder at column 0, row 0 is left out.
  const auto cells = Encoder::appCells(layout.pages[0]);
  EXPECT_EQ(ids(cells), (std::vector<std::string>{"app.x", "app.z", "app.y"}));
  // Three app cells give two keys, because the shared cell counts once in the set. A key holds
  // column, row, width and height.
  EXPECT_EQ(Encoder::cellKeys(cells), (Encoder::CellKeySet{{3, 0, 1, 1}, {0, 1, 1, 1}}));
}

// The rows vary origin and movement separately. An app that has moved must be marked as placed by
// hand; one that stays must still carry an origin that agrees with the Read, which is why supplied
// is refused even in place. With the check disabled, even a moved supplied app passes.
TEST(AppOrderDraftChecks, OnlyAppsPlacedByHandMayLeaveTheirReadCells) {
  const testing::CapturedHomeScreen home = testing::captureHomeScreen(testing::smallIconState());
  const model::Page& readPage = home.read.pages[0];
  struct Case {
    const char* name;
    PlacementOrigin origin;
    bool moved;
    bool enabled;
    bool refused;
  };
  const std::vector<Case> cases = {
      {"supplied, moved", PlacementOrigin::supplied, true, true, true},
      {"order-based, moved", PlacementOrigin::orderBasedDraft, true, true, true},
      {"supplied where the Read has order-based", PlacementOrigin::supplied, false, true, true},
      {"order-based, in place", PlacementOrigin::orderBasedDraft, false, true, false},
      {"by hand, moved", PlacementOrigin::manualDraft, true, true, false},
      {"supplied, moved, without an acquisition", PlacementOrigin::supplied, true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Layout draft = home.read;
    if (c.moved) {
      testing::exchangeApps(draft, 0, "app.a1", "app.a3", c.origin);
    } else {
      // Sets the origin on each placement of the page, folders and widgets included; appCells
      // passes just the apps on to the check.
      for (model::Placement& p : draft.pages.edit()[0].placements.edit()) p.origin = c.origin;
    }
    const auto error = testing::thrownErrorCase<AppOrderLayoutEncoderError>(
        [&] { Encoder::checkPlacementOrigins(Encoder::appCells(draft.pages[0]), readPage, c.enabled); });
    EXPECT_EQ(error, c.refused ? std::optional(ErrorCase::invalidDraft) : std::nullopt);
  }
}

TEST(AppOrderRawRecords, SlotsCountPlaceholdersInTheirRawIndexes) {
  const testing::CapturedHomeScreen home = testing::captureHomeScreen(testing::iconStateWithPlaceholders());
  const Value list(testing::rawList(home.state.iconState.span(), 1));
  // Five raw entries yield three slots with raw indexes 0, 2 and 4. The index must count
  // placeholders, since it says where in the raw list a record is to be written back.
  const auto slots = Encoder::rawAppSlots(home.read.pages[0], list, *home.read.acquisition, home.read);
  ASSERT_EQ(slots.size(), 3u);
  EXPECT_EQ(slots[0].rawIndex, 0u);
  EXPECT_EQ(slots[1].rawIndex, 2u);
  EXPECT_EQ(slots[2].rawIndex, 4u);
  EXPECT_EQ(slots[1].appID, "app.p2");
  EXPECT_EQ(slots[1].rawRecord, list.asArray()->at(2));
}

// Slots may only be taken from the very list the Read was made from. Each row departs from it in
// one respect, and all of them end in staleSource, even a value that is no list.
TEST(AppOrderRawRecords, ARawListThatIsNotTheCapturedOneIsStale) {
  const testing::CapturedHomeScreen home = testing::captureHomeScreen(testing::iconStateWithPlaceholders());
  const Array captured = testing::rawList(home.state.iconState.span(), 1);
  struct Case {
    const char* name;
    Value list;
    bool otherPage = false;
  };
  const std::vector<Case> cases = {
      {"a record whose content differs from the captured one",
       Array{captured[0], captured[1], Value(sb::app("app.p2", "Other")), captured[3], captured[4]}},
      {"an entry more than was observed", Array{captured[0], captured[1], captured[2], Value(true), captured[4]}},
      {"an entry fewer than was observed", Array{captured[0], captured[2]}},
      {"apps listed out of reading order", Array{captured[2], captured[1], captured[0], captured[3], captured[4]}},
      {"no list", Value(plist::Dictionary{})},
      {"a page the Read did not observe", Value(captured), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    model::Page page = home.read.pages[0];
    // The list is the captured one here; only the page id is unknown to the acquisition.
    if (c.otherPage) page.id = "page.unobserved";
    EXPECT_EQ(testing::thrownErrorCase<AppOrderLayoutEncoderError>(
                  [&] { Encoder::rawAppSlots(page, c.list, *home.read.acquisition, home.read); }),
              ErrorCase::staleSource);
  }
}

TEST(AppOrderRawRecords, ADefinitionIsFoundByKindAndID) {
  const testing::CapturedHomeScreen home = testing::captureHomeScreen(testing::smallIconState());
  const model::Folder& work = home.read.folders[0];
  EXPECT_EQ(Encoder::definitionOpaqueState(Item::folder(work.id), home.read), work.opaqueState);
  // The folder's id is looked up as an app and finds nothing, so an id shared between kinds cannot
  // return the wrong record. A miss gives empty bytes, not an error.
  EXPECT_TRUE(Encoder::definitionOpaqueState(Item::app(work.id), home.read).empty());
  EXPECT_TRUE(Encoder::definitionOpaqueState(Item::app("app.nowhere"), home.read).empty());
}

}  // namespace
}  // namespace tessaloom::encoders
