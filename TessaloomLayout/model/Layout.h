// The one model of a phone's Home Screen: grid, Dock, apps, folders, widgets, unknown
// items, pages with the cells each item occupies, the App Bank, and the captured bytes
// the model carries without interpreting them.
//
// The model holds whatever it is given; which layouts are well formed is the
// validator's business.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "TessaloomLayout/model/AcquisitionProvenance.h"
#include "TessaloomLayout/model/LayoutElements.h"
#include "TessaloomLayout/model/Shared.h"

namespace tessaloom::model {

struct Layout {
  std::optional<AcquisitionProvenance> acquisition;
  Grid grid;
  int64_t dockCapacity = 0;
  Shared<std::vector<App>> apps;
  // Shared folder by folder: editing one folder copies only that folder.
  SharedList<Folder> folders;
  Shared<std::vector<PreservedItem>> widgets;
  Shared<std::vector<PreservedItem>> unknownItems;
  Shared<std::vector<Page>> pages;
  Shared<std::vector<Item>> dock;
  Shared<std::vector<Item>> bank;
  // Keyed by widget id: the placement kept for a widget while it stands in the bank.
  // Compared as a set of pairs; the order keys were added does not matter.
  Shared<std::map<std::string, Placement>> bankedWidgetPlacements;
  Bytes opaqueState;

  Layout() = default;
  Layout(Grid grid, int64_t dockCapacity, std::vector<App> apps, std::vector<Folder> folders,
         std::vector<PreservedItem> widgets, std::vector<PreservedItem> unknownItems, std::vector<Page> pages,
         std::vector<Item> dock, std::vector<Item> bank, Bytes opaqueState,
         std::optional<AcquisitionProvenance> acquisition);

  bool operator==(const Layout& other) const;
};

}  // namespace tessaloom::model
