// A 4 x 6 capture and proposals the real richer encoder makes from it, for the Apply
// transport's profile checks and request.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "TessaloomLayout/encoders/RicherLayoutDraftProposal.h"
#include "TessaloomLayout/model/Layout.h"
#include "test-support/EncoderFixtures.h"

namespace tessaloom::testing {

// One encoded draft: the phone it was made for, the draft and the proposal.
struct ApplyProposal {
  std::string name;
  CapturedHomeScreen home;
  model::Layout draft;
  encoders::RicherLayoutDraftProposal proposal;
};

// richerIconState() captured on a 4 x 6 grid with a Dock of 4 (see EncoderFixtures.h).
CapturedHomeScreen applyCapture();

// Drafts of applyCapture(), each encoded with every Home app of the draft pinned:
//   "app move"      app.a3 moved from page 0 to the empty cell (1,0) of page 3
//   "app swap"      app.b1 and app.b2 change places on page 1
//   "folder name"   "Games" renamed "Play" (folder-name mode), on the capture with two
//                   installed apps waiting in the App Bank, as the narrow modes need
std::vector<ApplyProposal> applyProposals();
// The proposal of that name; throws std::out_of_range for another.
ApplyProposal applyProposal(std::string_view name);

}  // namespace tessaloom::testing
