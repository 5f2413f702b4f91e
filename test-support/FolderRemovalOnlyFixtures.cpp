/*
 * Turns an icon state into a captured Read, takes the first folder's placement off one Home page
 * of a copy, sets that folder's apps on cells the caller chooses, and encodes the result. The
 * capture, the draft and the proposal are returned together, so a test can compare them. The pins
 * are gathered last, from the draft's finished pages.
 */
#include "test-support/FolderRemovalOnlyFixtures.h"

#include <algorithm>
#include <set>
#include <stdexcept>

#include "TessaloomLayout/encoders/RicherLayoutDraftEncoder.h"
#include "test-support/SpringBoardFixtures.h"

namespace tessaloom::testing {

using plist::Array;
using plist::Value;
namespace sb = springboard;

plist::Value folderRemovalIconState(const plist::Array& page1) {
  const Array dock{Value(sb::app("app.dock.a")), Value(sb::app("app.dock.b")), Value(sb::app("app.dock.c")),
                   Value(sb::app("app.dock.d"))};
  const Array page0{Value(sb::app("app.a1")), Value(sb::app("app.a2")),
                    Value(identifiedWidget("small", "widget.clock")), Value(sb::app("app.a3"))};
  const Array page2{Value(sb::app("app.c1"))};
  return sb::iconState(dock, {page0, page1, page2});
}

plist::Value folderRemovalIconState() {
  return folderRemovalIconState(Array{
      Value(sb::app("app.b1")), Value(sb::folder({Array{Value(sb::app("app.g1")), Value(sb::app("app.g2"))}}, "Games")),
      Value(sb::app("app.b2")),
      Value(
          sb::folder({Array{Value(sb::app("app.t1")), Value(sb::app("app.t2")), Value(sb::app("app.t3"))}}, "Tools"))});
}

EncodedFolderRemoval encodeFolderRemoval(const plist::Value& iconState, size_t page,
                                         const std::vector<model::CellRect>& childCells) {
  EncodedFolderRemoval removal{captureHomeScreen(iconState), {}, {}};
  // `draft` refers to the draft inside the result, so edits made through it land in the value that
  // is returned.
  model::Layout& draft = removal.draft = removal.home.read;
  auto& placements = draft.pages.edit().at(page).placements.edit();
  const auto placed = std::find_if(placements.begin(), placements.end(),
                                   [](const model::Placement& p) { return p.item.kind == model::Item::Kind::folder; });
  if (placed == placements.end()) throw std::invalid_argument("no folder on the page");
  // Copied before the erase, which makes `placed` unusable; the id is still needed to find the
  // folder's record.
  const model::Item folderItem = placed->item;
  placements.erase(placed);
  auto folders = draft.folders.edit();
  const auto folder =
      std::find_if(folders.begin(), folders.end(), [&](const model::Folder& f) { return f.id == folderItem.id; });
  std::vector<std::string> children;
  for (const auto& folderPage : folder->pages) {
    for (const auto& slot : folderPage) {
      // An empty slot is skipped and so uses up no target cell.
      if (slot) children.push_back(*slot);
    }
  }
  folders.erase(folder);
  // Children and cells pair up in order until either runs out; a child without a cell gets no
  // placement and no pin. For "Games", app.g1 takes the folder's old cell (1,0) and app.g2 takes
  // (0,1).
  for (size_t i = 0; i < children.size() && i < childCells.size(); ++i) {
    placements.push_back({model::Item::app(children[i]), childCells[i], model::PlacementOrigin::manualDraft});
  }
  // Gathered after the children are placed, so that they are pinned too.
  std::set<std::string> pinned;
  for (const model::Page& page : draft.pages) {
    for (const model::Placement& p : page.placements) {
      if (p.item.kind == model::Item::Kind::app) pinned.insert(p.item.id);
    }
  }
  const CapturedHomeScreen& home = removal.home;
  removal.proposal =
      encoders::RicherLayoutDraftEncoder::encode(home.state, home.read, draft, home.read, {}, std::nullopt, home.state,
                                                 trialPageBindings({&home.read, &draft}), pinned);
  return removal;
}

EncodedFolderRemoval encodeGamesRemoval() {
  return encodeFolderRemoval(folderRemovalIconState(), 1, {{1, 0, 1, 1}, {0, 1, 1, 1}});
}

}  // namespace tessaloom::testing
