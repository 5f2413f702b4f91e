// A phone's captured Home Screen for the encoders' tests and benchmarks: the raw state as
// the phone reported it, and the read layout imported from it, as a Read leaves them.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "TessaloomLayout/model/DeviceLayoutState.h"
#include "TessaloomLayout/model/Layout.h"
#include "TessaloomLayout/projections/RicherNativeGeometryWitness.h"
#include "platform/plist/PlistValue.h"
#include "test-support/CapturedLayoutFixtures.h"

namespace tessaloom::testing {

struct CapturedHomeScreen {
  model::DeviceLayoutState state;
  model::Layout read;
};

// Imports `iconState` with `metrics` the way a Read does, for the phone of
// CapturedDeviceFacts: capture metadata naming the device, icon state and metrics as
// binary property lists. `qualifiedWidgetAnchors` imports widgets onto their qualified
// anchors, as a Read of a 4 x 6 Home Screen may.
CapturedHomeScreen captureHomeScreen(const plist::Value& iconState, const plist::Value& metrics,
                                     bool qualifiedWidgetAnchors = false);
// The same on a 4 x 6 grid with a Dock of 4.
CapturedHomeScreen captureHomeScreen(const plist::Value& iconState);

// A small Home Screen:
//   Dock:   app.dock.a, app.dock.b, app.dock.c, an empty slot
//   page 0: app.a1, app.a2, folder "Work" [app.w1, app.w2, app.w3], a small widget,
//           app.a3, an empty slot
//   page 1: app.b1, app.b2, folder "Games" [app.g1, app.g2], app.b3
//   page 2: app.c1, app.c2
plist::Value smallIconState();

// A Home Screen of `pages` pages with `apps` apps spread over them and `folders`
// folders of 3 apps each, a full Dock of 4 and one small widget on the first page.
plist::Value generatedIconState(int pages, int apps, int folders);

// `home` as a Read with the installed-app inventory leaves it: `count` installed apps
// that the Home Screen lacks ("com.example.installed0", ...) recorded in the inventory
// and placed in the App Bank, in inventory order.
CapturedHomeScreen withInstalledApps(const CapturedHomeScreen& home, int count);

// A widget record with its "displayIdentifier": "iconType" "custom" and "gridSize".
plist::Dictionary identifiedWidget(const std::string& gridSize, const std::string& displayIdentifier);

// A Home Screen for the richer encoder, on a 4 x 6 grid with a full Dock of 4; the
// importer's cells (column, row) are given after each item:
//   Dock:   app.dock.a, app.dock.b, app.dock.c, app.dock.d
//   page 0: app.a1 (0,0), app.a2 (1,0), small widget "widget.clock" (2,0), app.a3 (0,1),
//           an empty slot
//   page 1: app.b1 (0,0), app.b2 (1,0), medium widget "widget.news" (0,1)
//   page 2: app.c1 (0,0), folder "Games" [app.g1, app.g2] (1,0), app.c2 (2,0)
//   page 3: app.d1 (0,0)
plist::Value richerIconState();

// The layout with every placement's origin `supplied`, as a structural trial's Read and
// baseline hold them.
model::Layout withSuppliedOrigins(model::Layout layout);

// The witness a native capture of richerIconState() gives for `home`: every app and
// widget pinned where the importer put it, and the "Games" folder anchored at cell 1 of
// page 2 with its captured record.
projections::RicherNativeGeometryWitness richerWitness(const CapturedHomeScreen& home);

// One distinct trial page UUID for every page of the layouts given, in order of first
// appearance: "00000000-0000-4000-8000-000000000001", and so on.
std::map<std::string, std::string> trialPageBindings(const std::vector<const model::Layout*>& layouts);

}  // namespace tessaloom::testing
