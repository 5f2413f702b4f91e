// Small layouts for editor, validator and geometry tests, written the way a reader
// thinks of them: apps, folders and widgets defined, then placed on pages, in the Dock
// and in the App Bank.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "TessaloomLayout/model/Layout.h"
#include "platform/plist/PlistValue.h"

namespace tessaloom::testing {

// A placement, 1 x 1 unless given.
model::Placement at(model::Item item, int64_t column, int64_t row, int64_t width = 1, int64_t height = 1,
                    model::PlacementOrigin origin = model::PlacementOrigin::supplied);

// The first placement of `item` over the pages of `layout`, to edit in place; throws
// std::logic_error when the item is placed nowhere.
model::Placement& placementIn(model::Layout& layout, const model::Item& item);

// The placement of `item` on the page `pageID` of `layout`; null when it is not there.
const model::Placement* placementOn(const model::Layout& layout, const std::string& pageID, const model::Item& item);

class LayoutBuilder {
 public:
  explicit LayoutBuilder(model::Grid grid = {4, 6}, int64_t dockCapacity = 4);

  // Definitions, appended in call order.
  LayoutBuilder& apps(const std::vector<std::string>& ids);
  LayoutBuilder& folder(const std::string& id, const std::string& name,
                        std::vector<std::vector<std::optional<std::string>>> pages);
  LayoutBuilder& widget(const std::string& id, std::optional<std::string> reportedSize = std::nullopt);
  LayoutBuilder& unknown(const std::string& id);

  // A page, appended; visible and without opaque state unless given.
  LayoutBuilder& page(const std::string& id, std::vector<model::Placement> placements,
                      std::vector<model::Item> unresolved = {},
                      model::PageVisibility visibility = model::PageVisibility::visible, std::string opaqueState = {});
  LayoutBuilder& dock(std::vector<model::Item> items);
  LayoutBuilder& bank(std::vector<model::Item> items);
  LayoutBuilder& bankedWidget(const std::string& id, model::Placement placement);

  // SpringBoard provenance from makeCapturedLayout(); `metrics` replaces its metrics
  // dictionary when given.
  LayoutBuilder& captured(std::optional<plist::Value> metrics = std::nullopt);

  model::Layout build() const { return layout_; }
  operator model::Layout() const { return layout_; }

 private:
  model::Layout layout_;
};

// Metrics reporting a folder page limit ("homeScreenIconFolderMaxPages") of `limit`,
// beside a 4 x 6 grid.
plist::Value metricsWithFolderPageLimit(plist::Value limit);

// A valid layout of the given size for benchmarks: `pageCount` pages of a 4 x 6 grid
// filled with apps and folders (folders of 9 apps each), a full Dock of 4 apps, every
// app defined once.
model::Layout makeLargeLayout(int pageCount = 15, int appCount = 500, int folderCount = 40);

}  // namespace tessaloom::testing
