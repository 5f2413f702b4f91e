// Proposals made by the richer encoder, checked by the native geometry checks that guard
// the dedicated transport: a structural trial against the witness of its Read, an
// authored target projected onto the phone's grid; and the same proposals altered in one
// place each, which the checks must refuse.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "TessaloomLayout/editor/RicherLayoutDraftEncoderError.h"
#include "TessaloomLayout/encoders/RicherFolderIdentityBinding.h"
#include "TessaloomLayout/encoders/RicherLayoutDraftEncoder.h"
#include "TessaloomLayout/model/CanonicalPropertyList.h"
#include "TessaloomLayout/projections/ModernStructuralApplyProjection.h"
#include "TessaloomLayout/projections/NativeGeometryProjection.h"
#include "platform/plist/PlistCodec.h"
#include "test-support/EncoderFixtures.h"
#include "test-support/FolderBindingFixtures.h"
#include "test-support/NativeGeometryProposalFixtures.h"
#include "test-support/RicherAcceptanceFixtures.h"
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
using Op = reading::ReturnedOrderDraftOperation;
using Bytes = std::vector<uint8_t>;
namespace Encoder = RicherLayoutDraftEncoder;
namespace Validation = projections::RicherNativeGeometryValidation;
namespace Structural = projections::ModernStructuralApplyProjection;

template <class F>
std::optional<ErrorCase> refusal(F&& call) {
  return testing::thrownErrorCase<RicherLayoutDraftEncoderError>(std::forward<F>(call));
}

std::string widgetNamed(const Layout& layout, const std::string& displayIdentifier) {
  for (const model::PreservedItem& widget : layout.widgets) {
    const Value record = plist::read(widget.opaqueState.vector());
    if (*record.asDictionary()->find("displayIdentifier") == Value(displayIdentifier)) return widget.id;
  }
  throw std::invalid_argument("no widget " + displayIdentifier);
}

void editPayload(RicherLayoutDraftProposal& proposal, const std::function<void(Dictionary&)>& edit) {
  Dictionary payload = testing::native::payloadOf(proposal);
  edit(payload);
  testing::native::setPayload(proposal, payload);
}

// Edits the payload's top-level folder record named `name` on a Home page.
void editPayloadFolder(Dictionary& payload, const std::string& name, const std::function<void(Dictionary&)>& edit) {
  Array pages = *payload.find("iconLists")->asArray();
  for (Value& page : pages) {
    for (Value& entry : *page.asArray()) {
      const Dictionary* record = entry.asDictionary();
      if (!record || !record->contains("iconLists") || *record->find("displayName") != Value(name)) continue;
      Dictionary edited = *record;
      edit(edited);
      entry = Value(std::move(edited));
      payload.set("iconLists", Value(std::move(pages)));
      return;
    }
  }
  throw std::invalid_argument("no folder " + name);
}

// Edits the pins of every page that has page metadata.
void editPins(Dictionary& payload, const std::function<void(Dictionary&)>& edit) {
  Dictionary metadata;
  for (const auto& [uuid, entry] : *payload.find("listMetadata")->asDictionary()) {
    Dictionary page = *entry.asDictionary();
    Dictionary pins = *page.find("fixedLocations")->asDictionary();
    edit(pins);
    page.set("fixedLocations", Value(std::move(pins)));
    metadata.set(uuid, Value(std::move(page)));
  }
  payload.set("listMetadata", Value(std::move(metadata)));
}

std::function<void(RicherLayoutDraftProposal&)> movePin(const std::string& key, int64_t cell) {
  return [=](RicherLayoutDraftProposal& p) {
    editPayload(p, [&](Dictionary& payload) {
      editPins(payload, [&](Dictionary& pins) {
        if (pins.contains(key)) pins.set(key, Value::integer(cell));
      });
    });
  };
}

// One alteration of a finished proposal and the refusal it must meet.
struct Mutation {
  const char* name;
  std::function<void(RicherLayoutDraftProposal&)> edit;
  ErrorCase refusal;
};

// Pin `key` onto the cell of another leaf's pin on its page: two leaves on one cell.
std::function<void(RicherLayoutDraftProposal&)> pinOnto(const std::string& key, const std::string& occupant) {
  return [=](RicherLayoutDraftProposal& p) {
    editPayload(p, [&](Dictionary& payload) {
      editPins(payload, [&](Dictionary& pins) {
        if (pins.contains(key)) pins.set(key, *pins.find(occupant));
      });
    });
  };
}

