// Everything the App Bank panel draws, as data: its header texts, the bank cells and the
// feedback layers over them, in App Bank coordinates (origin at the panel's top left).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "TessaloomApp/ui/canvas/CanvasScene.h"
#include "TessaloomApp/ui/canvas/PhonePreview.h"
#include "TessaloomLayout/model/CanvasGeometry.h"
#include "TessaloomLayout/model/LayoutElements.h"

namespace tessaloom::ui::window {

// One bank item as drawn: its picture fitted into its grid frame, at the opacity the carry
// in progress gives it.
struct AppBankCell {
  int64_t index = 0;  // position in the listed bank
  model::Item item;
  model::Rect frame;  // the item's frame on the bank grid
  double opacity = 1;
  // The walkthrough anchor the cell reports its bounds under; none outside practice.
  std::optional<std::string> anchor;
  // The picture in bank coordinates: framed to `frame`, composed at `opacity`.
  canvas::Element element;
};

// A carried item or group drawn inside the bank: the picture with its top-left corner at
// (0, 0), and where inside it the pointer holds it. The pointer position comes from the
// model's carried pointer motion, in bank coordinates while the carry is over the bank.
struct AppBankCarriedPicture {
  canvas::Element content;
  model::Size size;
  model::Point grabOffset;
};

// The editor of a folder opened from the bank: the folder panel of `preview`, drawn from
// the top-left corner of `frame` and clipped to it.
struct AppBankFolderEditor {
  model::Rect frame;
  canvas::PhonePreview preview;
};

struct AppBankPanelComposition {
  model::Size size;
  std::string title = "App Bank";
  std::string countText;  // "0 items", "1 item", ...
  std::optional<std::string> emptyText;

  // The layers over the panel's surface, back to front after the header; every element is
  // in bank coordinates, takes no pointer hits and, except the cells, is hidden from
  // assistive technology.
  std::vector<AppBankCell> cells;
  // The dashed outline around the walkthrough's sample group (practice only), invisible
  // unless the walkthrough highlights it.
  std::optional<canvas::Element> sampleGroupOutline;
  // Where the item a swap would displace lands: its cell at 0.45 opacity.
  std::optional<canvas::Element> displacedItemGhost;
  std::optional<AppBankCarriedPicture> carriedItem;
  std::optional<AppBankCarriedPicture> carriedGroup;
  // The bank marquee's rectangle, then one border per selected item.
  std::vector<canvas::Element> marquee;
  // Where a carried group's items land in the bank.
  std::vector<canvas::Element> groupLandingPlaces;
  // The bank folder a carried group is dropped into.
  std::optional<canvas::Element> folderTargetMarker;
  std::optional<AppBankFolderEditor> folderEditor;

  // The walkthrough anchors the panel reports (practice only), in bank coordinates.
  std::vector<canvas::AnchorRect> anchors;
};

}  // namespace tessaloom::ui::window
