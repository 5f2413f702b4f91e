/*
 * Turns the plain values of a PhonePreview into one CanvasScene. Control enters at body(), which
 * lends the preview a name index for the duration of the call, builds the page as nested
 * accessibility containers (page, then grid, unresolved strip and Dock) and lays an open folder
 * over it. Elements are listed back to front, so the order of the push and append calls decides
 * what covers what. The state of a carry is worked out once per layer, in gridLayerValues() and
 * dockInputs(), and handed down to the code that draws tiles and entries.
 */
#include "TessaloomApp/ui/canvas/PhonePreview.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "TessaloomLayout/editor/FolderAppIntake.h"
#include "platform/text/UnicodeText.h"

namespace tessaloom::ui::canvas {

namespace {

using editor::ItemGroupSource;
using model::Item;

Rect canvasRect(const model::PhoneContentGeometry& geometry) {
  const Size size = geometry.canvasSize();
  return {0, 0, size.width, size.height};
}

// A group framed to `bounds` that assistive technology reads as one container with
// these children.
Element container(std::vector<Element> children, const Rect& bounds, std::string label, std::string hint = {}) {
  Group group;
  group.children = std::move(children);
  group.bounds = bounds;
  Element element = groupElement(std::move(group));
  AccessibilityNode node;
  node.label = std::move(label);
  node.hint = std::move(hint);
  node.leaf = false;
  element.accessibility = std::move(node);
  return element;
}

// Taking `from` by value lets its elements be moved out: temporaries cost no copy, and a caller
// that passes a named vector without std::move keeps its own intact.
template <typename T>
void append(std::vector<T>& to, std::vector<T> from) {
  to.insert(to.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
}

}  // namespace

struct PhonePreview::NameIndex {
  using Positions = std::unordered_map<std::string_view, size_t, text::CanonicalHash, text::CanonicalEqual>;
  // The values are positions in the layout's lists, so they hold only while those lists are
  // neither reordered nor resized.
  Positions apps;
  Positions folders;

