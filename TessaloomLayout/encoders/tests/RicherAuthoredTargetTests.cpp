// The authored-target encoding, and the captured widget a single Dock transfer may move.
#include <gtest/gtest.h>

#include <functional>

#include "TessaloomLayout/encoders/RicherFolderIdentityBinding.h"
#include "TessaloomLayout/reading/CaptureInventoryReview.h"
#include "TessaloomLayout/reading/ReturnedOrderDraftEncoderError.h"
#include "platform/plist/PlistCodec.h"
#include "test-support/FolderBindingFixtures.h"
#include "test-support/LayoutBuilder.h"
#include "test-support/SpringBoardFixtures.h"
#include "test-support/ThrownError.h"

namespace tessaloom::encoders {
namespace {

using editor::RicherLayoutDraftEncoderError;
using ErrorCase = editor::RicherLayoutDraftEncoderErrorCase;
using model::CellRect;
using model::Item;
using model::Layout;
using model::Placement;
using plist::Array;
using plist::Dictionary;
using plist::Value;
using reading::ReturnedOrderDraftEncoderError;
using reading::ReturnedOrderDraftEncoderErrorCase;
namespace Encoder = RicherLayoutDraftEncoder;
namespace sb = testing::springboard;

// --- Authored target ---

const std::string kWorkUUID = "6F1C2B3A-0D4E-4F5A-8B6C-7D8E9FA0B1C2";
// Written in lower case, unlike the one for Work. The encoding test expects it in the payload
// exactly as spelled here.
const std::string kGamesUUID = "1b2c3d4e-5f60-4718-8a9b-0c1d2e3f4a5b";

// A Home Screen whose small widget stands on a supported anchor, with an identity already
// in the "Work" folder's record:
//   Dock:   app.dock.a, app.dock.b, app.dock.c
//   page 0: a small widget (0,0), app.a1, app.a2, folder "Work" [app.w1, app.w2], app.a3
//   page 1: app.b1, app.b2, folder "Games" [app.g1, app.g2], app.b3
plist::Value authoredIconState() {
  const Dictionary widget = testing::identifiedWidget("small", "com.example.clock.widget");
  Dictionary work = sb::folder({Array{Value(sb::app("app.w1")), Value(sb::app("app.w2"))}}, "Work");
  // Only Work carries an identity in the capture. Games has none, so its identity can come only
  // from the bindings handed to the encoder.
  work.set("uniqueIdentifier", Value(kWorkUUID));
  const Array dock{Value(sb::app("app.dock.a")), Value(sb::app("app.dock.b")), Value(sb::app("app.dock.c"))};
  const Array page0{Value(widget), Value(sb::app("app.a1")), Value(sb::app("app.a2")), Value(work),
                    Value(sb::app("app.a3"))};
  const Array page1{Value(sb::app("app.b1")), Value(sb::app("app.b2")),
                    Value(sb::folder({Array{Value(sb::app("app.g1")), Value(sb::app("app.g2"))}}, "Games")),
                    Value(sb::app("app.b3"))};
  return sb::iconState(dock, {page0, page1});
}

struct AuthoredTarget : ::testing::Test {
  // app.b3 is on the Home Screen and in the inventory, so a draft may put it in the App Bank.
  testing::CapturedHomeScreen home =
      testing::withInventoryRecording(testing::captureHomeScreen(authoredIconState()), {"app.b3"}, 2);
  // Both identifiers are looked up in home.read, so home has to be declared before them: members
  // are initialized in the order of their declaration.
  std::string work = testing::folderIDNamed(home.read, "Work");
  std::string games = testing::folderIDNamed(home.read, "Games");
  // The widget's page is pinned whole.
  Encoder::IDSet fixedApps{"app.a1", "app.a2", "app.a3"};

