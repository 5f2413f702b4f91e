// Raw Home Screens for the structural projection's tests, built entry by entry, and one
// call of the general structural check with every argument spelled out.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "TessaloomLayout/projections/ModernStructuralApplyProjection.h"
#include "TessaloomLayout/reading/DedicatedLayoutBridgeError.h"
#include "platform/plist/PlistValue.h"
#include "test-support/ThrownError.h"

namespace tessaloom::testing::structural {

// {"displayIdentifier": id, "bundleIdentifier": id, "displayName": "App"}
plist::Value app(const std::string& id);
// {"iconType": "custom", "gridSize": "small", "displayIdentifier": id}
plist::Value widget(const std::string& id);
// {"listType": "folder", "displayName": name, "iconLists": pages}, then `extra` keys.
plist::Value folder(const std::string& name, const std::vector<plist::Array>& pages,
                    const std::vector<std::pair<std::string, plist::Value>>& extra = {});

// An icon state and the ID of each of its Home pages.
struct RawHomeScreen {
  plist::Array dock;
  std::vector<std::pair<std::string, plist::Array>> pages;

  plist::Value iconState() const;
  std::vector<std::string> pageIDs() const;
  std::vector<uint8_t> bytes() const;         // binary property list
  plist::Array& page(const std::string& id);  // throws std::out_of_range for an unknown ID
};

// Dock:   app.dock.a, app.dock.b, app.dock.c
// page-1: app.a1, app.a2, folder "Work" [app.w1, app.w2, app.w3] with "uniqueIdentifier"
//         "folder-work", widget.clock, app.a3
// page-2: app.b1, folder "Games" [app.g1, app.g2] (a bare record), app.b2, an empty slot
// page-3: app.c1
RawHomeScreen structuralHomeScreen();

// One run of projectExpectedState, the expected state starting as the baseline.
struct StructuralCall {
  RawHomeScreen baseline = structuralHomeScreen();
  RawHomeScreen expected = structuralHomeScreen();
  reading::ReturnedOrderDraftOperationSet operations;
  bool authoredTarget = false;
  projections::ModernStructuralApplyProjection::FolderRecordTargets folderRecordTargets;
  projections::ModernStructuralApplyProjection::PreservedFolderRecords preservedFolderRecords;
  bool toleratesFolderPadding = false;
  bool matchesFoldersByMembers = false;

  void run() const;
};

// The case the call refused with; none when it accepted. Any other error fails the test.
inline std::optional<reading::DedicatedLayoutBridgeErrorCase> structuralRefusal(const StructuralCall& call) {
  return thrownErrorCase<reading::DedicatedLayoutBridgeError>([&] { call.run(); });
}

}  // namespace tessaloom::testing::structural
