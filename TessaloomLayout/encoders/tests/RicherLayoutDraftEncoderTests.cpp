// The richer encoder as a whole: the modern payload of each mode is the projection of the
// returned lists it expects back, with pins and trial page identities; and its refusals.
#include "TessaloomLayout/encoders/RicherLayoutDraftEncoder.h"

#include <gtest/gtest.h>

#include "TessaloomLayout/encoders/RawItemRecordProjection.h"
#include "TessaloomLayout/encoders/ReturnedOrderDraftEncoder.h"
#include "TessaloomLayout/model/CanonicalPropertyList.h"
#include "platform/plist/PlistCodec.h"
#include "test-support/EncoderFixtures.h"
#include "test-support/SpringBoardFixtures.h"
#include "test-support/ThrownError.h"

namespace tessaloom::encoders {
namespace {

using editor::RicherLayoutDraftEncoderError;
using model::CellRect;
using model::Item;
using model::Layout;
using model::Placement;
using model::PlacementOrigin;
using plist::Array;
using plist::Value;
using reading::ReturnedOrderDraftEncoderError;
using reading::ReturnedOrderDraftOperation;
using reading::ReturnedOrderDraftOperationSet;
using ErrorCase = editor::RicherLayoutDraftEncoderErrorCase;
using ReturnedOrderErrorCase = reading::ReturnedOrderDraftEncoderErrorCase;
namespace Encoder = RicherLayoutDraftEncoder;

// Null means the item has no placement on this page, and `moved` relies on that to skip pages
// without it. The pointer refers into the page's own list, so erasing from that list invalidates
// it.
const Placement* placementOf(const model::Page& page, const Item& item) {
  for (const Placement& p : page.placements) {
    if (p.item == item) return &p;
  }
  return nullptr;
}

// Searches every page through `edit()`, so the result can be written through and changes this
// layout. Dock slots and folder contents are not searched. An item found only there gives null,
// and the tests dereference the result unchecked, so they must name an item that stands on a page.
Placement* placementOf(Layout& layout, const Item& item) {
  for (model::Page& page : layout.pages.edit()) {
    for (Placement& p : page.placements.edit()) {
      if (p.item == item) return &p;
    }
  }
  return nullptr;
}

// The draft with `item` moved to `cells` on page `page`, as the owner placed it: an app
// by hand, a widget keeping the origin of its captured placement.
Layout moved(Layout draft, const Item& item, size_t page, CellRect cells) {
  // An app keeps this default whatever its captured origin, because the lookup below replaces it
  // for widgets alone.
  PlacementOrigin origin = PlacementOrigin::manualDraft;
  for (model::Page& p : draft.pages.edit()) {
    // The origin has to be read before the erase in the same pass, since the erase removes the
    // placement that holds it.
    if (const Placement* placement = placementOf(p, item); placement && item.kind == Item::Kind::widget) {
      origin = placement->origin;
    }
    // Erasing on every page, not just the first match, leaves the item with one placement once the
    // new one is added.
    std::erase_if(p.placements.edit(), [&](const Placement& placement) { return placement.item == item; });
  }
  // The placement is appended whatever its cells are, so list order need not follow cell order.
  // `page` must be a valid index into the draft's pages.
  draft.pages.edit()[page].placements.edit().push_back({item, cells, origin});
  return draft;
}

// Both the lookup and the type are dereferenced unchecked, so the key must exist and hold a
// dictionary. The result refers into `value`, which is why callers keep the parsed payload in a
// named local.
const plist::Dictionary& dictionaryAt(const Value& value, std::string_view key) {
  return *value.asDictionary()->find(key)->asDictionary();
}

// GoogleTest builds a new fixture for each test, so the captures are not shared between tests. The
// encoding helpers fill in the arguments that stay the same, leaving a test to state its draft,
// pins and options.
class RicherEncoding : public ::testing::Test {
 public:
  // Must stay declared before `withBank`, which is initialised from it; members are initialised in
  // declaration order.
  testing::CapturedHomeScreen home = testing::captureHomeScreen(testing::richerIconState());
  // The same screen with two extra installed apps that have no place in the layout and so end up
  // in the Bank. `com.example.installed0` is the id of one of them.
  testing::CapturedHomeScreen withBank = testing::withInstalledApps(home, 2);

  const std::string& pageID(size_t i) const { return home.read.pages[i].id; }
  std::string folderID(const std::string& name) const {
    for (const model::Folder& f : home.read.folders) {
      if (f.displayName == name) return f.id;
    }
    return {};
  }

  // Encodes with the capture serving as both Read and baseline and with its state passed twice, so
  // the draft is the only layout that can differ. Bindings are made for the pages of the capture
  // and of the draft together, so a page id that exists only in the draft is bound too.
  static RicherLayoutDraftProposal encode(const testing::CapturedHomeScreen& h, const Layout& draft,
                                          const Encoder::IDSet& fixedApps = {}, const Encoder::Options& options = {},
                                          const Encoder::IDSet& movableWidgets = {}) {
    // The empty optional is the place of the native geometry witness, which makes this an ordinary
    // encoding; `RicherStructuralTrial` passes one instead.
    return Encoder::encode(h.state, h.read, draft, h.read, movableWidgets, std::nullopt, h.state,
                           testing::trialPageBindings({&h.read, &draft}), fixedApps, options);
  }
  RicherLayoutDraftProposal encode(const Layout& draft, const Encoder::IDSet& fixedApps = {}) const {
    return encode(home, draft, fixedApps);
  }

