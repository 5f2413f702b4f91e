// A pages column over the sample phone with folders on two pages, in a Dock and in the App
// Bank, and the points of its pages, Docks, folder panels and App Bank in the coordinates the
// pointer reports them in.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TessaloomApp/ui/window/AppBankFolderEditorGeometry.h"
#include "TessaloomApp/ui/window/tests/SampleColumnFixture.h"
#include "TessaloomApp/workspace/WorkspaceDraft.h"
#include "TessaloomLayout/model/PhoneContentGeometry.h"

namespace tessaloom::ui::window {

// A point of the Dock under the page at row index `page`, `x` from the Dock's left edge.
inline Point inDock(const SampleColumnFixture& f, int64_t page, double x) {
  const Rect dock = geometryOf(f).dockFrame();
  return onRow(f, page, {dock.x + x, dock.midY()});
}

inline Point dockSlotCentre(const SampleColumnFixture& f, int64_t page, int64_t index) {
  const Rect slot = *geometryOf(f).dockSlotFrame(index, static_cast<int64_t>(f.layout().dock->size()));
  return inDock(f, page, slot.midX());
}

// The centre of slot `slot` of a folder panel standing on the page at row index `page`.
inline Point folderSlotCentre(const SampleColumnFixture& f, int64_t page, int64_t slot) {
  const Rect cell = *editor::FolderPreviewGeometry(geometryOf(f)).slotCellFrame(slot);
  return onRow(f, page, {cell.midX(), cell.midY()});
}

inline Point bankItemCentre(const SampleColumnFixture& f, int64_t index) {
  const Rect frame = AppBankFolderEditorGeometry::itemFrame(index, f.layout(), f.column->inputs().width);
  return {frame.midX(), frame.midY()};
}

inline void removeFromPages(model::Layout& layout, const std::string& appID) {
  for (model::Page& page : layout.pages.edit()) {
    std::erase_if(page.placements.edit(),
                  [&](const model::Placement& placement) { return placement.item == model::Item::app(appID); });
  }
}

// The sample phone with a folder "sample-box" (holding Mail) in Mail's cell on the second
// page, a folder "sample-dockbox" (holding the calculator) in the calculator's Dock slot, and
// an App Bank of the camera app and the folder "sample-drawer" (holding Files). The App Bank
// is tall enough for the folder editor.
inline void loadFoldersScene(SampleColumnFixture& f) {
  using model::Item;
  model::Layout layout = f.layout();
  for (model::Page& page : layout.pages.edit()) {
    for (model::Placement& placement : page.placements.edit()) {
      if (placement.item == Item::app("sample-mail")) placement.item = Item::folder("sample-box");
    }
  }
  removeFromPages(layout, "sample-camera");
  removeFromPages(layout, "sample-files");
  layout.dock.edit()[3] = Item::folder("sample-dockbox");
  layout.folders.edit().push_back(model::Folder{"sample-box", "Box", {{std::string("sample-mail")}}, {}});
  layout.folders.edit().push_back(
      model::Folder{"sample-dockbox", "Dock Box", {{std::string("sample-calculator")}}, {}});
  layout.folders.edit().push_back(model::Folder{"sample-drawer", "Drawer", {{std::string("sample-files")}}, {}});
  layout.bank = std::vector<Item>{Item::app("sample-camera"), Item::folder("sample-drawer")};
  f.model->draft().setEditor(editor::LayoutEditor(layout));
  LeftWorkspaceColumnInputs inputs = f.column->inputs();
  inputs.bankHeight = 400;
  f.column->setInputs(inputs);
}

// Holds `items` as a group, as a marquee over the workspace picks them up.
inline void carryGroup(SampleColumnFixture& f, const std::vector<model::Item>& items) {
  const editor::ItemGroupSource source = editor::ItemGroupSource::workspace();
  f.model->draft().beginMarqueeSelection(source, {0, 0});
  f.model->draft().updateMarqueeSelection(source, Rect{0, 0, 10, 10}, items,
                                          std::vector<Rect>(items.size(), Rect{0, 0, 1, 1}));
  f.model->draft().endMarqueeSelection(source, false, {0, 0});
  ASSERT_TRUE(f.model->draft().groupPickup.get());
}

}  // namespace tessaloom::ui::window
