// Drafts that remove exactly one folder from a Home page and set its apps on that page,
// encoded by the richer encoder, for the single folder removal profile's tests.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "TessaloomLayout/encoders/RicherLayoutDraftProposal.h"
#include "TessaloomLayout/model/Layout.h"
#include "platform/plist/PlistValue.h"
#include "test-support/EncoderFixtures.h"

namespace tessaloom::testing {

// On a 4 x 6 grid with a full Dock of 4; the importer's cells (column, row) after each item:
//   Dock:   app.dock.a, app.dock.b, app.dock.c, app.dock.d
//   page 0: app.a1 (0,0), app.a2 (1,0), small widget "widget.clock" (2,0), app.a3 (0,1)
//   page 1: app.b1 (0,0), folder "Games" [app.g1, app.g2] (1,0), app.b2 (2,0),
//           folder "Tools" [app.t1, app.t2, app.t3] (3,0)
//   page 2: app.c1 (0,0)
plist::Value folderRemovalIconState();
// The same with page 1's entries replaced by `page1`.
plist::Value folderRemovalIconState(const plist::Array& page1);

struct EncodedFolderRemoval {
  CapturedHomeScreen home;
  model::Layout draft;
  encoders::RicherLayoutDraftProposal proposal;
};

// Captures `iconState`, removes the first folder of Home page `page` (counted from 0), sets
// its apps in folder order on that page at `childCells` (one-cell rectangles), and encodes
// the draft with the richer encoder (no narrow mode), every app of the draft's Home pages
// pinned.
EncodedFolderRemoval encodeFolderRemoval(const plist::Value& iconState, size_t page,
                                         const std::vector<model::CellRect>& childCells);
// "Games" of folderRemovalIconState() removed: app.g1 onto its cell (1,0), app.g2 onto (0,1).
EncodedFolderRemoval encodeGamesRemoval();

}  // namespace tessaloom::testing
