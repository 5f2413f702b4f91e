// A Home Screen for the general folder removal profile, with the installed-app inventory
// its Read carries, and the draft that removes two of its folders.
#pragma once

#include <functional>
#include <set>
#include <string>

#include "TessaloomLayout/encoders/RicherLayoutDraftProposal.h"
#include "TessaloomLayout/model/Layout.h"
#include "platform/plist/PlistValue.h"
#include "test-support/EncoderFixtures.h"

namespace tessaloom::testing {

// An app record as sb::app gives it, with "bundleVersion" "1.0".
plist::Dictionary versionedApp(const std::string& id);

// On a 4 x 6 grid with a full Dock of 4; the importer's cells (column, row) after each item:
//   Dock:   app.dock.a, app.dock.b, app.dock.c, app.dock.d
//   page 0: app.a1 (0,0), folder "Work" [app.w1, app.w2] (1,0), app.a2 (2,0),
//           folder "Keep" [app.k1, app.k2] (3,0)
//   page 1: app.b1 (0,0), folder "Games" [app.g1, app.g2] (1,0)
//   page 2: app.c1 (0,0)
// Every app record carries "bundleVersion" "1.0". `editWork`, when given, changes the
// "Work" record before it is placed.
plist::Value folderRemovalIconState(const std::function<void(plist::Dictionary&)>& editWork = {});

// `iconState` captured as a Read whose installed-app inventory names every app of the
// Home Screen at "CFBundleVersion" "1.0" (no app left to add to the App Bank).
CapturedHomeScreen captureWithInventory(const plist::Value& iconState);

// The Read of folderRemovalIconState() with its inventory.
CapturedHomeScreen folderRemovalHome();

// The read with "Work" and "Games" removed: app.w1 joins "Keep" after its children,
// app.w2 takes Work's cell (1,0) of page 0, app.g1 and app.g2 take (1,0) and (2,0) of
// page 1, placed by hand.
model::Layout folderRemovalDraft(const model::Layout& read);

// The apps directly on the draft's Home pages.
std::set<std::string> directHomeAppIDs(const model::Layout& layout);

// The richer encoding of `draft` against the Read, every app directly on a Home page of the
// draft pinned, page UUIDs from trialPageBindings.
encoders::RicherLayoutDraftProposal encodeFolderRemoval(const CapturedHomeScreen& home, const model::Layout& draft);

}  // namespace tessaloom::testing
