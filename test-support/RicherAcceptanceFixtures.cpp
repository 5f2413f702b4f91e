/*
 * Turns a captured Home Screen into the data a native geometry check compares with, and builds the
 * Home Screens and hand-made moves such checks start from. The witness is read from the capture's
 * layout page by page, while the icon states are written as plain ordered lists whose cells come
 * out of the capture. A move works on its own copy of a layout, so the capture stays usable as the
 * baseline.
 */
#include "test-support/RicherAcceptanceFixtures.h"

#include <algorithm>

#include "platform/plist/PlistCodec.h"
#include "test-support/FolderBindingFixtures.h"
#include "test-support/SpringBoardFixtures.h"

namespace tessaloom::testing {

using plist::Array;
using plist::Value;
namespace sb = springboard;

const char* const kAcceptanceWorkUUID = "6F1C2B3A-0D4E-4F5A-8B6C-7D8E9FA0B1C2";

// The Read must carry an acquisition, since its capture ID is taken without a check. Pages are
// visited once and in order, so entry i of the page IDs and entry i of the fixed locations
// describe the same page.
projections::RicherNativeGeometryWitness nativeWitness(const CapturedHomeScreen& home) {
  const model::Layout& read = home.read;
  projections::RicherNativeGeometryWitness witness;
  witness.sourceCaptureID = read.acquisition->captureID;
  witness.baselineIconState = home.state.iconState.vector();
  for (const model::Page& page : read.pages) {
    witness.baselinePageIDs.push_back(page.id);
    std::map<std::string, int64_t> pins;
    for (const model::Placement& p : page.placements) {
      // Cells are numbered row by row from zero. On a grid of 4 columns, column 2 of row 1 is 1 *
      // 4 + 2 = 6. An item larger than one cell is recorded by the cell its placement starts at.
      const int64_t cell = p.cells.row * read.grid.columns + p.cells.column;
      switch (p.item.kind) {
        case model::Item::Kind::app: pins[p.item.id] = cell; break;
        case model::Item::Kind::widget:
          // The placement holds only the layout's widget ID, so the matching widget's captured
          // record is decoded to get the name for the pin. That record must be a dictionary with a
          // "displayIdentifier" string, because each step is dereferenced directly.
          for (const model::PreservedItem& widget : read.widgets) {
            if (widget.id != p.item.id) continue;
            const Value record = plist::read(widget.opaqueState.vector());
            pins[*record.asDictionary()->find("displayIdentifier")->asString()] = cell;
          }
          break;
        case model::Item::Kind::folder:
          for (const model::Folder& folder : read.folders) {
            if (folder.id == p.item.id) {
              witness.folderAnchors.push_back({folder.id, page.id, cell, folder.opaqueState.vector(), std::nullopt});
            }
          }
          break;
        case model::Item::Kind::unknown: break;
      }
    }
    // Pushed even when the page pinned nothing, so that the list stays in step with the page IDs.
    witness.fixedLocations.push_back(std::move(pins));
  }
  return witness;
}

std::set<std::string> homeAppIDs(const model::Layout& layout) {
  std::set<std::string> ids;
  for (const model::Page& page : layout.pages) {
    for (const model::Placement& p : page.placements) {
      if (p.item.kind == model::Item::Kind::app) ids.insert(p.item.id);
    }
  }
  return ids;
}

// The page index must exist and the target cells are taken as given: other items already there are
// neither moved nor checked for.
model::Layout movedTo(model::Layout layout, const model::Item& item, size_t page, model::CellRect cells) {
  model::PlacementOrigin origin = model::PlacementOrigin::manualDraft;
  for (model::Page& p : layout.pages.edit()) {
    // The origin has to be read before the erase below removes the placement that holds it. Apps,
    // and items found on no page, keep manualDraft.
    for (const model::Placement& placement : p.placements) {
      if (placement.item == item && item.kind == model::Item::Kind::widget) origin = placement.origin;
    }
    std::erase_if(p.placements.edit(), [&](const model::Placement& placement) { return placement.item == item; });
  }
  std::erase(layout.dock.edit(), item);
  layout.pages.edit()[page].placements.edit().push_back({item, cells, origin});
  return layout;
}

// List order decides the cells. On page 0 two apps fill columns 0 and 1, the small widget takes
// columns 2 and 3 of two rows, and the third app goes to the start of row 1, so reordering entries
// moves the items after them.
plist::Value folderFreeIconState() {
  const Array dock{Value(sb::app("app.dock.a")), Value(sb::app("app.dock.b")), Value(sb::app("app.dock.c"))};
  const Array page0{Value(sb::app("app.a1")), Value(sb::app("app.a2")),
                    Value(identifiedWidget("small", "widget.clock")), Value(sb::app("app.a3"))};
  const Array page1{Value(sb::app("app.b1")), Value(identifiedWidget("medium", "widget.news")),
                    Value(sb::app("app.b2"))};
  const Array page2{Value(sb::app("app.c1")), Value(sb::app("app.c2"))};
  return sb::iconState(dock, {page0, page1, page2});
}

CapturedHomeScreen authoredAcceptanceHome() {
  plist::Dictionary work = sb::folder({Array{Value(sb::app("app.w1")), Value(sb::app("app.w2"))}}, "Work");
  // Only "Work" is given an identifier here, which lets one capture hold a folder with a known
  // UUID beside one where none was set.
  work.set("uniqueIdentifier", Value(kAcceptanceWorkUUID));
  const Array dock{Value(sb::app("app.dock.a")), Value(sb::app("app.dock.b")), Value(sb::app("app.dock.c"))};
  const Array page0{Value(identifiedWidget("small", "widget.clock")), Value(sb::app("app.a1")),
                    Value(sb::app("app.a2")), Value(work), Value(sb::app("app.a3"))};
  const Array page1{Value(sb::app("app.b1")), Value(sb::app("app.b2")),
                    Value(sb::folder({Array{Value(sb::app("app.g1")), Value(sb::app("app.g2"))}}, "Games")),
                    Value(sb::app("app.b3"))};
  return withInventoryRecording(captureHomeScreen(sb::iconState(dock, {page0, page1})), {"app.b3"}, 2);
}

}  // namespace tessaloom::testing
