// Captured Home Screens and drafts for checking proposals that the richer encoder makes
// against the native geometry checks: the witness a native capture gives of a Read, the
// apps a trial pins, and drafts that move one item by hand.
#pragma once

#include <set>
#include <string>

#include "TessaloomLayout/model/Layout.h"
#include "TessaloomLayout/projections/RicherNativeGeometryWitness.h"
#include "platform/plist/PlistValue.h"
#include "test-support/EncoderFixtures.h"

namespace tessaloom::testing {

// The witness a native capture of `home` gives: every app and widget of every Home page
// pinned at the cell the Read shows it in (a widget under its captured
// "displayIdentifier"), and every folder on a Home page anchored at its cell with its
// captured record. Folders' children are not observed.
projections::RicherNativeGeometryWitness nativeWitness(const CapturedHomeScreen& home);

// The ids of every app placed on a Home page of the layout (Dock, Bank and folders left
// out): the apps a trial or an authored target pins.
std::set<std::string> homeAppIDs(const model::Layout& layout);

// The layout with `item` taken from wherever it stands on the Home pages or in the Dock
// and placed at `cells` on page `page`: an app by hand, a widget keeping the origin of its
// captured placement.
model::Layout movedTo(model::Layout layout, const model::Item& item, size_t page, model::CellRect cells);

// A 4 x 6 Home Screen without folders, with a Dock of 3:
//   Dock:   app.dock.a, app.dock.b, app.dock.c
//   page 0: app.a1 (0,0), app.a2 (1,0), small widget "widget.clock" (2,0), app.a3 (0,1)
//   page 1: app.b1 (0,0), medium widget "widget.news" (0,1), app.b2 (1,0)
//   page 2: app.c1 (0,0), app.c2 (1,0)
plist::Value folderFreeIconState();

// A 4 x 6 Home Screen for the authored target, its widget on a supported anchor and an
// identity already in the "Work" folder's record:
//   Dock:   app.dock.a, app.dock.b, app.dock.c
//   page 0: small widget "widget.clock" (0,0), app.a1 (2,0), app.a2 (3,0),
//           folder "Work" [app.w1, app.w2] (2,1), app.a3 (3,1)
//   page 1: app.b1 (0,0), app.b2 (1,0), folder "Games" [app.g1, app.g2] (2,0), app.b3 (3,0)
// captured with an installed-app inventory that records app.b3 and two installed apps
// the Home Screen lacks, which wait in the App Bank.
CapturedHomeScreen authoredAcceptanceHome();
// The UUID already in the "Work" record.
extern const char* const kAcceptanceWorkUUID;

}  // namespace tessaloom::testing