std::function<void(RicherLayoutDraftProposal&)> renameFolder(const std::string& name) {
  return [=](RicherLayoutDraftProposal& p) {
    editPayload(p, [&](Dictionary& payload) {
      editPayloadFolder(payload, name, [](Dictionary& folder) { folder.set("displayName", Value("Renamed")); });
    });
  };
}

std::function<void(RicherLayoutDraftProposal&)> changeFolderUUID(const std::string& name) {
  return [=](RicherLayoutDraftProposal& p) {
    editPayload(p, [&](Dictionary& payload) {
      editPayloadFolder(payload, name,
                        [](Dictionary& folder) { folder.set("uniqueIdentifier", Value(testing::uuidText(0xdead))); });
    });
  };
}

void dropLastPageUUID(RicherLayoutDraftProposal& p) {
  editPayload(p, [](Dictionary& payload) {
    Array uuids = *payload.find("listUniqueIdentifiers")->asArray();
    uuids.pop_back();
    payload.set("listUniqueIdentifiers", Value(std::move(uuids)));
  });
}

// A folder record on the last draft page of the expected returned order, which no fixed
// folder location places.
void addUnplacedFolder(RicherLayoutDraftProposal& p) {
  Value expected = plist::read(p.expectedReturnedOrder);
  expected.asArray()->back().asArray()->push_back(
      Value(Dictionary{{"listType", "folder"}, {"displayName", "New"}, {"iconLists", Value(Array{})}}));
  p.expectedReturnedOrder = plist::writeBinary(expected);
}

// --- Structural trials ---

// A trial as the Apply pipeline makes it: the Read and the baseline as the native capture
// supplied them, every app of the draft's Home pages pinned, the witness of the capture.
struct StructuralTrial {
  testing::CapturedHomeScreen home;
  projections::RicherNativeGeometryWitness witness;

  explicit StructuralTrial(const Value& iconState) : home(testing::captureHomeScreen(iconState)) {
    home.read = testing::withSuppliedOrigins(home.read);
    witness = testing::nativeWitness(home);
  }

  RicherLayoutDraftProposal encode(const Layout& draft, const Encoder::UUIDBindings& folderBindings = {}) const {
    std::set<std::string> folderIDs;
    for (const auto& [folderID, uuid] : folderBindings) folderIDs.insert(folderID);
    return Encoder::encode(home.state, home.read, draft, home.read, {}, witness, home.state,
                           testing::trialPageBindings({&home.read, &draft}), testing::homeAppIDs(draft), {},
                           folderBindings, folderIDs);
  }
  // The trial with its folders bound afterwards, as the pipeline binds them.
  RicherLayoutDraftProposal encodeBound(const Layout& draft, const Encoder::UUIDBindings& folderBindings) const {
    return Encoder::bindFolderIdentities(encode(draft, folderBindings), home.state, home.read, home.read, home.state,
                                         draft, folderBindings, false, std::nullopt);
  }
};

TEST(RicherNativeGeometryAcceptance, AFolderFreeTrialPassesTheWitnessWithTheApprovalsSwitches) {
  const StructuralTrial trial(testing::folderFreeIconState());
  const Layout& read = trial.home.read;
  // a1 and a2 trade cells; c2 crosses to a free cell of page 0.
  Layout draft = testing::movedTo(read, Item::app("app.a1"), 0, {1, 0, 1, 1});
  draft = testing::movedTo(draft, Item::app("app.a2"), 0, {0, 0, 1, 1});
  draft = testing::movedTo(draft, Item::app("app.c2"), 0, {1, 1, 1, 1});
  const RicherLayoutDraftProposal proposal = trial.encode(draft);
  EXPECT_EQ(proposal.changedPositionAppIDs, (std::set<std::string>{"app.a1", "app.a2", "app.c2"}));
  EXPECT_NO_THROW(Validation::validateWitness(trial.home.state, proposal, false, false));

  // An unchanged draft passes too; so does the small widget moved to the page's first
  // cell, with the apps it displaces, where widget moves are permitted, and only there.
  EXPECT_NO_THROW(Validation::validateWitness(trial.home.state, trial.encode(read), false, false));
  Layout widgetMoved = testing::movedTo(read, Item::widget(widgetNamed(read, "widget.clock")), 0, {0, 0, 2, 2});
  widgetMoved = testing::movedTo(widgetMoved, Item::app("app.a1"), 0, {2, 0, 1, 1});
  widgetMoved = testing::movedTo(widgetMoved, Item::app("app.a2"), 0, {3, 0, 1, 1});
  widgetMoved = testing::movedTo(widgetMoved, Item::app("app.a3"), 0, {2, 1, 1, 1});
  const RicherLayoutDraftProposal widgetTrial = trial.encode(widgetMoved);
  EXPECT_NO_THROW(Validation::validateWitness(trial.home.state, widgetTrial, true, false));
  EXPECT_EQ(refusal([&] { Validation::validateWitness(trial.home.state, widgetTrial, false, false); }),
            ErrorCase::invalidNativeGeometry);
}

