// Binding the folders of a richer proposal to the UUIDs the phone is to keep for them:
// identities in the payload's folder records, "folder:" pins on the Home pages, fixed
// folder locations and the folder records expected back.
#include <gtest/gtest.h>

#include <functional>

#include "TessaloomLayout/encoders/ReturnedOrderDraftEncoder.h"
#include "TessaloomLayout/encoders/RicherFolderIdentityBinding.h"
#include "TessaloomLayout/model/CanonicalPropertyList.h"
#include "platform/plist/PlistCodec.h"
#include "test-support/FolderBindingFixtures.h"
#include "test-support/LayoutBuilder.h"
#include "test-support/SpringBoardFixtures.h"
#include "test-support/ThrownError.h"

namespace tessaloom::encoders {
namespace {

using editor::RicherLayoutDraftEncoderError;
using ErrorCase = editor::RicherLayoutDraftEncoderErrorCase;
using model::Item;
using model::Layout;
using plist::Array;
using plist::Dictionary;
using plist::Value;
using reading::ReturnedOrderDraftOperation;
namespace Encoder = RicherLayoutDraftEncoder;
namespace sb = testing::springboard;

// Upper case on purpose: the text is kept as given.
const std::string kWorkUUID = "6F1C2B3A-0D4E-4F5A-8B6C-7D8E9FA0B1C2";
// Lower case, the counterpart of the constant above: the tests look for both spellings in the
// output exactly as they were passed in.
const std::string kGamesUUID = "1b2c3d4e-5f60-4718-8a9b-0c1d2e3f4a5b";
// Marks the placements a test adds by hand as drafted.
constexpr model::PlacementOrigin kDrafted = model::PlacementOrigin::manualDraft;

// The cast to unsigned char is needed because std::tolower has undefined behaviour for negative
// char values.
std::string lowercased(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Compares the canonical encodings, so that two values count as equal whenever they encode to the
// same canonical property list.
bool sameContent(const Value& a, const Value& b) {
  return model::encodeCanonicalPropertyList(a) == model::encodeCanonicalPropertyList(b);
}

// The same comparison for encoded data. Both sides are brought into canonical form first, so two
// property lists need not match byte for byte.
bool sameContent(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  return model::canonicalizePropertyListData(a) == model::canonicalizePropertyListData(b);
}

// Builds the one shape of page metadata the tests treat as well formed: three keys, one pin, and a
// grid of 6 rows by 4 columns. The refusal cases further down start from it and spoil one part.
Value pinMetadata(const std::string& pinKey, int64_t cellIndex) {
  return Value(Dictionary{{"fixedLocations", Value(Dictionary{{pinKey, Value::integer(cellIndex)}})},
                          {"fixedLocationsGridRows", Value::integer(6)},
                          {"fixedLocationsGridColumns", Value::integer(4)}});
}

// List 0 is the Dock, so page n is list n + 1: recordAt(lists, 1, 2) is the third record of page
// 0. The result refers into the given lists, which must outlive it. The entry must be a
// dictionary, as the pointer is not checked.
const Dictionary& recordAt(const Array& lists, size_t list, size_t entry) {
  return *lists.at(list).asArray()->at(entry).asDictionary();
}

// Returns null for a record without an identity. Tests dereference the result where an identity
// has to be there and compare it with nullptr where it must be absent.
const Value* identityOf(const Dictionary& record) { return record.find("uniqueIdentifier"); }

// The small Home Screen with the given identities in its folder records ("Work" on page
// 0, "Games" on page 1) and any extra page-2 records.
plist::Value iconStateWith(const std::optional<std::string>& workIdentity, const Array& extraOnLastPage = {}) {
  Array lists = *testing::smallIconState().asArray();
  if (workIdentity) {
    // Page and record are copies, so each changed level has to be written back into the one above
    // it: the record into the page, then the page into the lists.
    Array page0 = *lists[1].asArray();
    Dictionary work = *page0[2].asDictionary();
    work.set("uniqueIdentifier", Value(*workIdentity));
    page0[2] = Value(work);
    lists[1] = Value(page0);
  }
  // The Dock takes list 0, so list 3 is page 2. Extra records go at the end, which leaves the
  // positions of the existing ones as they were.
  Array page2 = *lists[3].asArray();
  page2.insert(page2.end(), extraOnLastPage.begin(), extraOnLastPage.end());
  lists[3] = Value(page2);
  return Value(lists);
}

// Holds one captured Home Screen for the tests. The member order matters: both folder ids are
// looked up in the capture, so it has to be initialised before them.
struct FolderBinding : ::testing::Test {
  testing::CapturedHomeScreen home = testing::captureHomeScreen(testing::smallIconState());
  std::string work = testing::folderIDNamed(home.read, "Work");
  std::string games = testing::folderIDNamed(home.read, "Games");

  // A complete set for the captured folders. The pass wants one entry for each folder in the draft
  // and none besides, so tests that add or drop a folder have to adjust it.
  Encoder::UUIDBindings bindings() const { return {{work, kWorkUUID}, {games, kGamesUUID}}; }

  // The fixture's own capture fills all the state and Read arguments, so tests vary only the
  // proposal, the draft, the bindings and the path. A profile is passed on the authored path; the
  // plain path gets nullopt.
  RicherLayoutDraftProposal bind(const RicherLayoutDraftProposal& proposal, const Layout& draft,
                                 const Encoder::UUIDBindings& folders, bool authored = false) const {
    return Encoder::bindFolderIdentities(
        proposal, home.state, home.read, home.read, home.state, draft, folders, authored,
        authored ? std::optional(RicherAuthoredTargetProposalProfile::ordinaryApply) : std::nullopt);
  }
  // Derives the proposal from the same draft, so the two agree. Tests that need them to differ
  // call the other overload.
  RicherLayoutDraftProposal bind(const Layout& draft, const Encoder::UUIDBindings& folders,
                                 bool authored = false) const {
    return bind(testing::unboundProposal(home, draft), draft, folders, authored);
  }
  // Page metadata is keyed by the trial UUID of a page and not by its local id, so the lookup goes
  // through the proposal. A page without a trial UUID makes at() throw.
  std::string pageUUID(const RicherLayoutDraftProposal& proposal, size_t page) const {
    return proposal.trialPageUUIDBindings.at(home.read.pages[page].id);
  }
};

TEST_F(FolderBinding, GivesEveryFolderItsIdentityPinAndLocation) {
  // The draft is the Read itself, so a difference between the unbound and the bound proposal can
  // only come from the binding.
  const RicherLayoutDraftProposal unbound = testing::unboundProposal(home, home.read);
  const RicherLayoutDraftProposal bound = bind(unbound, home.read, bindings());

  const Array lists = testing::payloadLists(bound);
  EXPECT_EQ(*identityOf(recordAt(lists, 1, 2)), Value(kWorkUUID));
  EXPECT_EQ(*identityOf(recordAt(lists, 2, 2)), Value(kGamesUUID));
  // Nothing else in the lists changed.
  EXPECT_TRUE(sameContent(Value(testing::withoutFolderIdentities(lists)), Value(testing::payloadLists(unbound))));

  const Dictionary payload = testing::payloadDictionary(bound);
  const Dictionary& metadata = *payload.find("listMetadata")->asDictionary();
  // Only the two pages that hold a folder gain metadata; page 2 has no folder and gets no entry.
  ASSERT_EQ(metadata.size(), 2u);
  // Both folders sit at row 0, column 2 of their page, which is cell 0 * 4 + 2 = 2.
  EXPECT_TRUE(sameContent(*metadata.find(pageUUID(bound, 0)), pinMetadata("folder:" + kWorkUUID, 2)));
  EXPECT_TRUE(sameContent(*metadata.find(pageUUID(bound, 1)), pinMetadata("folder:" + kGamesUUID, 2)));

  // Untouched folders are expected back exactly as the returned-order encoding emits them.
  const std::vector<RicherLayoutFixedFolderLocation> expected = {
      {work, kWorkUUID, home.read.pages[0].id, 0, 2, 2,
       ReturnedOrderDraftEncoder::encodedRawRecord(work, home.read, home.read)},
      {games, kGamesUUID, home.read.pages[1].id, 0, 2, 2,
       ReturnedOrderDraftEncoder::encodedRawRecord(games, home.read, home.read)},
  };
  EXPECT_EQ(bound.fixedFolderLocations, expected);
  EXPECT_EQ(bound.fixedFolderLocations[0].fixedLocationKey(), "folder:" + kWorkUUID);
  // The new identities go into the payload alone; the order expected back has the same content
  // before and after the binding.
  EXPECT_TRUE(sameContent(bound.expectedReturnedOrder, unbound.expectedReturnedOrder));

  EXPECT_TRUE(bound.needsDeviceValidation);
  // Binding identities says nothing about how a device will lay the pages out, so validation stays
  // required and none of the exactness or recovery claims is raised.
  EXPECT_FALSE(bound.geometryReadbackAvailable || bound.wholeGeometryExact || bound.exactRecoveryAvailable);
  // These fields belong to the authored path and have to stay empty after a plain binding.
  EXPECT_FALSE(bound.authoredTargetProposalProfile || bound.librarySourceIconState ||
               bound.authoredTargetSourceFolderBindings || bound.authoredTargetCapturedSourceFolderBindings);
  EXPECT_EQ(bound.operations, unbound.operations);
  EXPECT_EQ(bound.trialPageUUIDBindings, unbound.trialPageUUIDBindings);
}

TEST_F(FolderBinding, PinsAFolderAtItsCellIndexOrDockPosition) {
  const RicherLayoutDraftProposal unbound = testing::unboundProposal(home, home.read);

  // Games at column 2, row 3 of its page: cell 14.
  Layout moved = home.read;
  for (model::Placement& p : moved.pages.edit()[1].placements.edit()) {
    // The cells are column, row, width and height. Cells are counted row by row over four columns,
    // so this is 3 * 4 + 2 = 14.
    if (p.item == Item::folder(games)) p.cells = {2, 3, 1, 1};
  }
  const RicherLayoutDraftProposal bound = bind(unbound, moved, bindings());
  // The location follows the draft's cells and not the position in the record list: in this
  // proposal the Games record is still entry 2 of its page.
  EXPECT_EQ(bound.fixedFolderLocations[1].cellIndex, 14);
  EXPECT_EQ(bound.fixedFolderLocations[1].row, 3);
  const Dictionary payload = testing::payloadDictionary(bound);
  EXPECT_TRUE(sameContent(*payload.find("listMetadata")->asDictionary()->find(pageUUID(bound, 1)),
                          pinMetadata("folder:" + kGamesUUID, 14)));

  // Games in the Dock's first position: no page pin for it. The returned-order encoding
  // does not write folders into the Dock, so its record is moved there by hand.
  Layout docked = home.read;
  // Games has to leave its page before it enters the Dock, because a folder placed twice is
  // refused.
  std::erase_if(docked.pages.edit()[1].placements.edit(),
                [&](const model::Placement& p) { return p.item == Item::folder(games); });
  docked.dock.edit().insert(docked.dock.edit().begin(), Item::folder(games));
  // Moves the Games record from page 1 (list 2, entry 2) to the front of the Dock (list 0). The
  // copy must be made before the erase, after which entry 2 would be a different record or none.
  const auto gamesIntoDock = [](Array lists) {
    Array page = *lists[2].asArray();
    Array dock = *lists[0].asArray();
    dock.insert(dock.begin(), page[2]);
    page.erase(page.begin() + 2);
    lists[0] = Value(dock);
    lists[2] = Value(page);
    return lists;
  };
  RicherLayoutDraftProposal dockProposal = unbound;
  // The expected order and the payload get the same move, since both have to show the folder where
  // the draft puts it.
  dockProposal.expectedReturnedOrder =
      plist::writeBinary(Value(gamesIntoDock(*plist::read(unbound.expectedReturnedOrder).asArray())));
  const Array dockLists = gamesIntoDock(testing::payloadLists(unbound));
  Dictionary dockPayloadIn = testing::payloadDictionary(unbound);
  dockPayloadIn.set("buttonBar", dockLists[0]);
  // The payload keeps the Dock under its own key, so the joined lists are split again here: list 0
  // goes to the button bar and the pages from list 1 on go to the icon lists.
  dockPayloadIn.set("iconLists", Value(Array(dockLists.begin() + 1, dockLists.end())));
  dockProposal.modernWirePayload = plist::writeBinary(Value(dockPayloadIn));
  const RicherLayoutDraftProposal inDock = bind(dockProposal, docked, bindings());
  const RicherLayoutFixedFolderLocation& location = inDock.fixedFolderLocations[1];
  EXPECT_EQ(location.pageID, "dock");
  // A Dock position counts as a column in row 0, so the first position is cell 0.
  EXPECT_EQ(std::tuple(location.row, location.column, location.cellIndex), std::tuple(0, 0, 0));
  const Dictionary dockPayload = testing::payloadDictionary(inDock);
  EXPECT_EQ(*identityOf(*dockPayload.find("buttonBar")->asArray()->at(0).asDictionary()), Value(kGamesUUID));
  // Only the page with Work has metadata now; neither the Dock nor the page Games left gets an
  // entry.
  EXPECT_EQ(dockPayload.find("listMetadata")->asDictionary()->size(), 1u);

  // Dock position 4 lies beyond the four cells a folder may be pinned to.
  Layout fifth = docked;
  // The app moves from the page into the Dock so that it is not placed twice. Four apps then fill
  // positions 0 to 3 and Games comes to stand at position 4.
  std::erase_if(fifth.pages.edit()[1].placements.edit(),
                [](const model::Placement& p) { return p.item == Item::app("app.b3"); });
  fifth.dock = std::vector<Item>{Item::app("app.dock.a"), Item::app("app.dock.b"), Item::app("app.dock.c"),
                                 Item::app("app.b3"), Item::folder(games)};
  EXPECT_EQ(testing::thrownErrorCase<RicherLayoutDraftEncoderError>([&] { bind(dockProposal, fifth, bindings()); }),
            ErrorCase::invalidFolderIdentityBinding);
}

TEST_F(FolderBinding, ChangedFoldersAreExpectedBackPackedAndNewFoldersGetTheirIdentity) {
  // Work gives app.w3 to page 2 and keeps an empty slot; a new folder takes app.c1, app.c2.
  Layout draft = home.read;
  auto folders = draft.folders.edit();
  for (model::Folder& folder : folders) {
    if (folder.id == work) folder.pages = {{"app.w1", "app.w2", std::nullopt}};
  }
  folders.push_back(model::Folder{"folder.new", "New", {{"app.c1", "app.c2"}}, {}});
  draft.pages.edit()[2].placements =
      std::vector<model::Placement>{testing::at(Item::folder("folder.new"), 0, 0, 1, 1, kDrafted),
                                    testing::at(Item::app("app.w3"), 1, 0, 1, 1, kDrafted)};
  const RicherLayoutDraftProposal unbound = testing::unboundProposal(home, draft, {"app.w3"});
  const std::string newUUID = testing::uuidText(500);
  Encoder::UUIDBindings folderBindings = bindings();
  folderBindings["folder.new"] = newUUID;
  const RicherLayoutDraftProposal bound = bind(unbound, draft, folderBindings);

  const Array expected = *plist::read(bound.expectedReturnedOrder).asArray();
  const Array packedWork{Value(sb::app("app.w1")), Value(sb::app("app.w2"))};
  // The folder page is expected back with its two apps only, without a placeholder record for an
  // empty slot.
  EXPECT_EQ(*recordAt(expected, 1, 2).find("iconLists"), Value(Array{Value(packedWork)}));
  // Ascending folder ids: the new folder, Work, Games.
  ASSERT_EQ(bound.fixedFolderLocations.size(), 3u);
  EXPECT_EQ(bound.fixedFolderLocations[0].localFolderID, "folder.new");
  // List 1, entry 2 is Work on page 0, and list 3, entry 0 is the new folder on page 2. Each
  // location has to carry the very record that the expected order holds at that place.
  EXPECT_TRUE(sameContent(bound.fixedFolderLocations[1].expectedRawRecord, sb::binary(expected[1].asArray()->at(2))));
  EXPECT_TRUE(sameContent(bound.fixedFolderLocations[0].expectedRawRecord, sb::binary(expected[3].asArray()->at(0))));
  // The order expected back shows no identity for a new folder. Its UUID belongs in the payload,
  // which is checked next.
  EXPECT_EQ(identityOf(recordAt(expected, 3, 0)), nullptr);

  // The payload holds the projection of what is expected back, with the identities added.
  const Array lists = testing::payloadLists(bound);
  EXPECT_EQ(*identityOf(recordAt(lists, 3, 0)), Value(newUUID));
  EXPECT_EQ(*identityOf(recordAt(lists, 1, 2)), Value(kWorkUUID));
  EXPECT_TRUE(sameContent(Value(testing::withoutFolderIdentities(lists)),
                          Value(testing::projectedExpectedLists(bound, draft))));
}

TEST_F(FolderBinding, AnExistingIdentityMustBeKeptExactly) {
  // Work already carries an identity in this capture. The encoder is called directly because the
  // fixture's helper would pass the other capture. Work's local id is taken from the fixture, so
  // it has to be the same in both.
  const testing::CapturedHomeScreen identified = testing::captureHomeScreen(iconStateWith(kWorkUUID));
  const RicherLayoutDraftProposal unbound = testing::unboundProposal(identified, identified.read);
  const auto bindTo = [&](const std::string& uuid) {
    return Encoder::bindFolderIdentities(unbound, identified.state, identified.read, identified.read, identified.state,
                                         identified.read, {{work, uuid}, {games, kGamesUUID}}, false, std::nullopt);
  };
  const RicherLayoutDraftProposal bound = bindTo(kWorkUUID);
  EXPECT_EQ(*identityOf(recordAt(testing::payloadLists(bound), 1, 2)), Value(kWorkUUID));
  // An identity that was captured is also part of the record expected back, unlike one that the
  // binding introduces.
  EXPECT_EQ(*identityOf(recordAt(*plist::read(bound.expectedReturnedOrder).asArray(), 1, 2)), Value(kWorkUUID));
  EXPECT_TRUE(
      sameContent(*testing::payloadDictionary(bound).find("listMetadata")->asDictionary()->find(pageUUID(bound, 0)),
                  pinMetadata("folder:" + kWorkUUID, 2)));

  // An existing identity is compared as text: the same UUID in lower case is refused just like an
  // unrelated one.
  for (const std::string& other : {lowercased(kWorkUUID), testing::uuidText(7)}) {
    EXPECT_EQ(testing::thrownErrorCase<RicherLayoutDraftEncoderError>([&] { bindTo(other); }),
              ErrorCase::invalidFolderIdentityBinding)
        << other;
  }
}

TEST_F(FolderBinding, ANewFolderUUIDMayNameNothingCaptured) {
  const std::string taken = testing::uuidText(600);
  // A widget on page 2 that holds the UUID, so the clash tested below is with a record that is not
  // a folder.
  const Dictionary widget = testing::identifiedWidget("small", taken);
  const testing::CapturedHomeScreen withWidget =
      testing::captureHomeScreen(iconStateWith(std::nullopt, {Value(widget)}));
  Layout draft = withWidget.read;
  draft.folders.edit().push_back(model::Folder{"folder.new", "New", {{"app.c1", "app.c2"}}, {}});
  auto& placements = draft.pages.edit()[2].placements.edit();
  // Clears the apps off page 2, two of which now live in the new folder. The widget stays where it
  // is.
  std::erase_if(placements, [](const model::Placement& p) { return p.item.kind == Item::Kind::app; });
  placements.push_back(testing::at(Item::folder("folder.new"), 2, 2, 1, 1, kDrafted));
  const RicherLayoutDraftProposal unbound = testing::unboundProposal(withWidget, draft);
  const auto bindNew = [&](const std::string& uuid) {
    return Encoder::bindFolderIdentities(unbound, withWidget.state, withWidget.read, withWidget.read, withWidget.state,
                                         draft, {{work, kWorkUUID}, {games, kGamesUUID}, {"folder.new", uuid}}, false,
                                         std::nullopt);
  };
  // A UUID nobody holds is accepted, which shows the rest of the input is valid. Entry 0 is the
  // new folder, as locations are sorted by folder id, and column 2, row 2 gives cell 2 * 4 + 2 =
  // 10.
  EXPECT_EQ(bindNew(testing::uuidText(601)).fixedFolderLocations[0].cellIndex, 10);
  EXPECT_EQ(testing::thrownErrorCase<RicherLayoutDraftEncoderError>([&] { bindNew(lowercased(taken)); }),
            ErrorCase::invalidFolderIdentityBinding);
  // A folder the Read does not know may not carry a captured record.
  Layout withRecord = draft;
  // UUID 601 was accepted above with this same draft, so the added record is the only reason left
  // for the refusal.
  withRecord.folders.edit().back().opaqueState = model::Bytes(sb::binary(Value(sb::folder({}, "New"))));
  EXPECT_EQ(testing::thrownErrorCase<RicherLayoutDraftEncoderError>([&] {
              Encoder::bindFolderIdentities(
                  unbound, withWidget.state, withWidget.read, withWidget.read, withWidget.state, withRecord,
                  {{work, kWorkUUID}, {games, kGamesUUID}, {"folder.new", testing::uuidText(601)}}, false,
                  std::nullopt);
            }),
            ErrorCase::invalidFolderIdentityBinding);
}

// Everything the pass reads, for the table of refusals.
struct BindingInputs {
  RicherLayoutDraftProposal proposal;
  Layout draft;
  Encoder::UUIDBindings folders;
  // Off by default, so a case runs on the plain path unless it asks for the other one.
  bool authored = false;
};

// Works on its own copy of the proposal. The page's entry is replaced as a whole, not merged, and
// the payload is encoded again. The payload must already have a metadata dictionary, even an empty
// one.
RicherLayoutDraftProposal withPageMetadata(RicherLayoutDraftProposal proposal, const std::string& pageUUID,
                                           Value metadata) {
  Dictionary payload = testing::payloadDictionary(proposal);
  Dictionary listMetadata = *payload.find("listMetadata")->asDictionary();
  listMetadata.set(pageUUID, std::move(metadata));
  payload.set("listMetadata", Value(listMetadata));
  proposal.modernWirePayload = plist::writeBinary(Value(payload));
  return proposal;
}

TEST_F(FolderBinding, RefusesEveryDisagreement) {
  const RicherLayoutDraftProposal unbound = testing::unboundProposal(home, home.read);
  const std::string page0 = unbound.trialPageUUIDBindings.at(home.read.pages[0].id);
  const std::string page2 = unbound.trialPageUUIDBindings.at(home.read.pages[2].id);
  // Names the pages of the Read in their order, which is what the pass compares with the baseline.
  projections::RicherNativeGeometryWitness witness;
  for (const model::Page& page : home.read.pages) witness.baselinePageIDs.push_back(page.id);

  // Each case changes otherwise valid inputs in one respect. The lambdas capture the locals above
  // by reference, so they may only run inside this test.
  const std::vector<std::pair<const char*, std::function<void(BindingInputs&)>>> cases = {
      {"a draft folder without binding", [&](BindingInputs& in) { in.folders.erase(games); }},
      {"a binding for a folder the draft lacks",
       [&](BindingInputs& in) { in.folders["folder.elsewhere"] = testing::uuidText(9); }},
      {"a plain draft without folders",
       [&](BindingInputs& in) {
         // Folders and bindings are emptied together, so the two sets still match and this is not
         // a repeat of the two mismatches above.
         in.draft.folders = model::SharedList<model::Folder>();
         in.folders.clear();
       }},
      {"two UUIDs differing only in case", [&](BindingInputs& in) { in.folders[games] = lowercased(kWorkUUID); }},
      {"a UUID without hyphens", [&](BindingInputs& in) { in.folders[work] = "6F1C2B3A0D4E4F5A8B6C7D8E9FA0B1C2"; }},
      {"a UUID in braces", [&](BindingInputs& in) { in.folders[work] = "{" + kWorkUUID + "}"; }},
      {"a folder placed twice",
       [&](BindingInputs& in) {
         // Work keeps its place on page 0 and gets a second one on page 2.
         in.draft.pages.edit()[2].placements.edit().push_back(testing::at(Item::folder(work), 3, 0));
       }},
      {"a folder wider than one cell",
       [&](BindingInputs& in) {
         for (model::Placement& p : in.draft.pages.edit()[1].placements.edit()) {
           // The previous test accepts column 2, row 3 with a width of 1; here only the width
           // differs.
           if (p.item == Item::folder(games)) p.cells = {2, 3, 2, 1};
         }
       }},
      {"page metadata with a fourth key",
       [&](BindingInputs& in) {
         // The base is valid by itself: the end of this test merges the same pin without trouble,
         // so the fourth key alone causes the refusal.
         Dictionary metadata = *pinMetadata("app.a1", 0).asDictionary();
         metadata.set("extra", Value::integer(1));
         in.proposal = withPageMetadata(in.proposal, page0, Value(metadata));
       }},
      {"page metadata of five rows",
       [&](BindingInputs& in) {
         Dictionary metadata = *pinMetadata("app.a1", 0).asDictionary();
         metadata.set("fixedLocationsGridRows", Value::integer(5));
         in.proposal = withPageMetadata(in.proposal, page0, Value(metadata));
       }},
      {"the folder's cell pinned for another key",
       [&](BindingInputs& in) { in.proposal = withPageMetadata(in.proposal, page0, pinMetadata("app.a1", 2)); }},
      {"the folder's pin on another page, in other case",
       [&](BindingInputs& in) {
         // Work lies on page 0, but page 2 already pins its UUID in lower case. Pins of a folder
         // are thus looked for on the other pages too, and without regard to case.
         in.proposal = withPageMetadata(in.proposal, page2, pinMetadata("folder:" + lowercased(kWorkUUID), 5));
       }},
      {"a witness on the authored path",
       [&](BindingInputs& in) {
         // The witness fits the baseline and is accepted on the plain path at the end of this
         // test, so it is the authored path that rules it out.
         in.proposal.nativeGeometryWitness = witness;
         in.authored = true;
       }},
      {"a witness of other baseline pages",
       [&](BindingInputs& in) {
         in.proposal.nativeGeometryWitness = witness;
         in.proposal.nativeGeometryWitness->baselinePageIDs.pop_back();
       }},
      {"draft page ids the proposal does not name", [&](BindingInputs& in) { in.proposal.draftPageIDs.pop_back(); }},
      {"a payload that is not a property list",
       [&](BindingInputs& in) {
         // Unreadable bytes have to surface as the binding's own error, not as one from the
         // property list reader.
         in.proposal.modernWirePayload = {1, 2, 3};
       }},
      {"an expected returned order without the folder",
       [&](BindingInputs& in) {
         Array lists = *plist::read(in.proposal.expectedReturnedOrder).asArray();
         // Page 0 of the expected order loses Work, while the draft still places it there.
         lists[1] = Value(Array{Value(sb::app("app.a1"))});
         in.proposal.expectedReturnedOrder = plist::writeBinary(Value(lists));
       }},
  };
  for (const auto& [name, change] : cases) {
    // Inputs are built afresh for each case, so no change carries over into the next one.
    BindingInputs in{unbound, home.read, bindings()};
    change(in);
    EXPECT_EQ(testing::thrownErrorCase<RicherLayoutDraftEncoderError>(
                  [&] { bind(in.proposal, in.draft, in.folders, in.authored); }),
              ErrorCase::invalidFolderIdentityBinding)
        << name;
  }
  // Well-formed metadata keeps its pins and gains the folder's.
  const RicherLayoutDraftProposal merged =
      bind(withPageMetadata(unbound, page0, pinMetadata("app.a1", 0)), home.read, bindings());
  // The app keeps cell 0 and the folder takes cell 2. The two do not collide, unlike in the case
  // above where the app was pinned to cell 2.
  const Value mergedMetadata(Dictionary{
      {"fixedLocations", Value(Dictionary{{"app.a1", Value::integer(0)}, {"folder:" + kWorkUUID, Value::integer(2)}})},
      {"fixedLocationsGridRows", Value::integer(6)},
      {"fixedLocationsGridColumns", Value::integer(4)}});
  EXPECT_TRUE(sameContent(*testing::payloadDictionary(merged).find("listMetadata")->asDictionary()->find(page0),
                          mergedMetadata));
  // A witness of the baseline's pages stays in a plain result.
  RicherLayoutDraftProposal witnessed = unbound;
  witnessed.nativeGeometryWitness = witness;
  EXPECT_EQ(bind(witnessed, home.read, bindings()).nativeGeometryWitness, witness);
}

TEST_F(FolderBinding, TheAuthoredPathCarriesTheCapturedFolderRecords) {
  Layout draft = home.read;
  for (model::Folder& folder : draft.folders.edit()) {
    // A rename is enough to make this a changed draft while both folders keep their places.
    if (folder.id == games) folder.displayName = "Play";
  }
  const RicherLayoutDraftProposal unbound = testing::unboundProposal(home, draft);
  // The added operation checked at the end depends on the draft having changes, so the test stops
  // here if the rename produced none.
  ASSERT_FALSE(unbound.operations.empty());
  const RicherLayoutDraftProposal bound = bind(unbound, draft, bindings(), true);

  const Array captured = *plist::read(home.state.iconState).asArray();
  // The optional is dereferenced without a check: the authored path has to fill it.
  const std::vector<RicherLayoutDraftSourceFolderRecordBinding> baselineRecords =
      *bound.authoredTargetSourceFolderBindings;
  ASSERT_EQ(baselineRecords.size(), 2u);
  EXPECT_EQ(baselineRecords[0].localFolderID, work);
  EXPECT_TRUE(sameContent(baselineRecords[0].rawRecord, sb::binary(captured[1].asArray()->at(2))));
  // Compared with the captured record, which still has the old name, so the draft's rename must
  // not leak into the baseline records.
  EXPECT_TRUE(sameContent(baselineRecords[1].rawRecord, sb::binary(captured[2].asArray()->at(2))));
  // The second set holds the same folders as the returned-order encoding writes them, with the
  // Read serving as both source and draft.
  const std::vector<RicherLayoutDraftSourceFolderRecordBinding> expectedCaptured = {
      {work, ReturnedOrderDraftEncoder::encodedRawRecord(work, home.read, home.read)},
      {games, ReturnedOrderDraftEncoder::encodedRawRecord(games, home.read, home.read)}};
  EXPECT_EQ(bound.authoredTargetCapturedSourceFolderBindings, expectedCaptured);
  EXPECT_EQ(bound.authoredTargetProposalProfile, RicherAuthoredTargetProposalProfile::ordinaryApply);
  // Present although no folder was moved: on the authored path a changed draft is enough to add
  // it.
  EXPECT_TRUE(bound.operations.contains(ReturnedOrderDraftOperation::existingFolderPlacement));

  // Without changes there is no existing folder placement to add.
  const RicherLayoutDraftProposal unchanged = bind(home.read, bindings(), true);
  // The bindings are the same as before, so it is the lack of changes, not of folders, that keeps
  // the operation out.
  EXPECT_FALSE(unchanged.operations.contains(ReturnedOrderDraftOperation::existingFolderPlacement));
}

TEST(FolderIdentityHelpers, CapturedIdentifiersWalkEveryLevel) {
  // The folder sits inside a list and has a page of its own, so its app is found only if the walk
  // goes down into folder pages.
  Dictionary folder = sb::folder({Array{Value(sb::app("app.x")), sb::placeholder()}}, "F");
  folder.set("uniqueIdentifier", Value("U"));
  const Value state(Array{Value(Array{Value(sb::app("app.d")), Value(folder)}),
                          Value(Array{Value(Dictionary{{"displayIdentifier", Value::integer(1)}}), Value("app.x")})});
  std::vector<std::string> found = Encoder::capturedIdentifiers(state);
  // Sorted because the order of the walk is not part of what is tested.
  std::sort(found.begin(), found.end());
  // The identifier that is an integer adds nothing, nor does the placeholder. The app inside the
  // folder appears once, so the bare string with the same text is not counted as a record.
  EXPECT_EQ(found, (std::vector<std::string>{"U", "app.d", "app.x"}));
}

TEST(FolderIdentityHelpers, FolderRecordsAreEquivalentUpToTrailingEmptySlots) {
  const auto folder = [](Array page) { return sb::folder({std::move(page)}, "F"); };
  const Value a(sb::app("a"));
  const Value b(sb::app("b"));
  const Dictionary record = folder({a, b});
  // Two apps equal two apps followed by two empty slots, as only the tail differs.
  EXPECT_TRUE(Encoder::folderRecordsEquivalent(record, Value(folder({a, b, sb::placeholder(), sb::placeholder()}))));
  // An empty slot before the last app counts, since it shifts that app to another position.
  EXPECT_FALSE(Encoder::folderRecordsEquivalent(record, Value(folder({a, sb::placeholder(), b}))));
  EXPECT_FALSE(Encoder::folderRecordsEquivalent(record, Value(folder({b, a}))));
  Array ten{a, b};
  // Two apps and eight trailing placeholders. The tail alone would be ignored, as above, but a
  // folder page of ten entries is refused for its length.
  ten.resize(10, sb::placeholder());
  EXPECT_FALSE(Encoder::folderRecordsEquivalent(record, Value(folder(ten))));
  EXPECT_FALSE(Encoder::folderRecordsEquivalent(record, Value(sb::app("a"))));
  // Both records must be folders: even two identical app records are not equivalent here.
  EXPECT_FALSE(Encoder::folderRecordsEquivalent(sb::app("a"), Value(sb::app("a"))));
}

}  // namespace
}  // namespace tessaloom::encoders
