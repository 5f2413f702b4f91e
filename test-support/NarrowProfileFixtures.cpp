/*
 * Edits copies of two captured Home Screens into drafts and encodes each one, keeping the home,
 * the draft and the proposal together in one record. The first six drafts go through encoded(),
 * which gets one mode option per call; the last two go through encodeFolderRemoval(). The drafts
 * made here start as a copy of the captured read and then take one kind of edit each.
 */
#include "test-support/NarrowProfileFixtures.h"

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "TessaloomLayout/encoders/RicherLayoutDraftEncoder.h"
#include "test-support/FolderIntakeFixtures.h"
#include "test-support/FolderRemovalFixtures.h"
#include "test-support/LayoutBuilder.h"
#include "test-support/RicherAcceptanceFixtures.h"

namespace tessaloom::testing {

namespace {

namespace Encoder = encoders::RicherLayoutDraftEncoder;
using model::Item;
using model::Layout;
using model::Placement;

NarrowProposal encoded(std::string name, const CapturedHomeScreen& home, Layout draft, const Encoder::IDSet& fixedApps,
                       const Encoder::Options& options) {
  // The proposal is finished before the return statement because the draft is moved there, while
  // the encoder and the page bindings still have to read it. The bindings are made from the
  // captured read as well as the draft, so that pages of either are covered.
  encoders::RicherLayoutDraftProposal proposal =
      Encoder::encode(home.state, home.read, draft, home.read, {}, std::nullopt, home.state,
                      trialPageBindings({&home.read, &draft}), fixedApps, options);
  return {std::move(name), home, std::move(draft), std::move(proposal)};
}

// The read of folderRemovalHome() with "Work" removed from page 0: app.w1 onto the
// folder's cell (1,0), app.w2 onto (0,1).
Layout withoutWork(const Layout& read) {
  Layout draft = read;
  std::string work;
  std::vector<model::Folder> kept;
  for (const model::Folder& folder : read.folders) {
    if (folder.displayName == "Work") {
      work = folder.id;
    } else {
      kept.push_back(folder);
    }
  }
  draft.folders = model::SharedList<model::Folder>(std::move(kept));
  auto& placements = draft.pages.edit()[0].placements.edit();
  // The folder's placement is found by the id collected in the loop above. Erasing it frees cell
  // (1,0), which app.w1 takes on the next line.
  std::erase_if(placements, [&](const Placement& p) { return p.item == Item::folder(work); });
  placements.push_back({Item::app("app.w1"), {1, 0, 1, 1}, model::PlacementOrigin::manualDraft});
  placements.push_back({Item::app("app.w2"), {0, 1, 1, 1}, model::PlacementOrigin::manualDraft});
  return draft;
}

}  // namespace

std::vector<NarrowProposal> narrowProfileProposals() {
  const FolderIntakeScene scene = folderIntakeScene(8);
  // The modes besides the intake take their drafts only with installed apps in the Bank.
  const CapturedHomeScreen home = withInstalledApps(scene.home, 2);
  const Layout& read = home.read;

  Layout renamed = read;
  for (model::Folder& f : renamed.folders.edit()) {
    if (f.displayName == "Games") f.displayName = "Play";
  }
  Layout reordered = read;
  // Whole pages change places, so each page's placements travel with it and no item moves within
  // its page.
  std::swap(reordered.pages.edit()[0], reordered.pages.edit()[1]);
  Layout dockSwapped = read;
  std::swap(dockSwapped.dock.edit()[0], dockSwapped.dock.edit()[1]);
  Layout exchanged = read;
  exchanged.dock.edit()[1] = Item::app("app.a1");
  // The placement is still looked up by app.a1, the item it holds until this assignment;
  // afterwards app.dock.b stands on cell (0,0).
  placementIn(exchanged, Item::app("app.a1")) = {
      Item::app("app.dock.b"), {0, 0, 1, 1}, model::PlacementOrigin::manualDraft};
  Layout transferred = read;
  // Taken out of the Dock before it is placed on the page, so that the draft ends up holding the
  // app once.
  std::erase(transferred.dock.edit(), Item::app("app.dock.d"));
  transferred.pages.edit()[2].placements.edit().push_back(
      {Item::app("app.dock.d"), {2, 0, 1, 1}, model::PlacementOrigin::manualDraft});

  std::vector<NarrowProposal> proposals;
  proposals.push_back(
      encoded("folder intake", scene.home, scene.intoFolder, homeAppIDs(scene.intoFolder), {.folderIntakeMode = true}));
  proposals.push_back(encoded("folder name", home, renamed, {}, {.folderNameMode = true}));
  proposals.push_back(encoded("page topology", home, reordered, {}, {.pageTopologyMode = true}));
  proposals.push_back(encoded("dock order", home, dockSwapped, {}, {.dockOrderMode = true}));
  // Only app.dock.b is pinned: it is the one that lands on a page, while app.a1 ends up in the
  // Dock.
  proposals.push_back(encoded("dock exchange", home, exchanged, {"app.dock.b"}, {.dockExchangeMode = true}));
  proposals.push_back(encoded("dock transfer", home, transferred, {"app.dock.d"}, {.dockTransferMode = true}));

  const CapturedHomeScreen removalHome = folderRemovalHome();
  Layout single = withoutWork(removalHome.read);
  // Encoded in a statement of its own: braced initializers run left to right, so inside the braces
  // below the draft would already be moved from when the encoder read it.
  encoders::RicherLayoutDraftProposal singleProposal = encodeFolderRemoval(removalHome, single);
  proposals.push_back({"single folder removal", removalHome, std::move(single), std::move(singleProposal)});
  Layout general = folderRemovalDraft(removalHome.read);
  encoders::RicherLayoutDraftProposal generalProposal = encodeFolderRemoval(removalHome, general);
  proposals.push_back({"general folder removal", removalHome, std::move(general), std::move(generalProposal)});
  return proposals;
}

}  // namespace tessaloom::testing
