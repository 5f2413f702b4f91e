/*
 * Exercises validateWitness, which checks that a draft proposal's icon geometry agrees with the
 * home screen it was approved for. The tests take a scene with a baseline side and a draft side,
 * turn it into a case with witnessCase, and read the outcome through refusal as an error case or
 * as nothing. Some tests change the scene before the case is built, so the witness describes the
 * change; others edit the finished case, so that its parts stop agreeing. The declarations in the
 * proposal and the two switches then decide whether a move is accepted.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "TessaloomLayout/editor/RicherLayoutDraftEncoderError.h"
#include "TessaloomLayout/projections/NativeGeometryProjection.h"
#include "platform/plist/PlistCodec.h"
#include "test-support/NativeGeometryProposalFixtures.h"
#include "test-support/ThrownError.h"

namespace tessaloom::projections {
namespace {

namespace native = testing::native;
namespace Validation = RicherNativeGeometryValidation;
using editor::RicherLayoutDraftEncoderError;
using ErrorCase = editor::RicherLayoutDraftEncoderErrorCase;
using Op = reading::ReturnedOrderDraftOperation;
using plist::Dictionary;
using plist::Value;

// Both start off, the setting under which a moved widget or a top-level folder is refused. Tests
// turn on the one they need by name.
struct Switches {
  bool widgetMoves = false;
  bool folderPlacements = false;
};

// Gives nothing when validation completes, so acceptance is compared with std::nullopt. It looks
// for the encoder's error type; a test that expects another type has to call validateWitness
// itself, as the one for PlistError does.
std::optional<ErrorCase> refusal(const native::NativeGeometryCase& made, Switches switches = {}) {
  return testing::thrownErrorCase<RicherLayoutDraftEncoderError>([&] {
    Validation::validateWitness(made.original, made.proposal, switches.widgetMoves, switches.folderPlacements);
  });
}

// Replaces one key in otherwise valid metrics, so a refusal points at that key. The result is
// binary property-list bytes, ready to be assigned to original.metrics.
std::vector<uint8_t> metricsWith(const std::string& key, const Value& value) {
  Dictionary metrics = native::typicalScene().metrics;
  metrics.set(key, value);
  return plist::writeBinary(Value(metrics));
}

// The payload's page metadata of the draft page at `page`, edited by `edit`.
void editPageMetadata(encoders::RicherLayoutDraftProposal& proposal, size_t page,
                      const std::function<void(Dictionary&)>& edit) {
  // The payload, its listMetadata and the entry are copies. An edit therefore reaches the proposal
  // only by being written back from the inside out: entry, listMetadata, payload, proposal.
  // Without one of these steps the test would run on unchanged data.
  Dictionary payload = native::payloadOf(proposal);
  Dictionary listMetadata = *payload.find("listMetadata")->asDictionary();
  // The index counts from 0 in draftPageIDs, and the page ID leads through the trial bindings to
  // the UUID that keys listMetadata. The page must already have metadata there, because the entry
  // is read before it is edited.
  const std::string uuid = proposal.trialPageUUIDBindings.at(proposal.draftPageIDs.at(page));
  Dictionary entry = *listMetadata.find(uuid)->asDictionary();
  edit(entry);
  listMetadata.set(uuid, Value(entry));
  payload.set("listMetadata", Value(listMetadata));
  native::setPayload(proposal, payload);
}

TEST(NativeGeometryWitness, AcceptsAnUnchangedHomeScreenUnderTheApprovalsSwitchesAndWithFoldersWhenPermitted) {
  EXPECT_EQ(refusal(native::witnessCase(native::folderFreeScene())), std::nullopt);
  EXPECT_EQ(refusal(native::witnessCase(native::typicalScene()), {.folderPlacements = true}), std::nullopt);

  // A whole number stored as a real still counts as a number of rows: 6.0 passes here, while 6.5
  // is refused in the table of bad proposals below.
  native::NativeGeometryCase realRows = native::witnessCase(native::folderFreeScene());
  realRows.original.metrics = metricsWith("homeScreenIconRows", Value::real(6.0));
  EXPECT_EQ(refusal(realRows), std::nullopt);
}

TEST(NativeGeometryWitness, TheReportedGridHasSidesOf1To20AndAtMost256Cells) {
  struct Grid {
    int64_t columns;
    int64_t rows;
    bool accepted;
  };
  // 16 x 16 is exactly 256 cells and passes, while 13 x 20 is 260 and fails although neither side
  // exceeds 20. 4 x 21 has just 84 cells and fails on its side, and 0 x 6 fails on the lower
  // bound.
  for (const Grid grid :
       {Grid{16, 16, true}, Grid{12, 20, true}, Grid{13, 20, false}, Grid{4, 21, false}, Grid{0, 6, false}}) {
    native::NativeScene scene = native::folderFreeScene();
    std::vector<native::NativeEntry>& first = scene.baselinePages[0].entries;
    first.erase(first.begin() + 2);  // widgets have a size only on the 4 x 6 grid
    // The draft is copied after the widget is gone, so both sides hold the same entries and the
    // grid alone decides the outcome.
    scene.draftPages = scene.baselinePages;
    // The scene keeps at least one column while the metrics carry the raw number. For 0 x 6 the
    // case is thus built on one column, and the zero reaches the validator through
    // homeScreenIconColumns.
    scene.columns = std::max<int64_t>(grid.columns, 1);
    scene.rows = grid.rows;
    scene.metrics.set("homeScreenIconColumns", Value::integer(grid.columns));
    scene.metrics.set("homeScreenIconRows", Value::integer(grid.rows));
    EXPECT_EQ(refusal(native::witnessCase(scene)),
              grid.accepted ? std::nullopt : std::optional<ErrorCase>(ErrorCase::invalidNativeGeometry))
        << grid.columns << " x " << grid.rows;
  }
}

TEST(NativeGeometryWitness, AFolderOnAnyTopLevelListNeedsFolderPlacements) {
  // The same scene passes in the first test with folderPlacements on, so the switch alone makes
  // the difference. This refusal has its own error case, not invalidNativeGeometry.
  EXPECT_EQ(refusal(native::witnessCase(native::typicalScene())), ErrorCase::folderWirePlacementUnavailable);

  // The baseline holds no folder here; one in the draft's Dock is enough for the refusal. A Dock
  // entry has no grid cell and takes -1 instead.
  native::NativeScene dockFolder = native::folderFreeScene();
  dockFolder.draftDock.push_back(native::folderAt(native::folderRecord("Tools", {"app.t1"}), -1, "folder.tools",
                                                  "0E3F1A2B-4C5D-4E6F-8A9B-0C1D2E3F4A5B"));
  EXPECT_EQ(refusal(native::witnessCase(dockFolder)), ErrorCase::folderWirePlacementUnavailable);
}

TEST(NativeGeometryWitness, RefusesProposalsThatDoNotDescribeTheApprovedStateOrAgreeWithThemselves) {
  using Edit = std::function<void(native::NativeGeometryCase&)>;
  // These edits start from the folder-free case, which passes unedited in the first test, so the
  // refusal comes from the edit. Some spoil the proposal and others the approved metrics.
  const std::vector<std::pair<std::string, Edit>> edits{
      {"no witness", [](auto& m) { m.proposal.nativeGeometryWitness.reset(); }},
      {"widget moves declared though not permitted",
       [](auto& m) { m.proposal.changedPositionWidgetIDs = {native::widgetID("widget.clock")}; }},
      {"rows of 6.5", [](auto& m) { m.original.metrics = metricsWith("homeScreenIconRows", Value::real(6.5)); }},
      {"rows as a Boolean", [](auto& m) { m.original.metrics = metricsWith("homeScreenIconRows", Value(true)); }},
      {"metrics not a dictionary", [](auto& m) { m.original.metrics = plist::writeBinary(Value(plist::Array{})); }},
      {"witness of another capture", [](auto& m) { m.proposal.nativeGeometryWitness->sourceCaptureID = "other"; }},
      {"one draft page more than the expected order", [](auto& m) { m.proposal.draftPageIDs.push_back("page-3"); }},
      {"page UUIDs in another order",
       [](auto& m) {
         // The same UUIDs stay in the list and the page bindings are untouched, so it is the order
         // alone that no longer agrees.
         Dictionary payload = native::payloadOf(m.proposal);
         plist::Array uuids = *payload.find("listUniqueIdentifiers")->asArray();
         std::swap(uuids[0], uuids[1]);
         payload.set("listUniqueIdentifiers", Value(uuids));
         native::setPayload(m.proposal, payload);
       }},
      {"metadata under a key that is no page UUID",
       [](auto& m) {
         Dictionary payload = native::payloadOf(m.proposal);
         Dictionary listMetadata = *payload.find("listMetadata")->asDictionary();
         listMetadata.set("00000000-0000-4000-8000-000000000000", Value(Dictionary{}));
         payload.set("listMetadata", Value(listMetadata));
         native::setPayload(m.proposal, payload);
       }},
      {"page metadata with a fourth key",
       [](auto& m) { editPageMetadata(m.proposal, 0, [](Dictionary& d) { d.set("extra", Value::integer(1)); }); }},
      {"page metadata on a 5-row grid",
       [](auto& m) {
         // The page now claims 5 rows while the metrics report 6.
         editPageMetadata(m.proposal, 0, [](Dictionary& d) { d.set("fixedLocationsGridRows", Value::integer(5)); });
       }},
      {"a pin on a fractional cell",
       [](auto& m) {
         // A pin ties an identifier to a cell number. Index 1 is page-2, where app.b1 stands, and
         // 0.5 names no cell.
         editPageMetadata(m.proposal, 1, [](Dictionary& d) {
           Dictionary pins = *d.find("fixedLocations")->asDictionary();
           pins.set("app.b1", Value::real(0.5));
           d.set("fixedLocations", Value(pins));
         });
       }},
      {"a page of apps without metadata",
       [](auto& m) {
         Dictionary payload = native::payloadOf(m.proposal);
         Dictionary listMetadata;
         // This refers into payload, so payload may be overwritten only after the loop has copied
         // the entries it keeps, which are those of the pages other than page-2.
         const Dictionary& old = *payload.find("listMetadata")->asDictionary();
         const std::string second = m.proposal.trialPageUUIDBindings.at("page-2");
         for (const auto& [key, value] : old) {
           if (key != second) listMetadata.set(key, value);
         }
         payload.set("listMetadata", Value(listMetadata));
         native::setPayload(m.proposal, payload);
       }},
  };
  for (const auto& [name, edit] : edits) {
    // Built anew for each row, because the edits change the case in place and would otherwise pile
    // up.
    native::NativeGeometryCase made = native::witnessCase(native::folderFreeScene());
    edit(made);
    EXPECT_EQ(refusal(made), ErrorCase::invalidNativeGeometry) << name;
  }
}

TEST(NativeGeometryWitness, TheReadersErrorOnAnUnreadablePayloadPassesThrough) {
  native::NativeGeometryCase made = native::witnessCase(native::folderFreeScene());
  // The bytes are no property list, so the failure arises while the payload is read. It has to
  // come out as PlistError and not be turned into an encoder refusal.
  made.proposal.modernWirePayload = {'n', 'o', 't', ' ', 'a', ' ', 'p', 'l', 'i', 's', 't'};
  EXPECT_TRUE(testing::thrownError<plist::PlistError>([&] {
                Validation::validateWitness(made.original, made.proposal, false, false);
              }).has_value());
}

TEST(NativeGeometryWitness, AnAppMayLeaveItsApprovedCellOnlyWhenDeclaredAsMoved) {
  // The first pass moves app.a3 to cell 12 by changing its cell alone; the second takes app.b1
  // from page-2 to cell 12 of page-1. One declaration covers either kind of move.
  for (const bool crossPage : {false, true}) {
    native::NativeScene scene = native::folderFreeScene();
    if (crossPage) {
      std::vector<native::NativeEntry>& second = scene.draftPages[1].entries;
      second.erase(second.begin());  // app.b1 leaves page-2 for page-1
      scene.draftPages[0].entries.push_back(native::appAt("app.b1", 12));
    } else {
      native::draftEntry(scene, "app.a3").cell = 12;
    }
    const std::string moved = crossPage ? "app.b1" : "app.a3";
    native::NativeGeometryCase made = native::witnessCase(scene);
    EXPECT_EQ(refusal(made), ErrorCase::invalidNativeGeometry) << moved;
    made.proposal.changedPositionAppIDs = {moved};
    EXPECT_EQ(refusal(made), std::nullopt) << moved;
  }
}

TEST(NativeGeometryWitness, DeclaredAppsMustStandOnADraftPageAndNewAppsMustBeDeclared) {
  native::NativeScene toDock = native::folderFreeScene();
  std::vector<native::NativeEntry>& second = toDock.draftPages[1].entries;
  second.erase(second.begin() + 1);  // app.b2 goes to the Dock
  toDock.draftDock.push_back(native::appAt("app.b2", -1));
  native::NativeGeometryCase docked = native::witnessCase(toDock);
  // Declaring app.b2 does not help, since a declared app must be found on a draft page and this
  // one now stands in the Dock.
  docked.proposal.changedPositionAppIDs = {"app.b2"};
  EXPECT_EQ(refusal(docked), ErrorCase::invalidNativeGeometry);

  // An app absent from the baseline has no approved cell to match, so it needs the same
  // declaration as a moved one.
  native::NativeScene added = native::folderFreeScene();
  added.draftPages[1].entries.push_back(native::appAt("app.new", 8));
  native::NativeGeometryCase made = native::witnessCase(added);
  EXPECT_EQ(refusal(made), ErrorCase::invalidNativeGeometry);
  made.proposal.changedPositionAppIDs = {"app.new"};
  EXPECT_EQ(refusal(made), std::nullopt);
}

TEST(NativeGeometryWitness, AWidgetMovesOnlyWhenMovesArePermittedAndItIsDeclared) {
  native::NativeScene scene = native::folderFreeScene();
  native::draftEntry(scene, "widget.clock").cell = 10;
  // One case runs through the four combinations of switch and declaration, and passes only with
  // both. The last call shows that a declaration does not stand in for the permission.
  native::NativeGeometryCase made = native::witnessCase(scene);
  EXPECT_EQ(refusal(made), ErrorCase::invalidNativeGeometry);
  EXPECT_EQ(refusal(made, {.widgetMoves = true}), ErrorCase::invalidNativeGeometry);
  made.proposal.changedPositionWidgetIDs = {native::widgetID("widget.clock")};
  EXPECT_EQ(refusal(made, {.widgetMoves = true}), std::nullopt);
  EXPECT_EQ(refusal(made), ErrorCase::invalidNativeGeometry);
}

TEST(NativeGeometryWitness, FolderMovesCreationsAndRemovalsMustBeDeclared) {
  const Switches folders{.folderPlacements = true};

  native::NativeScene moved = native::typicalScene();
  native::draftEntry(moved, "folder.work").cell = 8;
  native::NativeGeometryCase made = native::witnessCase(moved);
  EXPECT_EQ(refusal(made, folders), ErrorCase::invalidNativeGeometry);
  // The folder changed its cell and nothing else, so this kind is the one that fits. Permission
  // through the switch was already given and did not suffice.
  made.proposal.operations = {Op::existingFolderPlacement};
  EXPECT_EQ(refusal(made, folders), std::nullopt);

  native::NativeScene created = native::typicalScene();
  std::vector<native::NativeEntry>& second = created.draftPages[1].entries;
  second.erase(second.begin() + 1);  // app.b2 goes into a new folder
  // app.b2 leaves the top level for the folder. The test adds no app declaration for that;
  // folderCreationOrRemoval is enough.
  second.push_back(native::folderAt(native::folderRecord("Games", {"app.b2"}), 1, "folder.games",
                                    "2A4C6E8F-1B3D-4F5A-9C7E-0D2F4A6B8C1E"));
  made = native::witnessCase(created);
  EXPECT_EQ(refusal(made, folders), ErrorCase::invalidNativeGeometry);
  made.proposal.operations = {Op::folderCreationOrRemoval};
  EXPECT_EQ(refusal(made, folders), std::nullopt);

  native::NativeScene removed = native::typicalScene();
  std::vector<native::NativeEntry>& first = removed.draftPages[0].entries;
  first.erase(first.begin() + 3);  // the Work folder's apps go to page-2
  removed.draftPages[1].entries.push_back(native::appAt("app.w1", 2));
  removed.draftPages[1].entries.push_back(native::appAt("app.w2", 3));
  made = native::witnessCase(removed);
  // The two apps newly stand on a page and are declared from the start, so the refusal that
  // follows comes from the undeclared removal of the folder and not from them.
  made.proposal.changedPositionAppIDs = {"app.w1", "app.w2"};
  EXPECT_EQ(refusal(made, folders), ErrorCase::invalidNativeGeometry);
  made.proposal.operations = {Op::folderCreationOrRemoval};
  EXPECT_EQ(refusal(made, folders), std::nullopt);
}

}  // namespace
}  // namespace tessaloom::projections