TEST(RicherNativeGeometryAcceptance, ATrialWithItsFoldersBoundPassesTheWitnessWhereFolderPlacementsArePermitted) {
  const StructuralTrial trial(testing::richerIconState());
  const Layout& read = trial.home.read;
  // The capture's own witness is the one the fixture writes out by hand.
  EXPECT_EQ(trial.witness, testing::richerWitness(trial.home));
  const std::string games = testing::folderIDNamed(read, "Games");
  // c1 and c2, beside the folder on page 2, trade cells.
  Layout draft = testing::movedTo(read, Item::app("app.c1"), 2, {2, 0, 1, 1});
  draft = testing::movedTo(draft, Item::app("app.c2"), 2, {0, 0, 1, 1});
  const RicherLayoutDraftProposal proposal = trial.encodeBound(draft, {{games, testing::uuidText(41)}});
  ASSERT_EQ(proposal.fixedFolderLocations.size(), 1u);
  EXPECT_NO_THROW(Validation::validateWitness(trial.home.state, proposal, false, true));
  // The approval's switches keep every folder off the wire.
  EXPECT_EQ(refusal([&] { Validation::validateWitness(trial.home.state, proposal, false, false); }),
            ErrorCase::folderWirePlacementUnavailable);

  // With every folder bound, the small widget may move down its page beside them.
  const Layout widgetMoved = testing::movedTo(read, Item::widget(widgetNamed(read, "widget.clock")), 0, {2, 2, 2, 2});
  const RicherLayoutDraftProposal widgetTrial = trial.encodeBound(widgetMoved, {{games, testing::uuidText(41)}});
  EXPECT_NO_THROW(Validation::validateWitness(trial.home.state, widgetTrial, true, true));
  EXPECT_EQ(refusal([&] { Validation::validateWitness(trial.home.state, widgetTrial, false, true); }),
            ErrorCase::invalidNativeGeometry);
}

TEST(RicherNativeGeometryAcceptance, ATrialKeepsAFoldersCapturedIdentityAndSharesAPageWithAWidget) {
  // The authored Home Screen read as a native capture: the widget shares page 0 with the
  // "Work" folder, whose record already names its UUID.
  const StructuralTrial trial(plist::read(testing::authoredAcceptanceHome().state.iconState.vector()));
  const Layout& read = trial.home.read;
  const Encoder::UUIDBindings folders{{testing::folderIDNamed(read, "Work"), testing::kAcceptanceWorkUUID},
                                      {testing::folderIDNamed(read, "Games"), testing::uuidText(43)}};
  const Layout draft = testing::movedTo(read, Item::app("app.b1"), 0, {0, 2, 1, 1});
  for (const Layout* layout : {&read, &draft}) {
    const RicherLayoutDraftProposal proposal = trial.encodeBound(*layout, folders);
    EXPECT_NO_THROW(Validation::validateWitness(trial.home.state, proposal, false, true));
  }
}

