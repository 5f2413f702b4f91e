// Proposals of the richer encoder, one for each narrow Apply profile, for checking that
// each profile's test takes its own kind of draft and no other.
#pragma once

#include <string>
#include <vector>

#include "TessaloomLayout/encoders/RicherLayoutDraftProposal.h"
#include "TessaloomLayout/model/Layout.h"
#include "test-support/EncoderFixtures.h"

namespace tessaloom::testing {

// One encoded draft: the phone it was made for, the draft and the proposal.
struct NarrowProposal {
  std::string name;
  CapturedHomeScreen home;
  model::Layout draft;
  encoders::RicherLayoutDraftProposal proposal;
};

// On folderIntakeScene(8) (with two installed apps in the Bank, but for the intake), each
// draft encoded in the one narrow mode made for it, the moved apps pinned (every Home app
// for the intake):
//   "folder intake"  app.x moved from the end of page 1 into "Tools"
//   "folder name"    "Games" renamed "Play"
//   "page topology"  pages 0 and 1 swapped
//   "dock order"     app.dock.a and app.dock.b swapped
//   "dock exchange"  app.dock.b and app.a1 change places
//   "dock transfer"  app.dock.d moved from the Dock onto cell (2,0) of page 2, after "Games"
// and, on folderRemovalHome() in the ordinary mode (the encoder has no removal mode), every
// app directly on a Home page pinned:
//   "single folder removal"   "Work" removed, app.w1 onto its cell (1,0), app.w2 onto (0,1)
//   "general folder removal"  folderRemovalDraft()
std::vector<NarrowProposal> narrowProfileProposals();

}  // namespace tessaloom::testing