  // Passes the same captured state in both state arguments and binds both folders, so that a test
  // using this helper varies only the draft, the baseline or the page bindings. Tests that need
  // another phone or an incomplete folder binding call the encoder themselves.
  RicherLayoutDraftProposal encode(const Layout& draft, const Layout& baseline,
                                   const Encoder::UUIDBindings& trialBindings) const {
    return Encoder::encodeAuthoredTarget(home.state, home.read, draft, baseline, home.state, trialBindings, fixedApps,
                                         {{work, kWorkUUID}, {games, kGamesUUID}});
  }
  // Takes the capture as the baseline and makes bindings for the pages of the capture and of the
  // draft, as the encoder wants the pages of both sides named.
  RicherLayoutDraftProposal encode(const Layout& draft) const {
    return encode(draft, home.read, testing::trialPageBindings({&home.read, &draft}));
  }
};

TEST_F(AuthoredTarget, EncodesBindsAndListsTheHomeAbsentApps) {
  // app.b3 leaves the Home Screen for the App Library.
  Layout draft = home.read;
  // Removing the app from page 1 and adding it to the bank belong together: done alone, the first
  // would lose the app from the draft and the second would leave it in two places.
  std::erase_if(draft.pages.edit()[1].placements.edit(),
                [](const Placement& p) { return p.item == Item::app("app.b3"); });
  draft.bank.edit().push_back(Item::app("app.b3"));
  const RicherLayoutDraftProposal proposal = encode(draft);

  const Dictionary payload = testing::payloadDictionary(proposal);
  // The list joins two sources: app.b3, which the draft has just taken off the Home Screen, and
  // the two installed apps that the fixture added and that were never on it. The array is compared
  // in order.
  EXPECT_EQ(*payload.find("ignored"),
            Value(Array{Value("app.b3"), Value("com.example.installed0"), Value("com.example.installed1")}));
  EXPECT_EQ(proposal.authoredTargetProposalProfile, RicherAuthoredTargetProposalProfile::ordinaryApply);
  // The proposal carries the captured icon state byte for byte, not a version rebuilt from the
  // draft.
  EXPECT_EQ(proposal.librarySourceIconState, home.read.opaqueState.vector());
  // No geometry witness goes with this kind of proposal. In line with that, the flags below claim
  // neither exact geometry nor exact recovery and leave validation on the device as needed.
  EXPECT_FALSE(proposal.nativeGeometryWitness.has_value());
  EXPECT_TRUE(proposal.needsDeviceValidation);
  EXPECT_FALSE(proposal.geometryReadbackAvailable || proposal.wholeGeometryExact || proposal.exactRecoveryAvailable);

  // Every widget of the baseline's pages is pinned; the scope is never the observed one.
  ASSERT_EQ(proposal.fixedWidgetLocations.size(), 1u);
  EXPECT_EQ(proposal.widgetPlacementScope, RicherWidgetPlacementScope::hostOnlySmallWidgets);

  // Folders are bound: Work keeps the identity it has, Games gets its own.
  ASSERT_EQ(proposal.fixedFolderLocations.size(), 2u);
  EXPECT_TRUE(proposal.authoredTargetSourceFolderBindings && proposal.authoredTargetCapturedSourceFolderBindings);
  const Array lists = testing::payloadLists(proposal);
  const Array projected = testing::projectedExpectedLists(proposal, draft);
  // List 1 is page 0, where Work is the fourth record, after the widget and two apps. Its identity
  // appears in the payload and in the projection alike, since the capture already had it.
  EXPECT_EQ(*lists[1].asArray()->at(3).asDictionary()->find("uniqueIdentifier"), Value(kWorkUUID));
  EXPECT_EQ(*projected[1].asArray()->at(3).asDictionary()->find("uniqueIdentifier"), Value(kWorkUUID));
  // List 2 is page 1, where Games follows app.b1 and app.b2 at index 2. Only the payload is
  // checked here, as this identity was not in the capture.
  EXPECT_EQ(*lists[2].asArray()->at(2).asDictionary()->find("uniqueIdentifier"), Value(kGamesUUID));
  // The payload is the projection of what the phone is expected to give back, apart from
  // the identities it assigns.
  EXPECT_EQ(testing::withoutFolderIdentities(lists), testing::withoutFolderIdentities(projected));
  // Page 0 has to match with identities included, because its one folder was identified from the
  // start. The comparison above needed them stripped for the sake of Games.
  EXPECT_EQ(lists[1], projected[1]);
}

TEST_F(AuthoredTarget, RefusesAnUnreviewedCaptureBeforeLookingAtPages) {
  model::DeviceLayoutState otherPhone = home.state;
  // A different device identifier alone makes the state unfit for the capture. The page bindings
  // in the call are empty as well, so the expected error also shows the order of the checks: the
  // source is judged before the pages.
  otherPhone.identity.identifier = "00008110-000000000000001E";
  EXPECT_EQ(testing::thrownErrorCase<RicherLayoutDraftEncoderError>([&] {
              Encoder::encodeAuthoredTarget(otherPhone, home.read, home.read, home.read, home.state, {}, fixedApps,
                                            {{work, kWorkUUID}, {games, kGamesUUID}});
            }),
            ErrorCase::unsupportedAuthoredTargetSource);
}

TEST_F(AuthoredTarget, TrialBindingsMustNameTheBaselinePagesToo) {
  Layout baseline = home.read;
  // The added page exists in the baseline but in neither the capture nor the draft, and the
  // bindings are made from the capture alone. This one unnamed page is enough for a refusal.
  baseline.pages.edit().push_back(model::Page("baseline.only", model::PageVisibility::visible, {}, {}));
  EXPECT_EQ(testing::thrownErrorCase<RicherLayoutDraftEncoderError>(
                [&] { encode(home.read, baseline, testing::trialPageBindings({&home.read})); }),
            ErrorCase::pageUUIDBindingMismatch);
}

TEST_F(AuthoredTarget, EveryFolderMustBeBound) {
  EXPECT_EQ(testing::thrownErrorCase<RicherLayoutDraftEncoderError>([&] {
              // Games is left out of the folder bindings while nothing else is wrong: the draft is
              // the capture itself and its pages are all bound.
              Encoder::encodeAuthoredTarget(home.state, home.read, home.read, home.read, home.state,
                                            testing::trialPageBindings({&home.read}), fixedApps, {{work, kWorkUUID}});
            }),
            ErrorCase::invalidFolderIdentityBinding);
}

// --- Widget movability ---

constexpr model::PlacementOrigin kDrafted = model::PlacementOrigin::manualDraft;

// Dock: d1, d2, d3. Page p1: h1 (0,0) and a small widget w (2,0). Page p2: h2 (0,0),
// h3 (1,0). Page p3: h4 (0,0).
testing::LayoutBuilder homeWith(std::optional<std::string> widgetSize = "small", CellRect widgetCells = {2, 0, 2, 2}) {
  // The builder is returned rather than a finished layout, so a case can still change it, as
  // homeWith().dock({}) does.
  testing::LayoutBuilder b;
  b.apps({"d1", "d2", "d3", "h1", "h2", "h3", "h4"}).widget("w", widgetSize);
  // The recorded size and the cells are set separately, which lets a case give a widget 2 x 2
  // cells without a size, or with one spelled "Small". On this page h1 is placement 0 and the
  // widget placement 1; a case below relies on that order.
  b.page("p1", {testing::at(Item::app("h1"), 0, 0), testing::at(Item::widget("w"), widgetCells.column, widgetCells.row,
                                                                widgetCells.width, widgetCells.height)});
  b.page("p2", {testing::at(Item::app("h2"), 0, 0), testing::at(Item::app("h3"), 1, 0)});
  // h4 stands alone on its page, so sending it to the Dock leaves the page empty.
  b.page("p3", {testing::at(Item::app("h4"), 0, 0)});
  b.dock({Item::app("d1"), Item::app("d2"), Item::app("d3")});
  return b;
}

// Works on its own copy, so the layout passed in can also serve as the baseline of the same case.
// It does not look at what already stands on the cells, which is how the cases for occupied cells
// are built.
Layout dockToHome(Layout layout, const std::string& app, size_t page, CellRect cells) {
  std::erase(layout.dock.edit(), Item::app(app));
  layout.pages.edit()[page].placements.edit().push_back(Placement{Item::app(app), cells, kDrafted});
  return layout;
}

// Searches each page for the app, so the caller need not say where it stands, and appends it at
// the end of the Dock. The order of the Dock apps already there is kept.
Layout homeToDock(Layout layout, const std::string& app) {
  for (model::Page& page : layout.pages.edit()) {
    std::erase_if(page.placements.edit(), [&](const Placement& p) { return p.item == Item::app(app); });
  }
  layout.dock.edit().push_back(Item::app(app));
  return layout;
}

Layout edited(Layout layout, const std::function<void(Layout&)>& edit) {
  edit(layout);
  return layout;
}

TEST(WidgetMovability, OneAppBetweenDockAndHomeMayMoveOnlyTheSmallWidgetOfItsPage) {
  const Layout home = homeWith();
  // Column 0, row 1 is open on the first page: h1 is at (0,0), and the widget covers columns 2 and
  // 3 of rows 0 and 1.
  const CellRect free{0, 1, 1, 1};
  // Adds a second small widget to the first page, both to the list of widgets and to the
  // placements. At {0, 2, 2, 2} it takes rows 2 and 3 and so overlaps nothing.
  const auto withWidget = [](Layout layout, const std::string& id, CellRect cells) {
    layout.widgets.edit().push_back(model::PreservedItem{id, "small", {}});
    layout.pages.edit()[0].placements.edit().push_back(Placement{Item::widget(id), cells});
    return layout;
  };
  // h4 moves from the last page into the new folder, and that page is cleared, so the app is not
  // placed twice. A refusal then comes from the folder and not from a duplicate.
  const auto withFolder = [](Layout layout) {
    layout.folders.edit().push_back(model::Folder{"f", "F", {{"h4"}}, {}});
    layout.pages.edit()[2].placements = std::vector<Placement>{};
    layout.pages.edit()[0].placements.edit().push_back(testing::at(Item::folder("f"), 1, 0));
    return layout;
  };
  const auto withDockFolder = [](Layout layout) {
    layout.folders.edit().push_back(model::Folder{"f", "F", {{"h4"}}, {}});
    layout.pages.edit()[2].placements = std::vector<Placement>{};
    layout.dock.edit().push_back(Item::folder("f"));
    return layout;
  };
  // h2 stays on the second page and appears on the third as well.
  const auto twice = [](Layout layout) {
    layout.pages.edit()[2].placements.edit().push_back(testing::at(Item::app("h2"), 3, 3));
    return layout;
  };

  // The optional keeps two outcomes apart: an empty set means the transfer is accepted and no
  // widget may move, while none means it is refused.
  struct Case {
    const char* name;
    Layout read;
    Layout baseline;
    Layout draft;
    std::optional<Encoder::IDSet> movable;  // none: refused
  };
  // Each refused case departs from an accepted transfer in one respect. The drop at {3, 1, 1, 1}
  // falls in the widget's columns 2 to 3 and rows 0 to 1, and so is refused. The medium and large
  // widgets start at row 2 and the app lands on row 0, so their size and not an overlap decides.
  // h1 may leave its page because a widget remains there; h4 may not, because nothing would.
  const std::vector<Case> cases = {
      {"to a page without widget", home, home, dockToHome(home, "d3", 1, {2, 0, 1, 1}), Encoder::IDSet{}},
      {"to the small widget's page", home, home, dockToHome(home, "d3", 0, free), Encoder::IDSet{"w"}},
      {"from the widget's page, which keeps only the widget", home, home, homeToDock(home, "h1"), Encoder::IDSet{"w"}},
      {"the only app of a page into the Dock", home, home, homeToDock(home, "h4"), std::nullopt},
      {"into an empty Dock", homeWith().dock({}), homeWith().dock({}), homeToDock(homeWith().dock({}), "h2"),
       Encoder::IDSet{}},
      {"a page with two widgets", withWidget(home, "w2", {0, 2, 2, 2}), withWidget(home, "w2", {0, 2, 2, 2}),
       dockToHome(withWidget(home, "w2", {0, 2, 2, 2}), "d3", 0, free), std::nullopt},
      {"a medium widget", homeWith("medium", {0, 2, 4, 2}), homeWith("medium", {0, 2, 4, 2}),
       dockToHome(homeWith("medium", {0, 2, 4, 2}), "d3", 0, {1, 0, 1, 1}), std::nullopt},
      {"a large widget", homeWith("large", {0, 2, 4, 4}), homeWith("large", {0, 2, 4, 4}),
       dockToHome(homeWith("large", {0, 2, 4, 4}), "d3", 0, {1, 0, 1, 1}), std::nullopt},
      {"a 2x2 widget without captured size", homeWith(std::nullopt), homeWith(std::nullopt),
       dockToHome(homeWith(std::nullopt), "d3", 0, free), std::nullopt},
      {"a 2x2 widget captured as \"Small\"", homeWith("Small"), homeWith("Small"),
       dockToHome(homeWith("Small"), "d3", 0, free), std::nullopt},
      {"a folder on the page", withFolder(home), withFolder(home), dockToHome(withFolder(home), "d3", 0, free),
       std::nullopt},
      {"onto an occupied cell", home, home, dockToHome(home, "d3", 0, {0, 0, 1, 1}), std::nullopt},
      {"onto the widget's cells", home, home, dockToHome(home, "d3", 0, {3, 1, 1, 1}), std::nullopt},
      {"as a 2x1 placement", home, home, dockToHome(home, "d3", 1, {2, 0, 2, 1}), std::nullopt},
      {"while reordering the Dock", home, home,
       edited(dockToHome(home, "d3", 1, {2, 0, 1, 1}),
              [](Layout& l) { std::swap(l.dock.edit()[0], l.dock.edit()[1]); }),
       std::nullopt},
      {"a folder in the Dock", withDockFolder(home), withDockFolder(home),
       dockToHome(withDockFolder(home), "d3", 1, {2, 0, 1, 1}), std::nullopt},
      {"an app placed twice", twice(home), twice(home), dockToHome(twice(home), "d3", 1, {2, 0, 1, 1}), std::nullopt},
      {"a read layout of another Dock capacity", edited(home, [](Layout& l) { l.dockCapacity = 5; }), home,
       dockToHome(home, "d3", 1, {2, 0, 1, 1}), std::nullopt},
      {"a widget that moves too", home, home,
       edited(dockToHome(home, "d3", 1, {2, 0, 1, 1}),
              [](Layout& l) {
                // The widget goes from columns 2 to 3 at the top to the free cells at column 0,
                // row 2. The app itself lands on another page, so the widget's own page has no
                // part in the transfer and it must stay put.
                l.pages.edit()[0].placements.edit()[1].cells = {0, 2, 2, 2};
              }),
       std::nullopt},
      {"one app out of the Dock and another in", home, home, homeToDock(dockToHome(home, "d3", 1, {2, 0, 1, 1}), "h4"),
       std::nullopt},
  };
  for (const Case& c : cases) {
    if (c.movable) {
      EXPECT_EQ(Encoder::movableCapturedWidgetIDs(c.read, c.baseline, c.draft), *c.movable) << c.name;
    } else {
      // Every refusal in the table has the same error case, whatever the reason, so the case name
      // is the only hint to which rule failed.
      EXPECT_EQ(testing::thrownErrorCase<ReturnedOrderDraftEncoderError>(
                    [&] { Encoder::movableCapturedWidgetIDs(c.read, c.baseline, c.draft); }),
                ReturnedOrderDraftEncoderErrorCase::bankNotEmpty)
          << c.name;
    }
  }
}

}  // namespace
}  // namespace tessaloom::encoders
