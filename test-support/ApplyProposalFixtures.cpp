/*
 * Turns a captured home screen into named drafts and runs each through the richer encoder.
 * applyProposals() copies the read layout, edits the copy and passes it to encoded(), which keeps
 * capture, draft and proposal together; applyProposal() picks one by name.
 */
#include "test-support/ApplyProposalFixtures.h"

#include <stdexcept>
#include <utility>

#include "TessaloomLayout/encoders/RicherLayoutDraftEncoder.h"
#include "test-support/LayoutBuilder.h"
#include "test-support/RicherAcceptanceFixtures.h"

namespace tessaloom::testing {

namespace {

namespace Encoder = encoders::RicherLayoutDraftEncoder;
using model::Item;
using model::Layout;
using model::Placement;

ApplyProposal encoded(std::string name, const CapturedHomeScreen& home, Layout draft,
                      const Encoder::Options& options = {}) {
  // The encoder, the page bindings and the app IDs all read `draft`, so it is moved into the
  // result only after this call.
  encoders::RicherLayoutDraftProposal proposal =
      Encoder::encode(home.state, home.read, draft, home.read, {}, std::nullopt, home.state,
                      trialPageBindings({&home.read, &draft}), homeAppIDs(draft), options);
  return {std::move(name), home, std::move(draft), std::move(proposal)};
}

}  // namespace

CapturedHomeScreen applyCapture() { return captureHomeScreen(richerIconState()); }

std::vector<ApplyProposal> applyProposals() {
  const CapturedHomeScreen home = applyCapture();
  const Layout& read = home.read;
  std::vector<ApplyProposal> proposals;

  proposals.push_back(encoded("app move", home, movedTo(read, Item::app("app.a3"), 3, {1, 0, 1, 1})));

  Layout swapped = read;
  Placement& b1 = placementIn(swapped, Item::app("app.b1"));
  Placement& b2 = placementIn(swapped, Item::app("app.b2"));
  std::swap(b1.cells, b2.cells);
  b1.origin = b2.origin = model::PlacementOrigin::manualDraft;
  proposals.push_back(encoded("app swap", home, std::move(swapped)));

  // The narrow modes take their drafts only with installed apps in the Bank.
  const CapturedHomeScreen withBank = withInstalledApps(home, 2);
  // This draft starts from the read that has the Bank apps, and encoded() gets `withBank` too, so
  // the proposal's home and draft belong together.
  Layout renamed = withBank.read;
  for (model::Folder& f : renamed.folders.edit()) {
    if (f.displayName == "Games") f.displayName = "Play";
  }
  Encoder::Options folderName;
  folderName.folderNameMode = true;
  proposals.push_back(encoded("folder name", withBank, std::move(renamed), folderName));
  return proposals;
}

ApplyProposal applyProposal(std::string_view name) {
  // All the proposals are encoded again on each call, so a test that needs several does better to
  // call applyProposals() once.
  for (ApplyProposal& p : applyProposals()) {
    if (p.name == name) return std::move(p);
  }
  throw std::out_of_range("no Apply proposal named " + std::string(name));
}

}  // namespace tessaloom::testing