TEST(RicherNativeGeometryAcceptance, AlteredTrialsAreRefused) {
  const StructuralTrial plain(testing::folderFreeIconState());
  const Layout plainDraft = testing::movedTo(plain.home.read, Item::app("app.c2"), 0, {1, 1, 1, 1});
  const RicherLayoutDraftProposal plainProposal = plain.encode(plainDraft);
  const StructuralTrial foldered(testing::richerIconState());
  const std::string games = testing::folderIDNamed(foldered.home.read, "Games");
  const RicherLayoutDraftProposal folderProposal =
      foldered.encodeBound(foldered.home.read, {{games, testing::uuidText(41)}});

  // Each alteration of the folder-free trial, checked with the approval's switches.
  const std::vector<Mutation> plainMutations = {
      {"an app pin moved to a free cell", movePin("app.a1", 5), ErrorCase::invalidNativeGeometry},
      {"an app pin onto another app", pinOnto("app.a1", "app.a2"), ErrorCase::invalidNativeGeometry},
      {"a page UUID changed",
       [](RicherLayoutDraftProposal& p) {
         editPayload(p, [](Dictionary& payload) {
           Array uuids = *payload.find("listUniqueIdentifiers")->asArray();
           uuids[0] = Value(testing::uuidText(0xbeef));
           payload.set("listUniqueIdentifiers", Value(std::move(uuids)));
         });
       },
       ErrorCase::invalidNativeGeometry},
      {"a page UUID dropped", dropLastPageUUID, ErrorCase::invalidNativeGeometry},
      {"a folder record on the draft pages", addUnplacedFolder, ErrorCase::folderWirePlacementUnavailable},
  };
  ASSERT_NO_THROW(Validation::validateWitness(plain.home.state, plainProposal, false, false));
  for (const Mutation& m : plainMutations) {
    RicherLayoutDraftProposal altered = plainProposal;
    m.edit(altered);
    EXPECT_EQ(refusal([&] { Validation::validateWitness(plain.home.state, altered, false, false); }), m.refusal)
        << m.name;
  }
  // A folder the payload cannot place is refused as such even where folder placements
  // are permitted.
  RicherLayoutDraftProposal unplaced = plainProposal;
  addUnplacedFolder(unplaced);
  EXPECT_EQ(refusal([&] { Validation::validateWitness(plain.home.state, unplaced, false, true); }),
            ErrorCase::folderWirePlacementUnavailable);

  // Each alteration of the trial with a bound folder, with folder placements permitted.
  const std::vector<Mutation> folderMutations = {
      {"the payload folder renamed", renameFolder("Games"), ErrorCase::invalidNativeGeometry},
      {"the payload folder's UUID changed", changeFolderUUID("Games"), ErrorCase::invalidNativeGeometry},
      {"the folder's pin moved onto an app", pinOnto("folder:" + testing::uuidText(41), "app.c1"),
       ErrorCase::invalidNativeGeometry},
      {"a page UUID dropped", dropLastPageUUID, ErrorCase::invalidNativeGeometry},
  };
  ASSERT_NO_THROW(Validation::validateWitness(foldered.home.state, folderProposal, false, true));
  for (const Mutation& m : folderMutations) {
    RicherLayoutDraftProposal altered = folderProposal;
    m.edit(altered);
    EXPECT_EQ(refusal([&] { Validation::validateWitness(foldered.home.state, altered, false, true); }), m.refusal)
        << m.name;
  }
}

// --- Authored targets ---

struct AuthoredTargetAcceptance : ::testing::Test {
  testing::CapturedHomeScreen home = testing::authoredAcceptanceHome();
  std::string work = testing::folderIDNamed(home.read, "Work");
  std::string games = testing::folderIDNamed(home.read, "Games");
  std::string gamesUUID = testing::uuidText(42);

  // Games moves down its page, b1 crosses to a free cell below the widget on page 0.
  Layout draft() const {
    Layout draft = testing::movedTo(home.read, Item::folder(games), 1, {0, 2, 1, 1});
    return testing::movedTo(draft, Item::app("app.b1"), 0, {0, 2, 1, 1});
  }
  RicherLayoutDraftProposal encode(const Layout& draft) const {
    return Encoder::encodeAuthoredTarget(home.state, home.read, draft, home.read, home.state,
                                         testing::trialPageBindings({&home.read, &draft}), testing::homeAppIDs(draft),
                                         {{work, testing::kAcceptanceWorkUUID}, {games, gamesUUID}});
  }
  projections::NativeGeometryProjection project(const RicherLayoutDraftProposal& proposal) const {
    return Validation::projectNativeState(home.state, proposal, Structural::structuralOperations(), true, true, true);
  }
  Bytes capturedRecord(const std::string& folderID) const {
    for (const model::Folder& folder : home.read.folders) {
      if (folder.id == folderID) return model::canonicalizePropertyListData(folder.opaqueState.vector());
    }
    return {};
  }
};

