// A Home Screen on which one app moves between the end of a page and a folder on that
// page, in both directions, for the folder intake profile's tests.
#pragma once

#include <set>
#include <string>

#include "TessaloomLayout/model/Layout.h"
#include "platform/plist/PlistValue.h"
#include "test-support/EncoderFixtures.h"
#include "test-support/RicherAcceptanceFixtures.h"

namespace tessaloom::testing {

// An app record the intake accepts: "displayIdentifier", "bundleIdentifier" (the same
// text), "displayName" and "bundleVersion" "1.0".
plist::Dictionary intakeApp(const std::string& identifier);

// A 4 x 6 Home Screen with a full Dock of 4:
//   Dock:   app.dock.a, app.dock.b, app.dock.c, app.dock.d
//   page 0: app.a1 (0,0), app.a2 (1,0), small widget "widget.clock" (2,0)
//   page 1: app.b1, folder "Tools" [app.t1 … app.t<children>], app.b2, then app.x unless
//           `appInFolder`, in which case app.x is the folder's last child
//   page 2: app.c1, folder "Games" [app.g1, app.g2], then unrecognisedItem() when asked
plist::Value folderIntakeIconState(int children, bool appInFolder, bool withUnrecognisedItem = false);

// A record the importer keeps as an unrecognised item: "listType" "stack".
plist::Dictionary unrecognisedItem();

inline constexpr const char* kIntakeApp = "app.x";
inline constexpr const char* kIntakeFolderName = "Tools";

struct FolderIntakeScene {
  // app.x at the end of page 1, beside the folder; its read carries an installed-app
  // inventory of every app in version "1.0".
  CapturedHomeScreen home;
  // app.x the folder's last child: the phone after the move into the folder.
  CapturedHomeScreen filed;
  // home.read with app.x moved into the folder, as the editor leaves it.
  model::Layout intoFolder;
  // filed.read with app.x taken out of the folder onto the cell it has in home.read.
  model::Layout outOfFolder;
};

// The scene with the folder holding `children` apps besides app.x. A folder page holds
// at most 9 apps, so from 9 children on `filed` and `outOfFolder` are left empty.
FolderIntakeScene folderIntakeScene(int children, bool withUnrecognisedItem = false);

// The intake folder of the layout (named "Tools").
model::Folder& intakeFolder(model::Layout& layout);

}  // namespace tessaloom::testing
