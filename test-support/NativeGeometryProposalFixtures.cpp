/*
 * Turns a scene, whose entries are listed with their cells for a baseline and a draft, into a
 * device state and a proposal. The state comes from the baseline, while the expected order, the
 * payload and the fixed locations come from the draft, so editing one side of the scene makes the
 * two differ. commonProposal() fills what both kinds of case share; authoredTargetCase() then adds
 * folder bindings and witnessCase() a witness. Scene edits have to come before a case is made,
 * since the case keeps its own serialized data.
 */
#include "test-support/NativeGeometryProposalFixtures.h"

#include <stdexcept>

#include "platform/plist/PlistCodec.h"
#include "test-support/NativeGeometryFixtures.h"

namespace tessaloom::testing::native {

using encoders::RicherLayoutDraftProposal;
using plist::Array;
using plist::Dictionary;
using plist::Value;

namespace {

const char* const kCaptureID = "capture-native-0001";

bool isEmpty(const NativeEntry& entry) { return entry.record.isBoolean(); }
// The local id, not the record, marks a folder, so a folder entry needs a non-empty one; appAt(),
// widgetAt() and emptySlot() leave it empty.
bool isFolder(const NativeEntry& entry) { return !entry.localFolderID.empty(); }
bool isWidget(const NativeEntry& entry) {
  const Dictionary* record = entry.record.asDictionary();
  const Value* iconType = record ? record->find("iconType") : nullptr;
  return iconType && iconType->asString() && *iconType->asString() == "custom";
}
// Dereferences without checks: the record must be a dictionary with a text displayIdentifier, so
// callers rule out empty slots and folders first.
const std::string& displayIdentifier(const NativeEntry& entry) {
  return *entry.record.asDictionary()->find("displayIdentifier")->asString();
}

// Spans in cells: small is 2 x 2, medium 4 x 2 and large 4 x 4. Any other size text comes out as 4
// x 2.
int64_t widgetWidth(const NativeEntry& entry) {
  return *entry.record.asDictionary()->find("gridSize")->asString() == "small" ? 2 : 4;
}
int64_t widgetHeight(const NativeEntry& entry) {
  return *entry.record.asDictionary()->find("gridSize")->asString() == "large" ? 4 : 2;
}

Array rawList(const std::vector<NativeEntry>& entries) {
  Array list;
  for (const NativeEntry& entry : entries) list.push_back(entry.record);
  return list;
}

std::vector<uint8_t> iconState(const std::vector<NativeEntry>& dock, const std::vector<NativePage>& pages) {
  // The Dock is element 0 of the root and the pages follow in order; empty slots stay in their
  // lists as false.
  Array root{Value(rawList(dock))};
  for (const NativePage& page : pages) root.emplace_back(rawList(page.entries));
  return plist::writeBinary(Value(std::move(root)));
}

// The modern form of a raw entry as the phone's setter takes it: app records whose
// bundle identifier is their display identifier become that text, folders get their
// UUID and modern children, everything else stays.
Value modern(const Value& record, const std::string& uniqueIdentifier) {
  const Dictionary* dictionary = record.asDictionary();
  if (!dictionary) return record;
  // Folders are handled before the last line is reached because their records have no
  // displayIdentifier to return.
  if (dictionary->find("listType") != nullptr) {
    Dictionary folder = *dictionary;
    Array pages;
    for (const Value& page : *dictionary->find("iconLists")->asArray()) {
      Array children;
      for (const Value& child : *page.asArray()) children.push_back(modern(child, ""));
      pages.emplace_back(std::move(children));
    }
    folder.set("iconLists", Value(std::move(pages)));
    folder.set("uniqueIdentifier", Value(uniqueIdentifier));
    return Value(std::move(folder));
  }
  // A widget also has a displayIdentifier, so it has to leave here or it would be reduced to text
  // like an app.
  if (dictionary->contains("iconType")) return record;
  return *dictionary->find("displayIdentifier");
}

Array modernList(const std::vector<NativeEntry>& entries) {
  Array list;
  for (const NativeEntry& entry : entries) list.push_back(modern(entry.record, entry.uniqueIdentifier));
  return list;
}

std::string pageUUID(size_t index) {
  // Counts from 1 and pads to the twelve digits of a UUID's last group: index 0 gives 000000000001
  // and index 11 gives 000000000012.
  std::string digits = std::to_string(index + 1);
  return "5F0C3A1E-7B2D-4C8E-9A6F-" + std::string(12 - digits.size(), '0') + digits;
}

// Every page id of the scene, baseline pages first, to its trial UUID.
std::map<std::string, std::string> pageBindings(const NativeScene& scene) {
  std::map<std::string, std::string> bindings;
  for (const auto* pages : {&scene.baselinePages, &scene.draftPages}) {
    for (const NativePage& page : *pages) {
      // A page in both lists keeps the UUID it got first. With baseline page-1 and page-2 and
      // draft page-2 and page-3, the endings are 1, 2 and 3, because only a new page advances the
      // count.
      if (!bindings.contains(page.pageID)) {
        const size_t index = bindings.size();
        bindings.emplace(page.pageID, pageUUID(index));
      }
    }
  }
  return bindings;
}

// The pin key of an entry: a folder's "folder:" + UUID in the payload, its local id in
// the witness.
Dictionary pagePins(const NativePage& page) {
  Dictionary pins;
  for (const NativeEntry& entry : page.entries) {
    // Empty slots carry cell -1 and no identifier, so there is nothing to pin.
    if (isEmpty(entry)) continue;
    const std::string key = isFolder(entry) ? "folder:" + entry.uniqueIdentifier : displayIdentifier(entry);
    pins.set(key, Value::integer(entry.cell));
  }
  return pins;
}

RicherLayoutDraftProposal commonProposal(const NativeScene& scene) {
  RicherLayoutDraftProposal proposal;
  proposal.sourceCaptureID = kCaptureID;
  proposal.trialPageUUIDBindings = pageBindings(scene);
  for (const NativePage& page : scene.baselinePages) proposal.baselinePageIDs.push_back(page.pageID);
  for (const NativePage& page : scene.draftPages) proposal.draftPageIDs.push_back(page.pageID);
  proposal.expectedReturnedOrder = iconState(scene.draftDock, scene.draftPages);

  Array iconLists;
  Array uuids;
  Dictionary listMetadata;
  for (const NativePage& page : scene.draftPages) {
    const std::string uuid = proposal.trialPageUUIDBindings.at(page.pageID);
    iconLists.emplace_back(modernList(page.entries));
    uuids.emplace_back(uuid);
    Dictionary pins = pagePins(page);
    // A page without pins gets no metadata, yet its entries and UUID are already appended above,
    // so iconLists and listUniqueIdentifiers stay equal in length and order.
    if (pins.empty()) continue;
    listMetadata.set(uuid, Value(Dictionary{{"fixedLocations", Value(std::move(pins))},
                                            {"fixedLocationsGridRows", Value::integer(scene.rows)},
                                            {"fixedLocationsGridColumns", Value::integer(scene.columns)}}));
  }
  setPayload(proposal, Dictionary{{"buttonBar", Value(modernList(scene.draftDock))},
                                  {"iconLists", Value(std::move(iconLists))},
                                  {"listUniqueIdentifiers", Value(std::move(uuids))},
                                  {"listMetadata", Value(std::move(listMetadata))}});

  for (const NativePage& page : scene.draftPages) {
    for (const NativeEntry& entry : page.entries) {
      if (isEmpty(entry)) continue;
      // Cells count row by row from the top left: with 4 columns, cell 6 is row 1, column 2.
      const int64_t row = entry.cell / scene.columns;
      const int64_t column = entry.cell % scene.columns;
      if (isFolder(entry)) {
        proposal.fixedFolderLocations.push_back({entry.localFolderID, entry.uniqueIdentifier, page.pageID, row, column,
                                                 entry.cell, plist::writeBinary(entry.record)});
      } else if (isWidget(entry)) {
        // CellRect takes the column first, unlike the row-first locations around it: widget.clock
        // at cell 2 gives {2, 0, 2, 2}.
        const model::CellRect cells{column, row, widgetWidth(entry), widgetHeight(entry)};
        proposal.fixedWidgetLocations.push_back(
            {widgetID(displayIdentifier(entry)), displayIdentifier(entry), page.pageID, cells, entry.cell});
      } else {
        // Only apps standing directly on a page are pinned; those in the Dock or inside a folder
        // are not recorded.
        proposal.fixedAppIDs.insert(displayIdentifier(entry));
        proposal.fixedLocations.push_back({displayIdentifier(entry), page.pageID, row, column, entry.cell});
      }
    }
  }
  for (size_t position = 0; position < scene.draftDock.size(); ++position) {
    const NativeEntry& entry = scene.draftDock[position];
    // In the Dock only folders are recorded, under the page id "dock" and row 0. The list position
    // serves as both column and cell.
    if (!isFolder(entry)) continue;
    const auto index = static_cast<int64_t>(position);
    proposal.fixedFolderLocations.push_back(
        {entry.localFolderID, entry.uniqueIdentifier, "dock", 0, index, index, plist::writeBinary(entry.record)});
  }
  return proposal;
}

model::DeviceLayoutState approvedState(const NativeScene& scene) {
  model::DeviceLayoutState state;
  state.identity = {"00008110-001A2B3C4D5E801E", "iPhone14,5", "17.5", "21F79"};
  state.iconState = iconState(scene.baselineDock, scene.baselinePages);
  // The metrics are independent of scene.columns and scene.rows, which feed the pins and
  // locations; to change the grid consistently, edit both.
  state.metrics = plist::writeBinary(Value(scene.metrics));
  state.observedAt = 730000100;
  return state;
}

std::vector<encoders::RicherLayoutDraftSourceFolderRecordBinding> baselineFolderBindings(const NativeScene& scene) {
  std::vector<encoders::RicherLayoutDraftSourceFolderRecordBinding> bindings;
  for (const auto& entry : scene.baselineDock) {
    if (isFolder(entry)) bindings.push_back({entry.localFolderID, plist::writeBinary(entry.record)});
  }
  for (const NativePage& page : scene.baselinePages) {
    for (const NativeEntry& entry : page.entries) {
      if (isFolder(entry)) bindings.push_back({entry.localFolderID, plist::writeBinary(entry.record)});
    }
  }
  return bindings;
}

}  // namespace

Value folderRecord(const std::string& name, const std::vector<std::string>& children) {
  Array page;
  for (const std::string& child : children) page.push_back(nativegeometry::app(child));
  return nativegeometry::folder(name, {page});
}

NativeEntry appAt(const std::string& id, int64_t cell) { return {nativegeometry::app(id), cell, "", ""}; }

NativeEntry widgetAt(const std::string& displayIdentifier, const std::string& gridSize, int64_t cell) {
  return {nativegeometry::widget(displayIdentifier, gridSize), cell, "", ""};
}

NativeEntry folderAt(const Value& record, int64_t cell, const std::string& localFolderID,
                     const std::string& uniqueIdentifier) {
  return {record, cell, localFolderID, uniqueIdentifier};
}

NativeEntry emptySlot() { return {Value(false), -1, "", ""}; }

std::string widgetID(const std::string& displayIdentifier) {
  return "springboard2:capture:widget:" + displayIdentifier;
}

NativeScene typicalScene() {
  NativeScene scene;
  scene.baselineDock = {appAt("app.dock.a", -1), appAt("app.dock.b", -1)};
  scene.baselinePages = {
      {"page-1",
       {appAt("app.a1", 0), appAt("app.a2", 1), widgetAt("widget.clock", "small", 2),
        folderAt(folderRecord("Work", {"app.w1", "app.w2"}), 4, "folder.work", "6B1D0F0A-2C3E-4F50-8A6B-7C8D9E0F1A2B"),
        appAt("app.a3", 5), emptySlot()}},
      {"page-2", {appAt("app.b1", 0), appAt("app.b2", 1)}},
  };
  // The draft is copied after the baseline is complete; entries added to the baseline later don't
  // reach it, which is why folderFreeScene() copies the pages again.
  scene.draftDock = scene.baselineDock;
  scene.draftPages = scene.baselinePages;
  scene.metrics = Dictionary{
      {"homeScreenIconColumns", Value::integer(4)},      {"homeScreenIconRows", Value::integer(6)},
      {"homeScreenIconDockMaxCount", Value::integer(4)}, {"homeScreenIconFolderColumns", Value::integer(3)},
      {"homeScreenIconFolderRows", Value::integer(3)},   {"homeScreenIconFolderMaxPages", Value::integer(3)}};
  return scene;
}

NativeScene folderFreeScene() {
  NativeScene scene = typicalScene();
  std::vector<NativeEntry>& first = scene.baselinePages[0].entries;
  // Index 3 is "Work" in the list typicalScene() builds; a change to the order of page-1 has to be
  // carried over here.
  first.erase(first.begin() + 3);
  scene.baselinePages[1].entries.push_back(appAt("app.w1", 2));
  scene.baselinePages[1].entries.push_back(appAt("app.w2", 3));
  scene.draftPages = scene.baselinePages;
  return scene;
}

// Searches the pages only, not the Dock or the apps inside folders, and returns the first match.
// The reference points into the scene and must not be kept once that page's entry list grows or
// shrinks.
NativeEntry& draftEntry(NativeScene& scene, const std::string& id) {
  for (NativePage& page : scene.draftPages) {
    for (NativeEntry& entry : page.entries) {
      if (isEmpty(entry)) continue;
      if ((isFolder(entry) && entry.localFolderID == id) || (!isFolder(entry) && displayIdentifier(entry) == id)) {
        return entry;
      }
    }
  }
  throw std::out_of_range("no draft entry " + id);
}

NativeGeometryCase authoredTargetCase(const NativeScene& scene) {
  NativeGeometryCase made{approvedState(scene), commonProposal(scene)};
  // The two binding lists are built separately from the same baseline, so they are equal until a
  // test changes one. Folders in the Dock are included.
  made.proposal.authoredTargetSourceFolderBindings = baselineFolderBindings(scene);
  made.proposal.authoredTargetCapturedSourceFolderBindings = baselineFolderBindings(scene);
  made.proposal.authoredTargetProposalProfile = encoders::RicherAuthoredTargetProposalProfile::ordinaryApply;
  made.proposal.librarySourceIconState = made.original.iconState.vector();
  return made;
}

NativeGeometryCase witnessCase(const NativeScene& scene) {
  NativeGeometryCase made{approvedState(scene), commonProposal(scene)};
  projections::RicherNativeGeometryWitness witness;
  witness.sourceCaptureID = kCaptureID;
  witness.baselineIconState = made.original.iconState.vector();
  witness.baselinePageIDs = made.proposal.baselinePageIDs;
  // The witness describes the baseline while the proposal's fixed locations describe the draft, so
  // an app moved in the draft has two different cells in the case. Dock folders get no anchor.
  for (const NativePage& page : scene.baselinePages) {
    // Added for a page even when nothing on it is pinned, so that index i here matches index i of
    // baselinePageIDs.
    std::map<std::string, int64_t>& pins = witness.fixedLocations.emplace_back();
    for (const NativeEntry& entry : page.entries) {
      if (isEmpty(entry)) continue;
      if (!isFolder(entry)) {
        pins.emplace(displayIdentifier(entry), entry.cell);
        continue;
      }
      std::set<std::string> children;
      // Reads only the folder's first page, which has to exist, as it does in a record from
      // folderRecord().
      for (const Value& child : *(*entry.record.asDictionary()->find("iconLists")->asArray())[0].asArray()) {
        children.insert(*child.asDictionary()->find("displayIdentifier")->asString());
      }
      witness.folderAnchors.push_back(
          {entry.localFolderID, page.pageID, entry.cell, plist::writeBinary(entry.record), children});
    }
  }
  made.proposal.nativeGeometryWitness = std::move(witness);
  return made;
}

Dictionary payloadOf(const RicherLayoutDraftProposal& proposal) {
  // Decodes a fresh dictionary; changes to it reach the proposal only through setPayload(), which
  // serializes it again.
  return *plist::read(proposal.modernWirePayload).asDictionary();
}

void setPayload(RicherLayoutDraftProposal& proposal, const Dictionary& payload) {
  proposal.modernWirePayload = plist::writeBinary(Value(payload));
}

}  // namespace tessaloom::testing::native
