// A phone's captured Home Screen for the encoders' tests and benchmarks: the raw state as
// the phone reported it, and the read layout imported from it, as a Read leaves them.
#pragma once

#include <string>
#include <vector>

#include "TessaloomLayout/model/DeviceLayoutState.h"
#include "TessaloomLayout/model/Layout.h"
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

}  // namespace tessaloom::testing
