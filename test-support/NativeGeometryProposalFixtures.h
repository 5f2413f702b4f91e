// Richer proposals built by hand for the native geometry checks: a baseline Home Screen
// and a draft, each described entry by entry with its cell, from which the approved
// state, the expected returned order, the modern payload with its page pins, the fixed
// locations, the folder bindings and the witness are all derived consistently. A test
// edits the scene (or the finished proposal) to make exactly the fault it shows.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "TessaloomLayout/encoders/RicherLayoutDraftProposal.h"
#include "TessaloomLayout/model/DeviceLayoutState.h"
#include "platform/plist/PlistValue.h"

namespace tessaloom::testing::native {

// Records are those of NativeGeometryFixtures.h (nativegeometry::app, widget, folder).
// A one-page folder record of the apps `children`, named `name`.
plist::Value folderRecord(const std::string& name, const std::vector<std::string>& children);

// One top-level entry of a Dock or page list.
struct NativeEntry {
  plist::Value record;  // false for an empty slot
  int64_t cell = -1;    // cell index on a page; ignored in the Dock and for empty slots
  // Folders only: their local id and the UUID the payload names them by.
  std::string localFolderID;
  std::string uniqueIdentifier;
};

NativeEntry appAt(const std::string& id, int64_t cell);
NativeEntry widgetAt(const std::string& displayIdentifier, const std::string& gridSize, int64_t cell);
NativeEntry folderAt(const plist::Value& record, int64_t cell, const std::string& localFolderID,
                     const std::string& uniqueIdentifier);
NativeEntry emptySlot();

struct NativePage {
  std::string pageID;
  std::vector<NativeEntry> entries;
};

struct NativeScene {
  std::vector<NativeEntry> baselineDock;
  std::vector<NativePage> baselinePages;
  std::vector<NativeEntry> draftDock;
  std::vector<NativePage> draftPages;
  plist::Dictionary metrics;
  // The grid of the cell indexes and of the payload's page metadata.
  int64_t columns = 4;
  int64_t rows = 6;
};

// The widget id the fixture gives a widget: its layout id, which differs from its
// display identifier.
std::string widgetID(const std::string& displayIdentifier);

// The typical 4 x 6 capture, with the draft equal to the baseline:
//   Dock:   app.dock.a, app.dock.b
//   page-1: app.a1 @0, app.a2 @1, small widget "widget.clock" @2 (cells 2, 3, 6, 7),
//           folder "Work" [app.w1, app.w2] @4 (folder.work), app.a3 @5, an empty slot
//   page-2: app.b1 @0, app.b2 @1
// Metrics: 4 columns, 6 rows, a Dock of 4, a 3 x 3 folder grid of at most 3 pages.
NativeScene typicalScene();
// The same without the folder: its two apps stand on page-2 at cells 2 and 3.
NativeScene folderFreeScene();

// The entry of `id` (an app or widget's display identifier, or a folder's local id) on
// the draft pages; throws std::out_of_range when there is none.
NativeEntry& draftEntry(NativeScene& scene, const std::string& id);

struct NativeGeometryCase {
  model::DeviceLayoutState original;
  encoders::RicherLayoutDraftProposal proposal;
};

// An authored-target proposal of the scene's draft: no witness, the baseline's folders
// as authored and as captured source bindings, profile ordinaryApply with the baseline
// icon state as library source, and no operations.
NativeGeometryCase authoredTargetCase(const NativeScene& scene);
// A proposal of the scene's draft with the witness of its baseline: no folder bindings,
// no profile, no operations.
NativeGeometryCase witnessCase(const NativeScene& scene);

// The payload of a proposal as a dictionary, and a proposal with it replaced.
plist::Dictionary payloadOf(const encoders::RicherLayoutDraftProposal& proposal);
void setPayload(encoders::RicherLayoutDraftProposal& proposal, const plist::Dictionary& payload);

}  // namespace tessaloom::testing::native
