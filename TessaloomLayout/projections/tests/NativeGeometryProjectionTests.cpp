/*
 * Runs the native geometry projection on complete cases built from a scene of baseline pages,
 * draft pages, Docks and metrics. A test edits the scene, turns it into a case with
 * authoredTargetCase, may then edit the proposal or payload, and looks at the projection or at the
 * error case thrown. Scene edits must come before the case is built, while edits to the case break
 * the agreement between its parts on purpose. Accepted cases return a map from baseline folder
 * records to their draft records, and a set of captured folders kept as they were.
 */
#include "TessaloomLayout/projections/NativeGeometryProjection.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "TessaloomLayout/editor/RicherLayoutDraftEncoderError.h"
#include "TessaloomLayout/model/CanonicalPropertyList.h"
#include "TessaloomLayout/projections/ModernStructuralApplyProjection.h"
#include "platform/plist/PlistCodec.h"
#include "test-support/NativeGeometryFixtures.h"
#include "test-support/NativeGeometryProposalFixtures.h"
#include "test-support/ThrownError.h"

namespace tessaloom::projections {
namespace {

namespace native = testing::native;
namespace nativegeometry = testing::nativegeometry;
namespace Validation = RicherNativeGeometryValidation;
using editor::RicherLayoutDraftEncoderError;
using ErrorCase = editor::RicherLayoutDraftEncoderErrorCase;
using Op = reading::ReturnedOrderDraftOperation;
using encoders::RicherAuthoredTargetProposalProfile;
using plist::Array;
using plist::Dictionary;
using plist::Value;
using Bytes = std::vector<uint8_t>;

// Switches for the three optional checks, all on by default. A test turns one off to show that the
// refusal comes from that check, or that it does not.
struct Checks {
  bool addedPages = true;
  bool folderMetrics = true;
  bool widgetAlignment = true;
};

// The flags go in as three bare booleans in a row, so their order here must follow the parameters;
// a mix-up would still compile.
NativeGeometryProjection project(const native::NativeGeometryCase& made, Checks checks = {}) {
  return Validation::projectNativeState(made.original, made.proposal,
                                        ModernStructuralApplyProjection::structuralOperations(), checks.addedPages,
                                        checks.folderMetrics, checks.widgetAlignment);
}

// No value means that the projection threw no encoder error. Errors of other types need their own
// check, as the test on the unreadable payload does.
std::optional<ErrorCase> refusal(const native::NativeGeometryCase& made, Checks checks = {}) {
  return testing::thrownErrorCase<RicherLayoutDraftEncoderError>([&] { project(made, checks); });
}

// Folder records are compared by these bytes, so two records are equal only if their canonical
// encodings are.
Bytes canonical(const Value& value) { return model::encodeCanonicalPropertyList(value); }

// Starts from the metrics of the typical scene and replaces one key, so a refusal can be put down
// to that key.
std::vector<uint8_t> metricsWith(const std::string& key, const Value& value) {
  Dictionary metrics = native::typicalScene().metrics;
  metrics.set(key, value);
  return plist::writeBinary(Value(metrics));
}

// Decodes the payload, lets the caller change it and writes it back into the proposal, so an edit
// need not deal with the encoded bytes.
void editPayload(encoders::RicherLayoutDraftProposal& proposal, const std::function<void(Dictionary&)>& edit) {
  Dictionary payload = native::payloadOf(proposal);
  edit(payload);
  native::setPayload(proposal, payload);
}

// Equal to the record of "folder.work" in the typical scene, which is why its canonical bytes
// serve as the key in the expected maps.
const Value kWork = native::folderRecord("Work", {"app.w1", "app.w2"});

TEST(NativeGeometryProjection, AnUnchangedHomeScreenMapsEachAuthoredFolderToItsTargetRecord) {
  const NativeGeometryProjection projected = project(native::authoredTargetCase(native::typicalScene()));
  EXPECT_EQ(projected.folderRecordTargets, (std::map<Bytes, Bytes>{{canonical(kWork), canonical(kWork)}}));
  EXPECT_TRUE(projected.preservedFolderRecords.empty());

  // Without folders there is nothing to map or preserve, so the result equals a default one.
  EXPECT_EQ(project(native::authoredTargetCase(native::folderFreeScene())), NativeGeometryProjection{});
}

TEST(NativeGeometryProjection, ARenamedFolderTargetsItsNewRecord) {
  native::NativeScene scene = native::typicalScene();
  const Value office = native::folderRecord("Office", {"app.w1", "app.w2"});
  // Only the draft side is renamed. The baseline keeps "Work", which therefore stays the key of
  // the map while "Office" becomes the value.
  native::draftEntry(scene, "folder.work").record = office;
  native::NativeGeometryCase made = native::authoredTargetCase(scene);
  made.proposal.operations = {Op::folderName};
  EXPECT_EQ(project(made).folderRecordTargets, (std::map<Bytes, Bytes>{{canonical(kWork), canonical(office)}}));
}

TEST(NativeGeometryProjection, ACapturedFolderKeptAsCapturedIsPreserved) {
  native::NativeScene scene = native::typicalScene();
  // The second page gives up one entry and gains the folder "Games" in cell 1. The baseline has no
  // such folder, so it can have no authored source there.
  std::vector<native::NativeEntry>& second = scene.draftPages[1].entries;
  second.erase(second.begin() + 1);
  const Value games = native::folderRecord("Games", {"app.b2"});
  second.push_back(native::folderAt(games, 1, "folder.games", "2A4C6E8F-1B3D-4F5A-9C7E-0D2F4A6B8C1E"));
  native::NativeGeometryCase made = native::authoredTargetCase(scene);
  made.proposal.operations = {Op::folderCreationOrRemoval};

  // A folder the draft creates is neither authored nor captured.
  EXPECT_TRUE(project(made).preservedFolderRecords.empty());

  // The captured record equals the draft folder's record byte for byte after encoding, and this is
  // what makes it count as preserved.
  made.proposal.authoredTargetCapturedSourceFolderBindings->push_back({"folder.games", plist::writeBinary(games)});
  const NativeGeometryProjection projected = project(made);
  EXPECT_EQ(projected.preservedFolderRecords, std::set<Bytes>{canonical(games)});
  // The preserved folder is not added to the map as well; the one entry is still "Work".
  EXPECT_EQ(projected.folderRecordTargets.size(), 1u);

  // One captured record may be bound once only.
  native::NativeGeometryCase twice = made;
  // The copy is taken while the first binding is still good. Another local id does not help,
  // because the record is the same.
  twice.proposal.authoredTargetCapturedSourceFolderBindings->push_back({"folder.games2", plist::writeBinary(games)});
  EXPECT_EQ(refusal(twice), ErrorCase::invalidNativeGeometry);

  // The name still fits but the child is app.b1 instead of app.b2, so no draft folder has the
  // captured record.
  made.proposal.authoredTargetCapturedSourceFolderBindings->back().rawRecord =
      plist::writeBinary(native::folderRecord("Games", {"app.b1"}));
  EXPECT_EQ(refusal(made), ErrorCase::invalidNativeGeometry);
}

TEST(NativeGeometryProjection, ADockFolderIsFoundInTheDockAndBoundToItsLocationsUUID) {
  const std::string uuid = "3D5F7A9C-1E2B-4C6D-8F0A-2B4C6D8E0F1A";
  const Value tools = native::folderRecord("Tools", {"app.t1"});
  native::NativeScene scene = native::typicalScene();
  // The cell is given as -1 because a Dock entry has no grid cell. Baseline and draft Dock are the
  // same, so the record targets itself just as the page folder does.
  scene.baselineDock.push_back(native::folderAt(tools, -1, "folder.tools", uuid));
  scene.draftDock = scene.baselineDock;
  const NativeGeometryProjection projected = project(native::authoredTargetCase(scene));
  EXPECT_EQ(projected.folderRecordTargets,
            (std::map<Bytes, Bytes>{{canonical(kWork), canonical(kWork)}, {canonical(tools), canonical(tools)}}));

  // A record the phone returns with a UUID keeps it only when it is the location's.
  for (const std::string& returned : {uuid, std::string("9E8D7C6B-5A4F-4E3D-8C2B-1A0F9E8D7C6B")}) {
    // Each turn starts from the plain record again, so the UUID of the turn before is not carried
    // over.
    Dictionary record = *tools.asDictionary();
    record.set("uniqueIdentifier", Value(returned));
    scene.draftDock.back().record = Value(record);
    native::NativeGeometryCase made = native::authoredTargetCase(scene);
    // The UUID changes the draft's Dock record, so the Dock no longer equals the baseline and the
    // change has to be declared.
    made.proposal.operations = {Op::dockMembership};
    EXPECT_EQ(refusal(made),
              returned == uuid ? std::nullopt : std::optional<ErrorCase>(ErrorCase::invalidNativeGeometry))
        << returned;
  }
}

TEST(NativeGeometryProjection, AcceptsTheVariationsTheGateAndPayloadAllow) {
  using Edit = std::function<void(native::NativeGeometryCase&)>;
  // These edits lie just inside the limits, and several have a counterpart just outside in the
  // next test: a Dock capacity of 2 against 1, a folder id of 255 bytes against 256, "ignored"
  // under ordinaryApply against a dedicated trial. The captured bindings may be empty, but they
  // must be present.
  const std::vector<std::pair<std::string, Edit>> edits{
      {"empty captured bindings", [](auto& m) { m.proposal.authoredTargetCapturedSourceFolderBindings.emplace(); }},
      {"\"ignored\" under ordinaryApply",
       [](auto& m) { editPayload(m.proposal, [](Dictionary& p) { p.set("ignored", Value(Array{})); }); }},
      {"a Dock capacity of exactly the Dock",
       [](auto& m) { m.original.metrics = metricsWith("homeScreenIconDockMaxCount", Value::integer(2)); }},
      {"rows as the real 6.0", [](auto& m) { m.original.metrics = metricsWith("homeScreenIconRows", Value::real(6)); }},
      {"a folder id of 255 bytes",
       [](auto& m) {
         // The id is changed in the binding and in the fixed location, so that both still name the
         // same folder and only its length is put to the test.
         const std::string id(255, 'f');
         (*m.proposal.authoredTargetSourceFolderBindings)[0].localFolderID = id;
         m.proposal.fixedFolderLocations[0].localFolderID = id;
       }},
  };
  for (const auto& [name, edit] : edits) {
    native::NativeGeometryCase made = native::authoredTargetCase(native::typicalScene());
    edit(made);
    EXPECT_EQ(refusal(made), std::nullopt) << name;
  }
}

TEST(NativeGeometryProjection, RefusesProposalsTheGateOrThePayloadRuleOut) {
  using Edit = std::function<void(native::NativeGeometryCase&)>;
  // Each edit starts from the typical case, which is accepted without it. The refusal therefore
  // comes from the one thing that was changed.
  const std::vector<std::pair<std::string, Edit>> edits{
      {"a witness", [](auto& m) { m.proposal.nativeGeometryWitness.emplace(); }},
      {"no captured bindings", [](auto& m) { m.proposal.authoredTargetCapturedSourceFolderBindings.reset(); }},
      {"no authored bindings", [](auto& m) { m.proposal.authoredTargetSourceFolderBindings.reset(); }},
      {"an inventory app addition", [](auto& m) { m.proposal.operations = {Op::inventoryAppAddition}; }},
      {"app-order kinds only, dedicated trial",
       [](auto& m) {
         // Nothing but an app-order operation is declared. With such kinds alone the profile
         // matters, and so does the library source in the next case.
         m.proposal.operations = {Op::withinPageAppOrder};
         m.proposal.authoredTargetProposalProfile = RicherAuthoredTargetProposalProfile::dedicatedTrial;
       }},
      {"app-order kinds only, no library source",
       [](auto& m) {
         m.proposal.operations = {Op::withinPageAppOrder};
         m.proposal.librarySourceIconState.reset();
       }},
      {"5 rows", [](auto& m) { m.original.metrics = metricsWith("homeScreenIconRows", Value::integer(5)); }},
      {"5 columns", [](auto& m) { m.original.metrics = metricsWith("homeScreenIconColumns", Value::integer(5)); }},
      {"rows as a Boolean", [](auto& m) { m.original.metrics = metricsWith("homeScreenIconRows", Value(true)); }},
      {"\"ignored\" under a dedicated trial",
       [](auto& m) {
         // The operation is set to folderName, so the case does not also fall under the rule for
         // app-order kinds; what is left is the "ignored" key.
         m.proposal.authoredTargetProposalProfile = RicherAuthoredTargetProposalProfile::dedicatedTrial;
         m.proposal.operations = {Op::folderName};
         editPayload(m.proposal, [](Dictionary& p) { p.set("ignored", Value(Array{})); });
       }},
      {"a further payload key",
       [](auto& m) { editPayload(m.proposal, [](Dictionary& p) { p.set("other", Value::integer(1)); }); }},
      {"a draft page without a trial UUID",
       [](auto& m) {
         // The UUID is taken out of the bindings and out of the payload's list, so the two do not
         // simply disagree in number. The draft still has the page, which is now without a UUID.
         m.proposal.trialPageUUIDBindings.erase("page-2");
         editPayload(m.proposal, [](Dictionary& p) {
           Array uuids = *p.find("listUniqueIdentifiers")->asArray();
           uuids.pop_back();
           p.set("listUniqueIdentifiers", Value(uuids));
         });
       }},
      {"metadata under a key that is no page UUID",
       [](auto& m) {
         // The dictionary is copied, extended and set again, because find is used here only for
         // reading. The entry is empty, so its key is what gets refused.
         editPayload(m.proposal, [](Dictionary& p) {
           Dictionary listMetadata = *p.find("listMetadata")->asDictionary();
           listMetadata.set("00000000-0000-4000-8000-000000000000", Value(Dictionary{}));
           p.set("listMetadata", Value(listMetadata));
         });
       }},
      {"page metadata with a further key",
       [](auto& m) {
         // The UUID is fetched before the edit and captured by reference; the payload files the
         // metadata under the page's UUID and not under "page-2".
         const std::string uuid = m.proposal.trialPageUUIDBindings.at("page-2");
         editPayload(m.proposal, [&](Dictionary& p) {
           Dictionary listMetadata = *p.find("listMetadata")->asDictionary();
           Dictionary entry = *listMetadata.find(uuid)->asDictionary();
           entry.set("extra", Value(true));
           listMetadata.set(uuid, Value(entry));
           p.set("listMetadata", Value(listMetadata));
         });
       }},
      {"a Dock capacity of 0",
       [](auto& m) { m.original.metrics = metricsWith("homeScreenIconDockMaxCount", Value::integer(0)); }},
      {"a Dock capacity below the Dock",
       [](auto& m) { m.original.metrics = metricsWith("homeScreenIconDockMaxCount", Value::integer(1)); }},
      {"a repeated baseline page id", [](auto& m) { m.proposal.baselinePageIDs[1] = "page-1"; }},
      {"a folder id of 256 bytes",
       [](auto& m) {
         // One byte more than the longest accepted id, again in both places so that binding and
         // location still agree.
         const std::string id(256, 'f');
         (*m.proposal.authoredTargetSourceFolderBindings)[0].localFolderID = id;
         m.proposal.fixedFolderLocations[0].localFolderID = id;
       }},
      {"an empty folder id",
       [](auto& m) {
         (*m.proposal.authoredTargetSourceFolderBindings)[0].localFolderID = "";
         m.proposal.fixedFolderLocations[0].localFolderID = "";
       }},
      {"a fixed app id the pages lack", [](auto& m) { m.proposal.fixedAppIDs.insert("app.gone"); }},
      {"a fixed location left out", [](auto& m) { m.proposal.fixedLocations.pop_back(); }},
      {"a Dock app declared as moved", [](auto& m) { m.proposal.changedPositionAppIDs = {"app.dock.a"}; }},
      {"a payload Dock that is not the expected Dock",
       [](auto& m) {
         // The same two apps in the other order: the Dock is compared as a list, so the order
         // counts.
         editPayload(m.proposal, [](Dictionary& p) {
           p.set("buttonBar", Value(Array{Value("app.dock.b"), Value("app.dock.a")}));
         });
       }},
      {"payload pages that are not the expected pages",
       [](auto& m) {
         editPayload(m.proposal, [](Dictionary& p) {
           Array pages = *p.find("iconLists")->asArray();
           // The added false entry is no icon, yet the page lists must agree in full, so even this
           // is refused.
           pages[1].asArray()->push_back(Value(false));
           p.set("iconLists", Value(pages));
         });
       }},
  };
  for (const auto& [name, edit] : edits) {
    native::NativeGeometryCase made = native::authoredTargetCase(native::typicalScene());
    edit(made);
    EXPECT_EQ(refusal(made), ErrorCase::invalidNativeGeometry) << name;
  }
}

TEST(NativeGeometryProjection, TheDockCapacityIsAtLeastOneAndHoldsBothDocks) {
  native::NativeScene scene = native::folderFreeScene();
  // With both Docks empty a capacity of 0 would be large enough. It is refused all the same, which
  // shows that the lower limit of 1 is a rule of its own.
  scene.baselineDock.clear();
  scene.draftDock.clear();
  for (const int64_t capacity : {0, 1}) {
    scene.metrics.set("homeScreenIconDockMaxCount", Value::integer(capacity));
    EXPECT_EQ(refusal(native::authoredTargetCase(scene)),
              capacity == 0 ? std::optional<ErrorCase>(ErrorCase::invalidNativeGeometry) : std::nullopt);
  }
}

TEST(NativeGeometryProjection, AChangedDockMustBeDeclared) {
  native::NativeScene scene = native::typicalScene();
  // The swap changes the order of the Dock but not its members.
  std::swap(scene.draftDock[0], scene.draftDock[1]);
  native::NativeGeometryCase made = native::authoredTargetCase(scene);
  // An operation is declared, but not one that covers the Dock. The same case passes as soon as
  // dockOrder is named.
  made.proposal.operations = {Op::folderName};
  EXPECT_EQ(refusal(made), ErrorCase::invalidNativeGeometry);
  made.proposal.operations = {Op::dockOrder};
  EXPECT_EQ(refusal(made), std::nullopt);
}

TEST(NativeGeometryProjection, AnAddedPageMustHoldALeafWhenAddedPagesAreChecked) {
  native::NativeScene scene = native::typicalScene();
  // The added page has two entries, both empty slots, so it has length but nothing that counts as
  // a leaf.
  scene.draftPages.push_back({"page-3", {native::emptySlot(), native::emptySlot()}});
  native::NativeGeometryCase made = native::authoredTargetCase(scene);
  made.proposal.operations = {Op::pageTopology};
  EXPECT_EQ(refusal(made), ErrorCase::invalidNativeGeometry);
  // Without the check the page passes with an empty pin map, as it has no metadata.
  EXPECT_EQ(refusal(made, {.addedPages = false}), std::nullopt);

  // The page now gets an app in cell 0, and the second page gives up its last entry, so that the
  // apps are moved and not added to.
  scene.draftPages.back().entries.push_back(native::appAt("app.b2", 0));
  scene.draftPages[1].entries.pop_back();
  // The case has to be built again, because the earlier one was made from the scene before these
  // edits. The operations must be set again for the same reason.
  made = native::authoredTargetCase(scene);
  made.proposal.operations = {Op::pageTopology};
  EXPECT_EQ(refusal(made), std::nullopt);
}

TEST(NativeGeometryProjection, BaselineFoldersMustBeBoundOneToOne) {
  // Two baseline folders with the same record make the binding of that record ambiguous,
  // even when the draft keeps only one of them.
  native::NativeScene twins = native::typicalScene();
  twins.baselinePages[1].entries.push_back(
      native::folderAt(kWork, 2, "folder.work2", "7C9E1A3B-5D7F-4A2C-8E4B-6F8A0C2E4B6D"));
  // The draft still has the one folder while the baseline has two with equal bytes, so the
  // binding's record does not say which of them is meant.
  native::NativeGeometryCase twinned = native::authoredTargetCase(twins);
  twinned.proposal.operations = {Op::folderCreationOrRemoval};
  twinned.proposal.authoredTargetCapturedSourceFolderBindings->pop_back();
  EXPECT_EQ(refusal(twinned), ErrorCase::invalidNativeGeometry);
  // Both kept: the two bindings would target one source record twice.
  twins.draftPages = twins.baselinePages;
  EXPECT_EQ(refusal(native::authoredTargetCase(twins)), ErrorCase::invalidNativeGeometry);

  native::NativeGeometryCase unbound = native::authoredTargetCase(native::typicalScene());
  // The list is still present but empty, so the baseline folder "Work" has no binding. This is
  // another fault than a list that was reset.
  unbound.proposal.authoredTargetSourceFolderBindings->clear();
  EXPECT_EQ(refusal(unbound), ErrorCase::invalidNativeGeometry);

  native::NativeGeometryCase foreign = native::authoredTargetCase(native::typicalScene());
  (*foreign.proposal.authoredTargetSourceFolderBindings)[0].rawRecord =
      plist::writeBinary(native::folderRecord("Work", {"app.w2", "app.w1"}));
  // The name and the two children are the same, but their order differs. The order is part of the
  // record, so no baseline folder matches it.
  EXPECT_EQ(refusal(foreign), ErrorCase::invalidNativeGeometry);
}

TEST(NativeGeometryProjection, ChangedFoldersMustFitTheReportedFolderGrid) {
  native::NativeScene scene = native::typicalScene();
  // The same two apps as in the baseline folder, spread over two folder pages with one app each.
  // The membership operation covers this change.
  const Value twoPages(Dictionary{{"listType", Value("folder")},
                                  {"displayName", Value("Work")},
                                  {"iconLists", Value(Array{Value(Array{nativegeometry::app("app.w1")}),
                                                            Value(Array{nativegeometry::app("app.w2")})})}});
  native::draftEntry(scene, "folder.work").record = twoPages;
  native::NativeGeometryCase made = native::authoredTargetCase(scene);
  made.proposal.operations = {Op::folderMembership};
  EXPECT_EQ(refusal(made), std::nullopt);
  // The folder has 2 pages and the limit is now 1. Nothing else changes between these calls, and
  // with the folder check off the same case passes.
  made.original.metrics = metricsWith("homeScreenIconFolderMaxPages", Value::integer(1));
  EXPECT_EQ(refusal(made), ErrorCase::invalidNativeGeometry);
  EXPECT_EQ(refusal(made, {.folderMetrics = false}), std::nullopt);
}

TEST(NativeGeometryProjection, WidgetsStandAlignedWhereTheirFixedLocationsSay) {
  struct Placement {
    std::string gridSize;
    int64_t cell;
    bool aligned;
  };
  // With 4 columns, cell 18 is row 4, column 2 and cell 8 is row 2, column 0: both numbers are
  // even and the widget is aligned. Cell 17 is row 4, column 1 and cell 4 is row 1, column 0, so
  // one number is odd and the widget is refused.
  for (const Placement& placement : {Placement{"small", 18, true}, Placement{"small", 17, false},
                                     Placement{"medium", 4, false}, Placement{"large", 8, true}}) {
    native::NativeScene scene = native::folderFreeScene();
    scene.baselinePages[1].entries.push_back(native::widgetAt("widget.notes", placement.gridSize, placement.cell));
    // The draft equals the baseline, so the widget has not moved and only where it stands can be
    // refused.
    scene.draftPages = scene.baselinePages;
    const native::NativeGeometryCase made = native::authoredTargetCase(scene);
    const std::string name = placement.gridSize + " at " + std::to_string(placement.cell);
    EXPECT_EQ(refusal(made),
              placement.aligned ? std::nullopt : std::optional<ErrorCase>(ErrorCase::invalidNativeGeometry))
        << name;
    // With the check off each of the four placements passes, so the refusals above come from the
    // alignment and not from overlap or the grid's edge.
    EXPECT_EQ(refusal(made, {.widgetAlignment = false}), std::nullopt) << name;
  }
}

TEST(NativeGeometryProjection, WidgetsKeepTheirRecordsAndMatchTheirFixedLocations) {
  using Edit = std::function<void(native::NativeGeometryCase&)>;
  const std::vector<std::pair<std::string, Edit>> edits{
      {"a location on another page", [](auto& m) { m.proposal.fixedWidgetLocations[0].pageID = "page-2"; }},
      {"a location of another size", [](auto& m) { m.proposal.fixedWidgetLocations[0].cells.width = 4; }},
      {"no location", [](auto& m) { m.proposal.fixedWidgetLocations.clear(); }},
      {"a location without a widget id", [](auto& m) { m.proposal.fixedWidgetLocations[0].widgetID = ""; }},
      {"a changed widget that is not pinned",
       [](auto& m) {
         m.proposal.changedPositionWidgetIDs = {"widget.other"};
         m.proposal.operations = {Op::widgetPlacement};
       }},
      {"a changed widget without widget placement",
       [](auto& m) { m.proposal.changedPositionWidgetIDs = {native::widgetID("widget.clock")}; }},
  };
  for (const auto& [name, edit] : edits) {
    native::NativeGeometryCase made = native::authoredTargetCase(native::typicalScene());
    edit(made);
    // The alignment check is off, so it cannot be the reason for any of these refusals.
    EXPECT_EQ(refusal(made, {.widgetAlignment = false}), ErrorCase::invalidNativeGeometry) << name;
  }

  native::NativeScene moved = native::typicalScene();
  // Cell 10 is row 2, column 2, an aligned place for the widget. The move passes because the
  // operation and the widget's id are both declared.
  native::draftEntry(moved, "widget.clock").cell = 10;
  native::NativeGeometryCase made = native::authoredTargetCase(moved);
  made.proposal.operations = {Op::widgetPlacement};
  made.proposal.changedPositionWidgetIDs = {native::widgetID("widget.clock")};
  EXPECT_EQ(refusal(made), std::nullopt);

  native::NativeScene restyled = native::typicalScene();
  // Cell 8 is row 2, column 0, where a widget of width 4 fits and is aligned. The widget's record
  // has changed, though, and the placement operation does not cover that.
  native::draftEntry(restyled, "widget.clock").record = nativegeometry::widget("widget.clock", "medium");
  native::draftEntry(restyled, "widget.clock").cell = 8;
  made = native::authoredTargetCase(restyled);
  made.proposal.operations = {Op::widgetPlacement};
  EXPECT_EQ(refusal(made), ErrorCase::invalidNativeGeometry);
}

TEST(NativeGeometryProjection, ErrorsOfTheModernProjectionPassThrough) {
  native::NativeScene scene = native::typicalScene();
  // The empty bundle identifier makes the app's record unusable. The error keeps its own case and
  // is not turned into invalidNativeGeometry, so callers can tell the two apart.
  native::draftEntry(scene, "app.a1").record =
      Value(Dictionary{{"displayIdentifier", Value("app.a1")}, {"bundleIdentifier", Value("")}});
  EXPECT_EQ(refusal(native::authoredTargetCase(scene)), ErrorCase::unsupportedLeafRecord);
}

TEST(NativeGeometryProjection, TheReadersErrorOnAnUnreadablePayloadPassesThrough) {
  native::NativeGeometryCase made = native::authoredTargetCase(native::typicalScene());
  made.proposal.modernWirePayload = {'n', 'o', 't', ' ', 'a', ' ', 'p', 'l', 'i', 's', 't'};
  // The reader throws another type than the encoder error, so the type itself is checked here and
  // refusal() is not used.
  EXPECT_TRUE(testing::thrownError<plist::PlistError>([&] { project(made); }).has_value());
}

TEST(NativeGeometryProjection, AppIdentifiersOfContainersAndFolders) {
  // The folder stands between the two apps on purpose, so that the results show the order in which
  // its children are listed.
  const Array page{nativegeometry::app("app.a"), Value(false), kWork, nativegeometry::widget("widget.w", "small"),
                   nativegeometry::app("app.b")};
  EXPECT_EQ(Validation::directAppIdentifiers(page), (std::vector<std::string>{"app.a", "app.b"}));
  // The folder's children come after all direct apps and not at the folder's place, so app.b is
  // listed before app.w1. The widget and the false entry are in neither list.
  EXPECT_EQ(Validation::appIdentifiersIncludingFolders(page),
            (std::vector<std::string>{"app.a", "app.b", "app.w1", "app.w2"}));
  EXPECT_EQ(Validation::folderChildAppIdentifiers(kWork), (std::vector<std::string>{"app.w1", "app.w2"}));
  // Here the app stands directly in "iconLists", without a page list around it. Children are read
  // from page lists only, so the result is empty and no error is raised.
  const Value flat(Dictionary{{"listType", Value("folder")}, {"iconLists", Value(Array{nativegeometry::app("x")})}});
  EXPECT_TRUE(Validation::folderChildAppIdentifiers(flat).empty());

  const std::vector<Value> folders{kWork, native::folderRecord("Games", {"app.g"}), kWork};
  // Both equal folders are returned, not just the first. A caller can tell from the number whether
  // a record is unknown (0), unique (1) or ambiguous (2 or more).
  EXPECT_EQ(Validation::baselineFoldersWithRecord(folders, canonical(kWork)).size(), 2u);
  EXPECT_TRUE(Validation::baselineFoldersWithRecord(folders, canonical(nativegeometry::app("x"))).empty());
}

}  // namespace
}  // namespace tessaloom::projections