TEST_F(AuthoredTargetAcceptance, AnEncodedTargetWithAMovedFolderAndAppProjectsOntoThePhonesGrid) {
  const Layout target = draft();
  const RicherLayoutDraftProposal proposal = encode(target);
  EXPECT_TRUE(proposal.operations.contains(Op::existingFolderPlacement));
  EXPECT_TRUE(proposal.operations.contains(Op::crossPageAppMove));
  ASSERT_EQ(proposal.fixedWidgetLocations.size(), 1u);
  ASSERT_EQ(proposal.fixedFolderLocations.size(), 2u);

  const projections::NativeGeometryProjection projected = project(proposal);
  // Both folders keep their pages, so each captured record targets itself; every
  // captured folder is also an authored source, so none is merely preserved.
  EXPECT_EQ(projected.folderRecordTargets, (std::map<Bytes, Bytes>{{capturedRecord(work), capturedRecord(work)},
                                                                   {capturedRecord(games), capturedRecord(games)}}));
  EXPECT_TRUE(projected.preservedFolderRecords.empty());

  // The unchanged Home Screen projects too.
  EXPECT_EQ(project(encode(home.read)), projected);

  // So does the folder moved into the Dock's free place.
  Layout docked = target;
  for (model::Page& page : docked.pages.edit()) {
    std::erase_if(page.placements.edit(), [&](const model::Placement& p) { return p.item == Item::folder(games); });
  }
  docked.dock.edit().push_back(Item::folder(games));
  const RicherLayoutDraftProposal dockProposal = encode(docked);
  ASSERT_EQ(dockProposal.fixedFolderLocations.size(), 2u);
  EXPECT_EQ(project(dockProposal), projected);
}

TEST_F(AuthoredTargetAcceptance, AlteredTargetsAreRefused) {
  const RicherLayoutDraftProposal proposal = encode(draft());
  const std::vector<Mutation> mutations = {
      {"an app pin onto another app", pinOnto("app.a1", "app.a2"), ErrorCase::invalidNativeGeometry},
      {"the widget's pin moved", movePin("widget.clock", 16), ErrorCase::invalidNativeGeometry},
      {"the payload folder renamed", renameFolder("Games"), ErrorCase::invalidNativeGeometry},
      {"the payload folder's UUID changed", changeFolderUUID("Games"), ErrorCase::invalidNativeGeometry},
      {"a folder location's UUID changed",
       [](RicherLayoutDraftProposal& p) { p.fixedFolderLocations[0].uniqueIdentifier = testing::uuidText(0xf00d); },
       ErrorCase::invalidNativeGeometry},
      {"a page UUID dropped", dropLastPageUUID, ErrorCase::invalidNativeGeometry},
      {"a folder record the payload cannot place", addUnplacedFolder, ErrorCase::folderWirePlacementUnavailable},
      {"a page's trial binding dropped",
       [](RicherLayoutDraftProposal& p) { p.trialPageUUIDBindings.erase(p.draftPageIDs.back()); },
       ErrorCase::invalidNativeGeometry},
  };
  ASSERT_NO_THROW(project(proposal));
  for (const Mutation& m : mutations) {
    RicherLayoutDraftProposal altered = proposal;
    m.edit(altered);
    EXPECT_EQ(refusal([&] { project(altered); }), m.refusal) << m.name;
  }
}

TEST_F(AuthoredTargetAcceptance, AFolderTheBaselineLostIsPreservedWithItsCapturedRecord) {
  // Since the Read, the phone lost "Games": its apps stand loose on page 1. The draft, made
  // from the Read, still holds the folder.
  namespace sb = testing::springboard;
  const Value readState = plist::read(home.state.iconState.vector());
  Array lists = *readState.asArray();
  Array page1 = *lists[2].asArray();
  page1[2] = Value(sb::app("app.g1"));
  page1.insert(page1.begin() + 3, Value(sb::app("app.g2")));
  lists[2] = Value(page1);
  testing::CapturedHomeScreen phone = testing::captureHomeScreen(Value(lists));
  const Layout target = draft();
  const RicherLayoutDraftProposal proposal = Encoder::encodeAuthoredTarget(
      home.state, home.read, target, phone.read, phone.state,
      testing::trialPageBindings({&home.read, &target, &phone.read}), testing::homeAppIDs(target),
      {{work, testing::kAcceptanceWorkUUID}, {games, gamesUUID}});
  const projections::NativeGeometryProjection projected =
      Validation::projectNativeState(phone.state, proposal, Structural::structuralOperations(), true, true, true);
  EXPECT_EQ(projected.folderRecordTargets, (std::map<Bytes, Bytes>{{capturedRecord(work), capturedRecord(work)}}));
  EXPECT_EQ(projected.preservedFolderRecords, (std::set<Bytes>{capturedRecord(games)}));
}

}  // namespace
}  // namespace tessaloom::encoders
