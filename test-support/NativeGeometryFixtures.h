// Raw icon-state records and a witnessed Home Screen for the native geometry checks'
// tests: a captured 4 x 6 Home Screen with folders and widgets, and the witness that pins
// every leaf of it where the phone shows it.
#pragma once

#include <string>
#include <vector>

#include "TessaloomLayout/projections/RicherNativeGeometryWitness.h"
#include "platform/plist/PlistValue.h"
#include "test-support/EncoderFixtures.h"

namespace tessaloom::testing::nativegeometry {

// {"displayIdentifier": id, "bundleIdentifier": id, "displayName": "App"}
plist::Value app(const std::string& id);
// {"iconType": "custom", "gridSize": size, "displayIdentifier": id}
plist::Value widget(const std::string& id, const std::string& gridSize);
// {"listType": "folder", "displayName": name, "iconLists": pages}
plist::Value folder(const std::string& name, const std::vector<plist::Array>& pages);

struct WitnessedHomeScreen {
  plist::Value iconState;
  CapturedHomeScreen home;
  std::vector<std::string> pageIDs;
  projections::RicherNativeGeometryWitness witness;
};

// Captured as "capture-1" on a 4 x 6 grid:
//   Dock:   app.dock.a, app.dock.b
//   page-1: app.a1 (cell 0), app.a2 (1), folder "Work" [app.w1, app.w2] (2),
//           small widget.weather (4), app.a3 (6), an empty slot
//   page-2: app.b1 (0), folder "Games" [app.g1] (1), medium widget.news (8)
// The "Work" anchor (folder-work) carries its observed children; "Games" (folder-games)
// does not.
WitnessedHomeScreen witnessedHomeScreen();

}  // namespace tessaloom::testing::nativegeometry