  // The keys view the layout's own identifiers, so the index lives no longer than the
  // layout it was built from.
  explicit NameIndex(const model::Layout& layout) {
    apps.reserve(layout.apps->size());
    // try_emplace leaves an existing key alone: if positions 2 and 5 hold canonically equal
    // identifiers, the map keeps 2, the one the scan in appNamed() would return.
    for (size_t i = 0; i < layout.apps->size(); ++i) apps.try_emplace((*layout.apps)[i].id, i);
    folders.reserve(layout.folders.size());
    for (size_t i = 0; i < layout.folders.size(); ++i) folders.try_emplace(layout.folders[i].id, i);
  }
};

// The geometry is worked out here from whether the page has unresolved items, the same condition
// under which pageContent() draws the strip. A caller that later changes that on the returned
// value must replace the geometry too.
PhonePreview PhonePreview::forPage(const model::Layout& layout, const model::Page& page) {
  // Every field is named: the geometry has no default, so the value is built whole.
  return PhonePreview{.layout = layout,
                      .page = page,
                      .icons = {},
                      .widgetLabels = {},
                      .openFolder = {},
                      .folderOnly = false,
                      .itemPickup = {},
                      .itemTarget = {},
                      .groupPickup = {},
                      .groupTarget = {},
                      .groupPlan = {},
                      .marqueeSelection = {},
                      .carriedDraftFolderID = {},
                      .blockedWidgetTarget = {},
                      .walkthroughAddedPageID = {},
                      .walkthroughHighlight = {},
                      .expandFolder = {},
                      .moveFolderPage = {},
                      .selectFolderPage = {},
                      .dismissFolder = {},
                      .folderSurfaceColor = {},
                      .unresolvedHeight = 25,
                      .geometry = model::PhoneContentGeometry(layout, !page.unresolvedItems.empty()),
                      .folderIntakeSlot = {},
                      .intakeFolder = {},
                      .pendingFolderChild = {},
                      .pendingFolderApp = {},
                      .folderNameBinding = {},
                      .editFolderTitle = {},
                      .submitFolderTitle = {},
                      .cancelFolderTitle = {},
                      .nameIndex = {}};
}

CanvasScene PhonePreview::body() const {
  // The index serves this composition only; it is taken down again on the way out.
  const NameIndex index(layout);
  // The destructor puts the former pointer back on every way out, an exception included. `index`
  // is declared before `lend` and so destroyed after it, which means the slot never points at a
  // dead index; keep that order.
  struct Lend {
    const NameIndexSlot& slot;
    const NameIndex* before;
    ~Lend() { slot.exchange(before); }
  } lend{nameIndex, nameIndex.exchange(&index)};

  CanvasScene scene;
  scene.size = geometry.canvasSize();
  if (!folderOnly) {
    Element page = pagePreview();
    // An open folder dims the page and takes every pointer hit, whether or not its
    // folder still exists.
    if (openFolder) {
      // container() has just built this element as a group, which is what std::get relies on.
      Group& group = std::get<Group>(page.content);
      group.blurRadius = 4;
      group.opacity = 0.35;
      page.hitTransparent = true;
    }
    // The page goes in before the folder overlay, so the panel lies on top and keeps its full
    // opacity.
    scene.elements.push_back(std::move(page));
    // The rings report where their anchors are whether or not they show.
    append(scene.anchors, walkthroughAnchorRings().anchors);
  }
  if (openFolder) {
    // When the session names a folder the layout no longer has, no panel is added, and the page
    // stays dimmed beneath nothing.
    if (const model::Folder* folder = folderNamed(openFolder->folderID())) {
      scene.elements.push_back(openFolderOverlay(*folder, *openFolder, scene.anchors));
    }
  }
  return scene;
}

Element PhonePreview::pagePreview() const {
  return container(pageContent(), canvasRect(geometry), "Home Screen page preview",
                   "Generated top-left draft from returned item order. Original iPhone positions were not measured.");
}

std::vector<Element> PhonePreview::pageContent() const {
  std::vector<Element> layers;
  layers.push_back(gridLayer());
  const Rect dock = geometry.dockFrame();
  if (!page.unresolvedItems.empty()) {
    // The strip ends 5 points above the Dock. With the Dock's top at 700 and a height of 25, it
    // starts at 670 and ends at 695.
    const Rect strip{dock.minX(), dock.minY() - unresolvedHeight - 5, dock.width, unresolvedHeight};
    std::vector<Element> chips;
    chips.push_back(unresolvedStrip({strip.x, strip.y}));
    Element row = container(std::move(chips), strip, "Items with unresolved positions or dimensions");
    // A long row scrolls sideways inside the strip.
    Shape clip;
    clip.frame = strip;
    std::get<Group>(row.content).clip = clip;
    layers.push_back(std::move(row));
  }
  layers.push_back(dockRow());
  // Only a marquee drawn in this page's own Dock belongs here, and it comes last to lie over the
  // Dock row. gridContent() adds the grid's marquee.
  if (marqueeSelection && marqueeSelection->source == ItemGroupSource::dock(page.id)) append(layers, dockMarquee());
  return layers;
}

std::optional<Item> PhonePreview::displacedItem() const {
  if (!itemPickup || !itemTarget) return std::nullopt;
  return itemPickup->occupant(*itemTarget);
}

std::vector<Item> PhonePreview::carriedGroupItemsOnPage() const {
  if (!groupPickup) return {};
  const ItemGroupSource& source = groupPickup->source();
  // A workspace group is returned whole, with no check of which items stand on this page. A group
  // from another page or from a Dock gives an empty list.
  if (source == ItemGroupSource::page(page.id) || source.kind == ItemGroupSource::Kind::workspace) {
    return groupPickup->items();
  }
  return {};
}

PhonePreview::GridLayerValues PhonePreview::gridLayerValues() const {
  GridLayerValues values;
  values.displacedItem = displacedItem();
  values.carriedGroupItems = carriedGroupItemsOnPage();
  // Only a single pickup counts: this stays false while a group is carried, even one made of apps.
  values.carriedIsApp = itemPickup && itemPickup->item().kind == Item::Kind::app;
  return values;
}

Element PhonePreview::gridLayer() const {
  return container(gridContent(gridLayerValues()), canvasRect(geometry), "Home Screen grid");
}

std::vector<Element> PhonePreview::gridContent(const GridLayerValues& values) const {
  std::vector<Element> layers;
  for (const model::Placement& placement : *page.placements) layers.push_back(placementCell(placement, values));
  // Feedback layers draw through itemTile() and not placementCell(), so a ghost does not inherit
  // the opacity the carry gives the item's own tile.
  const TileView tile = [this](const model::Placement& placement, const Rect& frame) {
    return itemTile(placement, frame);
  };
  append(layers, singleDropFeedback(tile));
  append(layers, groupDropGhosts(tile));
  append(layers, groupIntoFolderMarker());
  append(layers, gridMarquee());
  append(layers, draftFolderSlotMarker());
  append(layers, refusedWidgetOutline());
  // Only the rings' elements are used here, so they blur and fade with the page; body() collects
  // their anchors separately.
  append(layers, walkthroughAnchorRings().elements);
  return layers;
}

PhonePreview::DockInputs PhonePreview::dockInputs() const {
  DockInputs inputs;
  // An insertion shows the Dock as it would be after the drop, while a plain Dock target, handled
  // below, leaves the entries as they are and only names the slot.
  if (itemPickup && itemTarget && itemTarget->kind == model::MoveDestination::Kind::dockInsertion) {
    inputs.previewLayout = itemPickup->previewLayout(*itemTarget);
  }
  // Without a preview layout the Dock is drawn from the working layout.
  inputs.shownEntries = inputs.previewLayout ? *inputs.previewLayout->dock : *layout.dock;
  inputs.displacedItem = displacedItem();
  if (itemTarget && itemTarget->kind == model::MoveDestination::Kind::dock) inputs.targetedSlot = itemTarget->index;
  inputs.carriedIsApp = itemPickup && itemPickup->item().kind == Item::Kind::app;
  inputs.carriedGroupItems = carriedGroupItemsInDock();
  if (itemPickup) inputs.carriedDockIndex = dockIndex(itemPickup->item());
  return inputs;
}

Element PhonePreview::dockRow() const {
  // The label counts the Dock as it stands, not as a pending insertion would leave it.
  return container(dockContent(dockInputs()), geometry.dockFrame(),
                   "Dock, " + std::to_string(layout.dock.size()) + " items in working order");
}

// Inside body() the lent index answers; a part called on its own finds the slot empty and scans
// instead. sameText and the index's CanonicalEqual must agree, or a name would resolve differently
// in the two cases. The pointer refers into this preview's layout.
const model::Folder* PhonePreview::folderNamed(const std::string& folderID) const {
  if (const NameIndex* index = nameIndex.get()) {
    const auto found = index->folders.find(std::string_view(folderID));
    return found == index->folders.end() ? nullptr : &layout.folders[found->second];
  }
  for (const model::Folder& folder : layout.folders) {
    if (model::sameText(folder.id, folderID)) return &folder;
  }
  return nullptr;
}

const model::App* PhonePreview::appNamed(const std::string& appID) const {
  if (const NameIndex* index = nameIndex.get()) {
    const auto found = index->apps.find(std::string_view(appID));
    return found == index->apps.end() ? nullptr : &(*layout.apps)[found->second];
  }
  for (const model::App& app : *layout.apps) {
    if (model::sameText(app.id, appID)) return &app;
  }
  return nullptr;
}

Element PhonePreview::openFolderOverlay(const model::Folder& folder, const editor::FolderViewingSession& session,
                                        std::vector<AnchorRect>& anchors) const {
  namespace intake = editor::FolderAppIntake;
  // Title, page count and slots are all read from this one value, so they agree with each other
  // whichever source it came from.
  const model::Folder displayed =
      intakeFolder ? *intakeFolder
                   : intake::folderWithIntakePage(folder, intake::pageLimit(intake::deviceFolderPageLimit(layout)));
  const int64_t pageCount = static_cast<int64_t>(displayed.pages.size());
  const int64_t pageIndex = session.pageIndex();
  std::vector<std::optional<std::string>> pageSlots;
  // A page index outside the folder, negative or past the end, leaves the slots empty instead of
  // reading out of range.
  if (pageIndex >= 0 && pageIndex < pageCount) pageSlots = displayed.pages[static_cast<size_t>(pageIndex)];
  // A missing name and one of nothing but white space both become "Folder".
  const std::string title = trimmedName(displayed.displayName.value_or("")).value_or("Folder");

  // Index 0 of 3 pages reads "Page 1 of 3"; a folder without pages reads "Page 0 of 0".
  const int64_t shownPage = pageCount == 0 ? 0 : pageIndex + 1;
  CanvasScene panel = openFolderPanel(title, displayed, pageSlots, session);
  append(anchors, std::move(panel.anchors));
  Element overlay = container(
      std::move(panel.elements), canvasRect(geometry),
      "Open folder, " + title + ". Page " + std::to_string(shownPage) + " of " + std::to_string(pageCount) + ".");
  // The actions keep their own copies of the closures: the scene may outlive this value.
  auto turn = [move = moveFolderPage](int delta) {
    return [move, delta] {
      // forPage() leaves the closures empty, and calling an empty std::function throws, hence the
      // test here and in the close action.
      if (move) move(delta);
    };
  };
  // container() always sets the accessibility node, so it can be dereferenced. Both turns are
  // offered on the first and last page too, and the step is passed on unclamped.
  overlay.accessibility->actions = {
      {"Next folder page", turn(+1)},
      {"Previous folder page", turn(-1)},
      {"Close folder",
       [dismiss = dismissFolder] {
         if (dismiss) dismiss();
       }},
  };
  return overlay;
}

}  // namespace tessaloom::ui::canvas