  // Turns a refusal into a value that can be compared. Comparing with `std::nullopt` states that
  // the call was accepted.
  template <class F>
  static std::optional<ErrorCase> refusal(F&& call) {
    return testing::thrownErrorCase<RicherLayoutDraftEncoderError>(std::forward<F>(call));
  }
};

// The payload holds exactly the four keys; its Dock and pages are the projection of the
// lists the phone is expected to give back; every draft page carries its trial UUID.
void expectPayloadProjectsReturnedOrder(const RicherLayoutDraftProposal& proposal, const Layout& draft,
                                        const KeptRecordSet& kept = {}) {
  // Protects the eight-byte slice on the next line. A failed ASSERT leaves only this helper, so
  // the calling test still goes on to its later checks.
  ASSERT_GE(proposal.modernWirePayload.size(), 8u);
  EXPECT_EQ(std::string(proposal.modernWirePayload.begin(), proposal.modernWirePayload.begin() + 8), "bplist00");
  const Value payload = plist::read(proposal.modernWirePayload);
  const plist::Dictionary& root = *payload.asDictionary();
  std::vector<std::string> keys;
  for (const auto& [key, value] : root) keys.push_back(key);
  // The keys are compared as a sequence, so the order in which the dictionary yields them counts
  // as well as the set of names.
  EXPECT_EQ(keys, (std::vector<std::string>{"iconLists", "buttonBar", "listUniqueIdentifiers", "listMetadata"}));

  // Copied by value because the parsed `Value` is a temporary; a reference to its array would
  // dangle after this statement.
  const Array lists = *plist::read(proposal.expectedReturnedOrder).asArray();
  // List 0 is the Dock and list i is draft page i - 1, hence one list more than there are pages.
  // The check is fatal because the loop below indexes `draft.pages` by list number.
  ASSERT_EQ(lists.size(), draft.pages.size() + 1);
  AppIDSet appIDs;
  for (const model::App& app : draft.apps) appIDs.insert(app.id);
  // The expected side calls the projection directly on the returned lists, so this ties the
  // payload to those lists and does not test the projection's own output.
  EXPECT_EQ(*root.find("buttonBar"), Value(projectRawItemList(lists[0], appIDs, kept)));
  Array pages;
  Array uuids;
  for (size_t i = 1; i < lists.size(); ++i) {
    pages.emplace_back(projectRawItemList(lists[i], appIDs, kept));
    // Both arrays grow in the same pass, so the UUID at index n must belong to the page at index n
    // of `iconLists`. `at` throws if a draft page has no binding.
    uuids.emplace_back(proposal.trialPageUUIDBindings.at(draft.pages[i - 1].id));
  }
  EXPECT_EQ(*root.find("iconLists"), Value(pages));
  EXPECT_EQ(*root.find("listUniqueIdentifiers"), Value(uuids));
}

// What every proposal of the core encoder holds whatever the draft.
void expectCoreFacts(const RicherLayoutDraftProposal& proposal, const testing::CapturedHomeScreen& h,
                     const Layout& draft) {
  // The acquisition is dereferenced, so the capture passed in must have one.
  EXPECT_EQ(proposal.sourceCaptureID, h.read.acquisition->captureID);
  EXPECT_EQ(proposal.draftPageIDs.size(), draft.pages.size());
  // Holds for encodings without folder bindings; the structural trial that binds a folder checks
  // its payload without calling this helper.
  EXPECT_TRUE(proposal.fixedFolderLocations.empty());
  EXPECT_FALSE(proposal.authoredTargetSourceFolderBindings || proposal.authoredTargetCapturedSourceFolderBindings ||
               proposal.authoredTargetProposalProfile || proposal.librarySourceIconState);
  EXPECT_FALSE(proposal.geometryReadbackAvailable || proposal.wholeGeometryExact || proposal.exactRecoveryAvailable);
  EXPECT_TRUE(proposal.needsDeviceValidation);
  // Checked in both directions: a moved app must report the operation, and a pin on an app that
  // did not move, or a widget move alone, must not.
  EXPECT_EQ(proposal.operations.contains(ReturnedOrderDraftOperation::appPlacement),
            !proposal.changedPositionAppIDs.empty());
}

// The apps trade columns 0 and 2 on page 2. Nothing else changes, so the two pins and the single
// metadata entry can be compared in full.
TEST_F(RicherEncoding, SwappedAppsArePinnedInIdOrderAndThePayloadProjectsTheReturnedLists) {
  Layout draft = home.read;
  *placementOf(draft, Item::app("app.c1")) = {Item::app("app.c1"), {2, 0, 1, 1}, PlacementOrigin::manualDraft};
  *placementOf(draft, Item::app("app.c2")) = {Item::app("app.c2"), {0, 0, 1, 1}, PlacementOrigin::manualDraft};
  // Pinning none of the moved apps and pinning just one of the two give the same refusal, so a
  // partial set of pins is not enough.
  EXPECT_EQ(refusal([&] { encode(draft); }), ErrorCase::unfixedAppPlacement);
  EXPECT_EQ(refusal([&] { encode(draft, {"app.c2"}); }), ErrorCase::unfixedAppPlacement);

  // The pins are given in reverse here so that the order expected below cannot simply come from
  // the argument.
  const RicherLayoutDraftProposal proposal = encode(draft, {"app.c2", "app.c1"});
  expectPayloadProjectsReturnedOrder(proposal, draft);
  expectCoreFacts(proposal, home, draft);
  EXPECT_EQ(proposal.changedPositionAppIDs, (Encoder::IDSet{"app.c1", "app.c2"}));
  // The last number is the cell index, row times four columns plus column. `app.c1` now has cells
  // {2, 0, 1, 1}, so row 0, column 2 and index 0 * 4 + 2 = 2; `app.c2` gets index 0.
  EXPECT_EQ(proposal.fixedLocations,
            (std::vector<RicherLayoutFixedLocation>{{"app.c1", pageID(2), 0, 2, 2}, {"app.c2", pageID(2), 0, 0, 0}}));
  EXPECT_TRUE(proposal.operations.contains(ReturnedOrderDraftOperation::appPlacement));
  EXPECT_EQ(proposal.widgetPlacementScope, RicherWidgetPlacementScope::none);

  const Value payload = plist::read(proposal.modernWirePayload);
  const plist::Dictionary& metadata = dictionaryAt(payload, "listMetadata");
  // Only a page with pins has an entry, so the three pages that were left alone add none.
  ASSERT_EQ(metadata.size(), 1u);
  // The metadata is keyed by the trial UUID and not by the layout's page id, so the id has to go
  // through the bindings first.
  const std::string& uuid = proposal.trialPageUUIDBindings.at(pageID(2));
  const plist::Dictionary& page = *metadata.find(uuid)->asDictionary();
  // Comparing the whole dictionary also rules out extra keys. The grid size goes with the indices,
  // since an index such as 2 means a cell only once the column count is known.
  EXPECT_EQ(
      page,
      (plist::Dictionary{
          {"fixedLocations", Value(plist::Dictionary{{"app.c1", Value::integer(2)}, {"app.c2", Value::integer(0)}})},
          {"fixedLocationsGridRows", Value::integer(6)},
          {"fixedLocationsGridColumns", Value::integer(4)},
      }));
}

// The ordinary mode refuses a draft whose Bank is not empty, so each of these encodings succeeds
// only because its mode is set and the draft makes just the change that mode carries.
TEST_F(RicherEncoding, EachNarrowModeEncodesItsOneChangeWithTheInstalledAppsInTheBank) {
  const Layout& read = withBank.read;
  Layout renamed = read;
  for (model::Folder& f : renamed.folders.edit()) {
    if (f.displayName == "Games") f.displayName = "Play";
  }
  Layout intake = read;
  for (model::Folder& f : intake.folders.edit()) {
    // Adding to the folder and erasing from page 2 belong together; with only one of them the app
    // would be in two places or in none.
    if (f.displayName == "Games") f.pages[0].push_back("app.c2");
  }
  std::erase_if(intake.pages.edit()[2].placements.edit(),
                [](const Placement& p) { return p.item == Item::app("app.c2"); });
  Layout reordered = read;
  // Whole pages are swapped and take their ids along, so the draft holds the same page ids in
  // another order.
  std::swap(reordered.pages.edit()[0], reordered.pages.edit()[1]);
  Layout dockSwapped = read;
  std::swap(dockSwapped.dock.edit()[0], dockSwapped.dock.edit()[1]);
  Layout exchanged = read;
  // `placementOf` searches pages only, so the lookup that follows still finds the cell of `app.c1`
  // although the app is already in the Dock. That cell is then given to `app.dock.b`.
  exchanged.dock.edit()[1] = Item::app("app.c1");
  *placementOf(exchanged, Item::app("app.c1")) = {Item::app("app.dock.b"), {0, 0, 1, 1}, PlacementOrigin::manualDraft};
  Layout transferred = read;
  // The app leaves the Dock before it gets column 3 of row 0 on page 2, so it stands in one place
  // only.
  std::erase(transferred.dock.edit(), Item::app("app.dock.c"));
  transferred.pages.edit()[2].placements.edit().push_back(
      {Item::app("app.dock.c"), {3, 0, 1, 1}, PlacementOrigin::manualDraft});

  using enum ReturnedOrderDraftOperation;
  struct Case {
    const char* name;
    Encoder::Options options;
    // A reference, so the drafts above must outlive the table. They are locals of the same test.
    const Layout& draft;
    Encoder::IDSet fixedApps;
    ReturnedOrderDraftOperationSet operations;
  };
  // Pins appear only where a Dock app lands on a page. In the exchange, `app.c1` goes the other
  // way, into the Dock, and needs none. The folder intake takes an app off its page without
  // reporting `appPlacement`.
  const std::vector<Case> cases = {
      {"folder name", {.folderNameMode = true}, renamed, {}, {folderName}},
      {"folder intake",
       {.appliesFolderMembershipRule = true, .folderIntakeMode = true},
       intake,
       {},
       {folderMembership}},
      {"page topology", {.pageTopologyMode = true}, reordered, {}, {pageTopology}},
      {"dock order", {.dockOrderMode = true}, dockSwapped, {}, {dockOrder}},
      {"dock exchange", {.dockExchangeMode = true}, exchanged, {"app.dock.b"}, {dockMembership, appPlacement}},
      {"dock transfer", {.dockTransferMode = true}, transferred, {"app.dock.c"}, {dockMembership, appPlacement}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RicherLayoutDraftProposal proposal = encode(withBank, c.draft, c.fixedApps, c.options);
    expectPayloadProjectsReturnedOrder(proposal, c.draft);
    expectCoreFacts(proposal, withBank, c.draft);
    // Compared for equality, so an operation beyond those of the mode fails the case too.
    EXPECT_EQ(proposal.operations, c.operations);
  }
}

TEST_F(RicherEncoding, PinnedWidgetsSetTheScopeAndThePagesTheyLeaveKeepTheirMetadata) {
  const std::string clock = home.read.widgets[0].id;
  const std::string news = home.read.widgets[1].id;
  // A widget move needs the apps of its page pinned even though they stay where they are.
  const Encoder::IDSet pageZeroApps{"app.a1", "app.a2", "app.a3"};
  struct Case {
    const char* name;
    // Held by value, because `moved` returns a new layout that nothing else would keep alive.
    Layout draft;
    Encoder::IDSet fixedApps;
    RicherWidgetPlacementScope scope;
  };
  // The scope depends on size and on distance. The small widget gets `observedSmallSamePage`
  // inside its page and `hostOnlySmallWidgets` across pages, while the medium one gets
  // `hostOnlyLargerWidgets` even inside its page. The move across pages pins the apps of both the
  // page left and the page entered.
  const std::vector<Case> cases = {
      {"small widget within its page", moved(home.read, Item::widget(clock), 0, {2, 2, 2, 2}), pageZeroApps,
       RicherWidgetPlacementScope::observedSmallSamePage},
      {"small widget to another page",
       moved(home.read, Item::widget(clock), 3, {0, 2, 2, 2}),
       {"app.a1", "app.a2", "app.a3", "app.d1"},
       RicherWidgetPlacementScope::hostOnlySmallWidgets},
      {"medium widget within its page",
       moved(home.read, Item::widget(news), 1, {0, 3, 4, 2}),
       {"app.b1", "app.b2"},
       RicherWidgetPlacementScope::hostOnlyLargerWidgets},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RicherLayoutDraftProposal proposal = encode(c.draft, c.fixedApps);
    expectPayloadProjectsReturnedOrder(proposal, c.draft);
    expectCoreFacts(proposal, home, c.draft);
    EXPECT_EQ(proposal.widgetPlacementScope, c.scope);
    EXPECT_EQ(proposal.changedPositionWidgetIDs.size(), 1u);
    // Two widgets were captured but one is pinned: without a witness, a widget that neither moved
    // nor was named movable gets no pin.
    EXPECT_EQ(proposal.fixedWidgetLocations.size(), 1u);
  }

  // The page the clock leaves keeps an entry with its remaining pins.
  const Layout& toPageThree = cases[1].draft;
  const RicherLayoutDraftProposal proposal = encode(toPageThree, cases[1].fixedApps);
  // Cells {0, 2, 2, 2} put the widget's top left corner at column 0, row 2, so its index is 2 * 4
  // + 0 = 8.
  EXPECT_EQ(proposal.fixedWidgetLocations,
            (std::vector<RicherLayoutFixedWidgetLocation>{{clock, "widget.clock", pageID(3), {0, 2, 2, 2}, 8}}));
  const Value payload = plist::read(proposal.modernWirePayload);
  const plist::Dictionary& metadata = dictionaryAt(payload, "listMetadata");
  // Returns a copy of the page's pins. The lookup is unchecked, so it can be asked only about
  // pages that have a metadata entry.
  const auto pins = [&](size_t page) {
    return *metadata.find(proposal.trialPageUUIDBindings.at(pageID(page)))->asDictionary()->find("fixedLocations");
  };
  // Page 0 for the remaining pins and page 3 for the new one; pages 1 and 2 have no entry.
  EXPECT_EQ(metadata.size(), 2u);
  // Index 4 for `app.a3` is column 0 of row 1 on the four-column grid.
  EXPECT_EQ(pins(0), Value(plist::Dictionary{
                         {"app.a1", Value::integer(0)}, {"app.a2", Value::integer(1)}, {"app.a3", Value::integer(4)}}));
  // The widget is keyed by its display identifier `widget.clock` and not by its widget id, next to
  // the plain app id.
  EXPECT_EQ(pins(3), Value(plist::Dictionary{{"app.d1", Value::integer(0)}, {"widget.clock", Value::integer(8)}}));
}

TEST_F(RicherEncoding, WidgetMovesNeedEveryAppOfTheirPagesPinnedAndThePhoneGrid) {
  const std::string clock = home.read.widgets[0].id;
  const Layout draft = moved(home.read, Item::widget(clock), 0, {2, 2, 2, 2});
  // `app.a3` is left out. It does not move, but it shares the page with the moved widget.
  EXPECT_EQ(refusal([&] { encode(draft, {"app.a1", "app.a2"}); }), ErrorCase::unfixedAppPlacement);
  // A page with a folder cannot host a pinned widget outside a structural trial.
  const Encoder::IDSet everyApp{"app.a1", "app.a2", "app.a3", "app.c1", "app.c2"};
  // The apps of the page left and of the page entered are all pinned, so missing pins cannot be
  // the cause, and the error case is a different one.
  EXPECT_EQ(refusal([&] {
              encode(moved(home.read, Item::widget(clock), 2, {2, 2, 2, 2}), everyApp);
            }),
            ErrorCase::unsupportedWidgetPlacement);
  // A movable widget is pinned where it stands, with every app of its page.
  const std::string news = home.read.widgets[1].id;
  // The layout is unchanged here. Naming the widget as movable is enough to demand pins for the
  // apps on its page.
  EXPECT_EQ(refusal([&] { encode(home, home.read, {}, {}, {news}); }), ErrorCase::unfixedAppPlacement);
  const RicherLayoutDraftProposal unmoved = encode(home, home.read, {"app.b1", "app.b2"}, {}, {news});
  // Cells {0, 1, 4, 2} start at column 0, row 1, which gives index 1 * 4 + 0 = 4.
  EXPECT_EQ(unmoved.fixedWidgetLocations,
            (std::vector<RicherLayoutFixedWidgetLocation>{{news, "widget.news", pageID(1), {0, 1, 4, 2}, 4}}));
  EXPECT_TRUE(unmoved.changedPositionWidgetIDs.empty());
  // The scope is set although no widget changed position, so it follows the pinned widgets and not
  // just the moved ones.
  EXPECT_EQ(unmoved.widgetPlacementScope, RicherWidgetPlacementScope::hostOnlyLargerWidgets);

  const testing::CapturedHomeScreen shortGrid =
      testing::captureHomeScreen(testing::richerIconState(), Value(testing::springboard::metrics(4, 5, 4)));
  // The same cells and pins are accepted on the usual grid, so the changed grid metrics are what
  // gets this draft refused.
  const Layout shortDraft = moved(shortGrid.read, Item::widget(shortGrid.read.widgets[0].id), 0, {2, 2, 2, 2});
  EXPECT_EQ(refusal([&] {
              encode(shortGrid, shortDraft, {"app.a1", "app.a2", "app.a3"});
            }),
            ErrorCase::unsupportedWidgetPlacement);
}

// A layout whose pages are `count` copies of its first page under new ids.
Layout withPages(const Layout& layout, size_t count, const std::string& prefix = "page-") {
  // The copies repeat the placements of the first page too, so the same items stand on every page.
  // Such a layout suits identity checks and not a successful encoding. A count of 0 gives a layout
  // without pages.
  Layout copy = layout;
  std::vector<model::Page> pages;
  for (size_t i = 0; i < count; ++i) {
    model::Page page = layout.pages[0];
    // With the default prefix and a count of 2 the ids are `page-0` and `page-1`; the index adds
    // to the length of the id, which the length checks below count on.
    page.id = prefix + std::to_string(i);
    pages.push_back(page);
  }
  copy.pages = pages;
  return copy;
}

TEST_F(RicherEncoding, TrialPageIdentitiesMustNameEveryPageOnceWithDistinctUuids) {
  const testing::CapturedHomeScreen roomy =
      testing::captureHomeScreen(testing::richerIconState(), Value([] {
                                   plist::Dictionary metrics = testing::springboard::metrics(4, 6, 4);
                                   // A reported maximum of 70 lies above both 64 and 65, so it
                                   // cannot be the reason why the larger draft is refused.
                                   metrics.set("homeScreenIconMaxPages", Value::integer(70));
                                   return metrics;
                                 }()));
  const Layout& read = roomy.read;
  // Calls the validation by itself, without an encoding around it. `extra` names page ids that are
  // in neither layout but still need a binding.
  const auto check = [&](const Layout& draft, const std::map<std::string, std::string>& bindings,
                         const std::vector<std::string>& extra = {}) {
    return refusal([&] { Encoder::validateTrialPageUUIDBindings(read, draft, extra, bindings); });
  };
  // Binds each page of the Read and of the draft, so a refusal with these bindings comes from the
  // page ids or their number and not from a gap in the map.
  const auto bound = [&](const Layout& draft) { return testing::trialPageBindings({&read, &draft}); };

  const Layout sixtyFour = withPages(read, 64);
  const Layout sixtyFive = withPages(read, 65);
  // 64 pages pass and 65 do not, although 70 were reported: the encoder has a limit of its own
  // beside the reported one.
  EXPECT_EQ(check(sixtyFour, bound(sixtyFour)), std::nullopt);
  EXPECT_EQ(check(sixtyFive, bound(sixtyFive)), ErrorCase::pageTopologyChanged);
  // Before anything else in the encoder.
  EXPECT_EQ(refusal([&] { encode(roomy, sixtyFive, {"no.such.app"}); }), ErrorCase::pageTopologyChanged);
  // Without a reported maximum the Read's page count bounds the draft.
  EXPECT_EQ(
      refusal([&] {
        const Layout five = withPages(home.read, 5);
        Encoder::validateTrialPageUUIDBindings(home.read, five, {}, testing::trialPageBindings({&home.read, &five}));
      }),
      ErrorCase::pageTopologyChanged);

  const Layout longID = withPages(read, 1, std::string(250, 'p'));  // 251 bytes with its index
  // 255 characters plus the index make 256 bytes. With 251 accepted above, the checks place the
  // longest accepted id between 251 and 255 bytes without fixing it further.
  const Layout tooLongID = withPages(read, 1, std::string(255, 'p'));
  // Two pages share one id, so their bindings fall together into one map entry. The refusal is
  // about the repeated page and not about the binding.
  const Layout repeated = [&] {
    Layout draft = withPages(read, 2);
    draft.pages.edit()[1].id = draft.pages[0].id;
    return draft;
  }();
  const Layout noPages = withPages(read, 0);
  EXPECT_EQ(check(longID, bound(longID)), std::nullopt);
  EXPECT_EQ(check(tooLongID, bound(tooLongID)), ErrorCase::pageTopologyChanged);
  EXPECT_EQ(check(repeated, bound(repeated)), ErrorCase::pageTopologyChanged);
  EXPECT_EQ(check(noPages, bound(noPages)), ErrorCase::pageTopologyChanged);
  EXPECT_EQ(check(read, bound(read), {"extra", "extra"}), ErrorCase::pageTopologyChanged);

  // The bindings must match the expected pages exactly: one too few and one too many give the same
  // refusal.
  auto missing = bound(read);
  missing.erase(read.pages[1].id);
  auto surplus = bound(read);
  surplus.emplace("elsewhere", "00000000-0000-4000-8000-0000000000ff");
  EXPECT_EQ(check(read, missing), ErrorCase::pageUUIDBindingMismatch);
  EXPECT_EQ(check(read, surplus), ErrorCase::pageUUIDBindingMismatch);
  EXPECT_EQ(check(read, bound(read), {"extra"}), ErrorCase::pageUUIDBindingMismatch);
  // The binding that was surplus above becomes valid once its page is named as an extra.
  EXPECT_EQ(check(read, surplus, {"elsewhere"}), std::nullopt);

  const std::string& first = read.pages[0].id;
  const std::string& second = read.pages[1].id;
  // In turn: no UUID at all, a last group one digit short, a UUID in braces, and 32 digits without
  // hyphens. Only the plain hyphenated form is taken.
  for (const char* text : {"not a uuid", "00000000-0000-4000-8000-00000000000",
                           "{00000000-0000-4000-8000-000000000001}", "00000000000040008000000000000001"}) {
    auto bindings = bound(read);
    bindings[first] = text;
    EXPECT_EQ(check(read, bindings), ErrorCase::invalidPageUUID) << text;
  }
  // The two texts differ in letter case alone, so they count as the same UUID and uniqueness
  // cannot be tested by comparing the strings as given.
  auto mixedCase = bound(read);
  mixedCase[first] = "ABCDEF00-0000-4000-8000-000000000001";
  mixedCase[second] = "abcdef00-0000-4000-8000-000000000001";
  EXPECT_EQ(check(read, mixedCase), ErrorCase::duplicatePageUUID);
}

TEST_F(RicherEncoding, FixedAppsNeedExactlyOneOneCellHomePlacement) {
  // None of these can be pinned, because a pin needs a cell on a page: a Dock app has none, and an
  // unknown id has no place anywhere.
  for (const char* id : {"app.g1", "app.dock.a", "no.such.app"}) {
    EXPECT_EQ(refusal([&] { encode(home.read, {id}); }), ErrorCase::fixedAppUnavailable) << id;
  }
  Layout twice = home.read;
  twice.pages.edit()[3].placements.edit().push_back({Item::app("app.c1"), {3, 5, 1, 1}, PlacementOrigin::manualDraft});
  // Calls the pin calculation directly, so no other check of the encoder can refuse the doubled
  // app first.
  EXPECT_EQ(refusal([&] { Encoder::fixedLocations({"app.c1"}, twice); }), ErrorCase::fixedAppUnavailable);
  Layout wide = home.read;
  // Only the width changes. The app still has one placement, but it no longer covers a single
  // cell.
  placementOf(wide, Item::app("app.c1"))->cells.width = 2;
  EXPECT_EQ(refusal([&] { Encoder::fixedLocations({"app.c1"}, wide); }), ErrorCase::fixedAppUnavailable);
  // An unchanged app may be pinned where it stands.
  const RicherLayoutDraftProposal proposal = encode(home.read, {"app.d1"});
  EXPECT_EQ(proposal.fixedLocations, (std::vector<RicherLayoutFixedLocation>{{"app.d1", pageID(3), 0, 0, 0}}));
  EXPECT_TRUE(proposal.changedPositionAppIDs.empty());
  EXPECT_FALSE(proposal.operations.contains(ReturnedOrderDraftOperation::appPlacement));

  // The installed apps a narrow mode leaves in the Bank stay unpinned; pinning one fails.
  Layout renamed = withBank.read;
  for (model::Folder& f : renamed.folders.edit()) f.displayName = "Play";
  const Encoder::Options folderName{.folderNameMode = true};
  // The mode tolerates apps in the Bank, but an app there has no cell that a pin could record.
  EXPECT_EQ(refusal([&] { encode(withBank, renamed, {"com.example.installed0"}, folderName); }),
            ErrorCase::fixedAppUnavailable);
}

TEST_F(RicherEncoding, EachModeRefusesWhatItCannotCarry) {
  // These refusals are thrown as `ReturnedOrderDraftEncoderError`, a different type from the one
  // that the fixture's `refusal` reads.
  const auto returnedOrderRefusal = [](auto&& call) {
    return testing::thrownErrorCase<ReturnedOrderDraftEncoderError>(call);
  };
  const std::string news = home.read.widgets[1].id;
  // A rename and nothing else, which the folder name mode accepts at the end of this test. The
  // drafts built from it add one further change or leave out the Bank.
  Layout renamed = withBank.read;
  for (model::Folder& f : renamed.folders.edit()) f.displayName = "Play";
  Layout renamedAndDockSwapped = renamed;
  std::swap(renamedAndDockSwapped.dock.edit()[0], renamedAndDockSwapped.dock.edit()[1]);
  Layout renamedAndMoved = moved(renamed, Item::app("app.d1"), 2, {3, 0, 1, 1});
  Layout renamedWithoutBank = home.read;
  for (model::Folder& f : renamedWithoutBank.folders.edit()) f.displayName = "Play";

  using Options = Encoder::Options;
  // The folder intake answers with `invalidDraft`, with a Bank and also without one, while the
  // other modes below answer with `bankNotEmpty`, the same error that the ordinary mode gives.
  EXPECT_EQ(returnedOrderRefusal([&] { encode(withBank, renamed, {}, {.folderIntakeMode = true}, {news}); }),
            ReturnedOrderErrorCase::invalidDraft);
  EXPECT_EQ(returnedOrderRefusal([&] { encode(home, renamedWithoutBank, {}, Options{.folderIntakeMode = true}); }),
            ReturnedOrderErrorCase::invalidDraft);
  EXPECT_EQ(returnedOrderRefusal([&] { encode(withBank, renamed, {}, {.pageTopologyMode = true}, {news}); }),
            ReturnedOrderErrorCase::bankNotEmpty);
  EXPECT_EQ(returnedOrderRefusal([&] { encode(withBank, renamedAndDockSwapped, {}, {.dockOrderMode = true}); }),
            ReturnedOrderErrorCase::bankNotEmpty);
  // `app.d1` is pinned, so the refusal comes from adding a move to the rename and not from a
  // missing pin.
  EXPECT_EQ(returnedOrderRefusal([&] { encode(withBank, renamedAndMoved, {"app.d1"}, {.folderNameMode = true}); }),
            ReturnedOrderErrorCase::bankNotEmpty);
  // The ordinary mode takes no Bank at all.
  EXPECT_EQ(returnedOrderRefusal([&] { encode(withBank, renamed); }), ReturnedOrderErrorCase::bankNotEmpty);
  // With several modes set, the first in order decides: folder name before Dock order.
  EXPECT_EQ(encode(withBank, renamed, {}, {.dockOrderMode = true, .folderNameMode = true}).operations,
            ReturnedOrderDraftOperationSet{ReturnedOrderDraftOperation::folderName});
}

TEST_F(RicherEncoding, OnlyTheFolderIntakeKeepsTheCapturedRecordsOfUnrecognisedItems) {
  const plist::Dictionary stack{{"listType", Value("stack")}, {"displayIdentifier", Value("stack.1")}};
  plist::Array lists = *testing::richerIconState().asArray();
  // Index 4 is page 3, since list 0 is the Dock. The page is a copy, so the changed array has to
  // be written back into `lists`.
  plist::Array page3 = *lists[4].asArray();
  page3.push_back(Value(stack));
  lists[4] = Value(page3);
  const testing::CapturedHomeScreen withStack = testing::captureHomeScreen(Value(lists));
  // The layout is not changed at all; the captured record alone makes the ordinary mode refuse.
  EXPECT_EQ(refusal([&] { encode(withStack, withStack.read); }), ErrorCase::unsupportedLeafRecord);

  Layout intake = withStack.read;
  for (model::Folder& f : intake.folders.edit()) f.pages[0].push_back("app.c2");
  std::erase_if(intake.pages.edit()[2].placements.edit(),
                [](const Placement& p) { return p.item == Item::app("app.c2"); });
  const RicherLayoutDraftProposal proposal = encode(withStack, intake, {}, {.folderIntakeMode = true});
  // A kept record is identified by the bytes of its canonical encoding, so the expected projection
  // needs those bytes as its set entry to let the record through.
  const std::vector<uint8_t> form = model::encodeCanonicalPropertyList(Value(stack));
  expectPayloadProjectsReturnedOrder(proposal, intake, {std::string(form.begin(), form.end())});
  const Value payload = plist::read(proposal.modernWirePayload);
  const Array& pages = *payload.asDictionary()->find("iconLists")->asArray();
  // The record comes back as the same dictionary and in its captured place after `app.d1`, not
  // reduced to an identifier as the app is.
  EXPECT_EQ(pages[3], Value(Array{Value("app.d1"), Value(stack)}));
}

TEST_F(RicherEncoding, ProposalsDifferInAnyOfTheirFields) {
  Layout draft = home.read;
  *placementOf(draft, Item::app("app.c1")) = {Item::app("app.c1"), {2, 0, 1, 1}, PlacementOrigin::manualDraft};
  *placementOf(draft, Item::app("app.c2")) = {Item::app("app.c2"), {0, 0, 1, 1}, PlacementOrigin::manualDraft};
  // Both apps are pinned so that the rows below find two entries in `fixedLocations` to swap and
  // `app.c1` among the changed apps to erase.
  const RicherLayoutDraftProposal proposal = encode(draft, {"app.c1", "app.c2"});
  EXPECT_EQ(encode(draft, {"app.c2", "app.c1"}), proposal);

  using P = RicherLayoutDraftProposal;
  // Each row must turn its field into a value this proposal does not already have, or the
  // inequality would prove nothing. The XOR, for example, cannot leave the byte as it was, and the
  // flags are set to the opposite of what the encoder returns.
  const std::vector<std::pair<const char*, std::function<void(P&)>>> changes = {
      {"modernWirePayload", [](P& p) { p.modernWirePayload.push_back(0); }},
      {"expectedReturnedOrder", [](P& p) { p.expectedReturnedOrder.back() ^= 1; }},
      {"sourceCaptureID", [](P& p) { p.sourceCaptureID += "x"; }},
      {"trialPageUUIDBindings", [](P& p) { p.trialPageUUIDBindings.begin()->second[0] = 'F'; }},
      {"baselinePageIDs", [](P& p) { std::swap(p.baselinePageIDs[0], p.baselinePageIDs[1]); }},
      {"draftPageIDs", [](P& p) { p.draftPageIDs.pop_back(); }},
      {"fixedAppIDs", [](P& p) { p.fixedAppIDs.insert("app.d1"); }},
      {"changedPositionAppIDs", [](P& p) { p.changedPositionAppIDs.erase("app.c1"); }},
      {"fixedLocations", [](P& p) { std::swap(p.fixedLocations[0], p.fixedLocations[1]); }},
      {"fixedWidgetLocations",
       [](P& p) {
         p.fixedWidgetLocations.push_back({"w", "d", "p", {0, 0, 2, 2}, 0});
       }},
      {"fixedFolderLocations",
       [](P& p) {
         p.fixedFolderLocations.push_back({"f", "u", "dock", 0, 1, 1, {}});
       }},
      {"authoredTargetSourceFolderBindings", [](P& p) { p.authoredTargetSourceFolderBindings.emplace(); }},
      {"authoredTargetCapturedSourceFolderBindings",
       [](P& p) { p.authoredTargetCapturedSourceFolderBindings.emplace(); }},
      {"authoredTargetProposalProfile",
       [](P& p) { p.authoredTargetProposalProfile = RicherAuthoredTargetProposalProfile::ordinaryApply; }},
      {"librarySourceIconState", [](P& p) { p.librarySourceIconState.emplace(); }},
      {"changedPositionWidgetIDs", [](P& p) { p.changedPositionWidgetIDs.insert("w"); }},
      {"widgetPlacementScope",
       [](P& p) { p.widgetPlacementScope = RicherWidgetPlacementScope::observedSmallSamePage; }},
      {"nativeGeometryWitness", [](P& p) { p.nativeGeometryWitness.emplace(); }},
      {"operations", [](P& p) { p.operations.insert(ReturnedOrderDraftOperation::dockOrder); }},
      {"changedPageIDs", [](P& p) { p.changedPageIDs.push_back("p"); }},
      {"removedPageIDs", [](P& p) { p.removedPageIDs.push_back("p"); }},
      {"geometryReadbackAvailable", [](P& p) { p.geometryReadbackAvailable = true; }},
      {"wholeGeometryExact", [](P& p) { p.wholeGeometryExact = true; }},
      {"exactRecoveryAvailable", [](P& p) { p.exactRecoveryAvailable = true; }},
      {"needsDeviceValidation", [](P& p) { p.needsDeviceValidation = false; }},
  };
  // Catches a dropped row. It counts the table and not the fields of the type, so a new field
  // needs both a row here and a higher number.
  ASSERT_EQ(changes.size(), 25u);
  for (const auto& [field, change] : changes) {
    // A new copy for each row keeps the changes from adding up, so an inequality can come only
    // from the field named in that row.
    P changed = proposal;
    change(changed);
    EXPECT_NE(changed, proposal) << field;
  }
}

// A structural trial: the Read and the baseline as the native capture supplied them,
// with the witness of that capture.
class RicherStructuralTrial : public RicherEncoding {
 public:
  // The base fixture has already built both captures. `home` gets its supplied origins first and
  // the witness is then made from it, so the two agree; `withBank` still comes from the earlier
  // `home`.
  RicherStructuralTrial() {
    home.read = testing::withSuppliedOrigins(home.read);
    witness = testing::richerWitness(home);
  }
  projections::RicherNativeGeometryWitness witness;
  // Every app of the pages that hold the captured widgets, which a trial pins.
  Encoder::IDSet widgetPageApps{"app.a1", "app.a2", "app.a3", "app.b1", "app.b2"};

  // Adds the apps of the widget pages to the caller's pins, so a test names only the further ones.
  // The set is taken by value and the caller's own is left alone.
  RicherLayoutDraftProposal trial(const Layout& draft, Encoder::IDSet fixedApps, const Encoder::Options& options = {},
                                  const Encoder::UUIDBindings& folderBindings = {}) const {
    fixedApps.insert(widgetPageApps.begin(), widgetPageApps.end());
    return Encoder::encode(home.state, home.read, draft, home.read, {}, witness, home.state,
                           testing::trialPageBindings({&home.read, &draft}), fixedApps, options, folderBindings);
  }
};

TEST_F(RicherStructuralTrial, PinsEveryCapturedWidgetAndCarriesTheWitness) {
  Layout draft = home.read;
  *placementOf(draft, Item::app("app.c1")) = {Item::app("app.c1"), {2, 0, 1, 1}, PlacementOrigin::manualDraft};
  *placementOf(draft, Item::app("app.c2")) = {Item::app("app.c2"), {0, 0, 1, 1}, PlacementOrigin::manualDraft};
  const RicherLayoutDraftProposal proposal = trial(draft, {"app.c1", "app.c2"});
  expectPayloadProjectsReturnedOrder(proposal, draft);
  expectCoreFacts(proposal, home, draft);
  EXPECT_EQ(proposal.nativeGeometryWitness, witness);
  // Neither widget moved or was named movable, yet both are pinned; that is the effect of passing
  // a witness.
  ASSERT_EQ(proposal.fixedWidgetLocations.size(), 2u);
  EXPECT_EQ(proposal.fixedWidgetLocations[0].displayIdentifier, "widget.clock");
  EXPECT_EQ(proposal.fixedWidgetLocations[1].displayIdentifier, "widget.news");
  EXPECT_TRUE(proposal.changedPositionWidgetIDs.empty());
  // The medium widget is among the pins and decides the scope, even with no widget moved.
  EXPECT_EQ(proposal.widgetPlacementScope, RicherWidgetPlacementScope::hostOnlyLargerWidgets);
}

TEST_F(RicherStructuralTrial, RefusesAWitnessThatDoesNotDescribeTheBaseline) {
  // Read, draft and baseline are the same layout, so the witness is the only thing that can cause
  // a refusal.
  const auto refuses = [&](const projections::RicherNativeGeometryWitness& w) {
    return refusal([&] {
      Encoder::encode(home.state, home.read, home.read, home.read, {}, w, home.state,
                      testing::trialPageBindings({&home.read}), widgetPageApps);
    });
  };
  auto otherCapture = witness;
  otherCapture.sourceCaptureID = "another-capture";
  auto shiftedPin = witness;
  // `app.d1` stands at index 0 of page 3, so a recorded index of 1 contradicts the baseline by a
  // single cell.
  shiftedPin.fixedLocations[3]["app.d1"] = 1;
  auto movedAnchor = witness;
  // The folder stands on page 2, and the anchor now claims page 3.
  movedAnchor.folderAnchors[0].pageID = home.read.pages[3].id;
  EXPECT_EQ(refuses(otherCapture), ErrorCase::invalidNativeGeometry);
  EXPECT_EQ(refuses(shiftedPin), ErrorCase::invalidNativeGeometry);
  EXPECT_EQ(refuses(movedAnchor), ErrorCase::invalidNativeGeometry);

  Layout unacquired = home.read;
  // Only the Read loses its acquisition; draft and baseline keep theirs. Without it there is no
  // capture id to compare with the one in the witness.
  unacquired.acquisition.reset();
  EXPECT_EQ(refusal([&] {
              Encoder::encode(home.state, unacquired, home.read, home.read, {}, witness, home.state,
                              testing::trialPageBindings({&home.read}), widgetPageApps);
            }),
            ErrorCase::invalidNativeGeometry);

  // No narrow mode takes a witness.
  EXPECT_EQ(testing::thrownErrorCase<ReturnedOrderDraftEncoderError>(
                [&] { trial(home.read, {}, {.folderIntakeMode = true}); }),
            ReturnedOrderErrorCase::invalidDraft);
  // The error depends on the mode, as it does without a witness: `bankNotEmpty` appears here
  // although this capture was made without the added installed apps.
  EXPECT_EQ(testing::thrownErrorCase<ReturnedOrderDraftEncoderError>(
                [&] { trial(home.read, {}, {.dockTransferMode = true}); }),
            ReturnedOrderErrorCase::bankNotEmpty);
}

TEST_F(RicherStructuralTrial, MovesWidgetsBesideFoldersOnlyWithEveryFolderBound) {
  const std::string clock = home.read.widgets[0].id;
  const Layout draft = moved(home.read, Item::widget(clock), 0, {2, 2, 2, 2});
  // The ordinary encoding accepts this same move with no folder bindings, and the target page
  // holds no folder. With a witness, the layout's folder must be bound all the same.
  EXPECT_EQ(refusal([&] { trial(draft, {}); }), ErrorCase::unsupportedWidgetPlacement);
  // A binding under another id does not help: the entries are matched to the folders of the layout
  // and not merely counted.
  EXPECT_EQ(refusal([&] {
              trial(draft, {}, {}, {{"another-folder", "00000000-0000-4000-8000-0000000000aa"}});
            }),
            ErrorCase::unsupportedWidgetPlacement);
  const RicherLayoutDraftProposal proposal =
      trial(draft, {}, {}, {{home.read.folders[0].id, "00000000-0000-4000-8000-0000000000aa"}});
  expectPayloadProjectsReturnedOrder(proposal, draft);
  EXPECT_EQ(proposal.changedPositionWidgetIDs, Encoder::IDSet{clock});
}

}  // namespace
}  // namespace tessaloom::encoders
