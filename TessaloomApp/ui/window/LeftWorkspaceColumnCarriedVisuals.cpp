// The pictures of a carried item or group that follow the pointer.
#include <algorithm>
#include <cmath>

#include "TessaloomApp/ui/canvas/Palette.h"
#include "TessaloomApp/ui/window/AppBankFolderEditorGeometry.h"
#include "TessaloomApp/ui/window/LeftWorkspaceColumn.h"
#include "TessaloomApp/ui/window/LeftWorkspaceColumnCarry.h"
#include "TessaloomApp/ui/window/LeftWorkspaceColumnRows.h"
#include "TessaloomApp/workspace/WorkspaceDraft.h"
#include "TessaloomApp/workspace/WorkspaceReadSession.h"
#include "TessaloomLayout/editor/ItemMoveSession.h"
#include "TessaloomLayout/model/PhoneContentGeometry.h"

namespace tessaloom::ui::window {

namespace {

using canvas::Element;
using canvas::Group;
using model::Item;

// Builds the pictures that follow the pointer while an item or a group is carried, as overlays
// made of an element, its size and the grip point. For a single item a frame size is chosen first,
// a content scale then fits the unscaled phone drawing into it, and shadow, drawing and outline
// are stacked in that frame. The methods only read, taking the pickup sessions, the recorded frame
// size and the bank flag from the model's draft. A group of one is drawn like a single item, a
// larger one as a pile of tiles.
struct ShadowStyle {
  double opacity;
  double radius;
  Point offset;
};
constexpr ShadowStyle kCarriedShadow{0.3, 3, {0, 2}};
constexpr ShadowStyle kTileShadow{0.32, 2, {0, 1}};

// The finite check is needed because infinity passes a plain comparison with zero; NaN fails both
// tests.
bool isPositiveLength(double value) { return std::isfinite(value) && value > 0; }

bool containsItem(const std::vector<Item>& items, const Item& item) {
  return std::find(items.begin(), items.end(), item) != items.end();
}

// The cells the item spans where it stands in `layout`; one cell when it stands nowhere.
model::CellRect sourceCells(const Item& item, const model::Layout& layout) {
  if (const auto session = editor::ItemMoveSession::make(item, layout)) return session->sourceCells();
  return {0, 0, 1, 1};
}

// The size of a w × h span on the App Bank's grid.
Size bankSpanSize(int64_t w, int64_t h) {
  using Bank = AppBankFolderEditorGeometry;
  // The last cell adds its bare item size instead of a full pitch: a width of 1 gives itemWidth, a
  // width of 3 gives two pitches plus itemWidth.
  return {static_cast<double>(w - 1) * Bank::cellPitch + Bank::itemWidth,
          static_cast<double>(h - 1) * Bank::cellPitch + Bank::itemHeight};
}

Element framed(std::vector<Element> children, const Rect& bounds) {
  Group group;
  group.children = std::move(children);
  group.bounds = bounds;
  return canvas::groupElement(std::move(group));
}

// Keeps a picture that sits right under the pointer from catching events meant for what lies below
// it, and from being read out as a second copy of the item.
Element hiddenElement(Element element) {
  element.hitTransparent = true;
  element.accessibilityHidden = true;
  return element;
}

// A soft dark copy of the silhouette, blurred and offset, to lay under the picture.
Element shadow(const Rect& silhouette, double cornerRadius, const ShadowStyle& style) {
  canvas::Shape shape;
  shape.kind = canvas::Shape::Kind::roundedRectangle;
  shape.frame = {silhouette.x + style.offset.x, silhouette.y + style.offset.y, silhouette.width, silhouette.height};
  shape.cornerRadius = cornerRadius;
  shape.fill = canvas::color(canvas::ColorRole::black).withOpacity(style.opacity);
  Group group;
  // The bounds are copied before the next line moves the shape away. They hold the shifted
  // silhouette, without extra room for the blur.
  group.bounds = shape.frame;
  group.children.push_back(canvas::shapeElement(std::move(shape), true));
  group.blurRadius = style.radius;
  return hiddenElement(canvas::groupElement(std::move(group)));
}

// One Dock entry of the preview on a square of `side` at the origin, read as one element.
Element dockEntry(const canvas::PhonePreview& preview, const Item& item, double side) {
  const Rect square{0, 0, side, side};
  Element entry = framed({preview.dockItemView(item, square)}, square);
  entry.accessibility = canvas::AccessibilityNode{preview.dockItemAccessibilityText(item), "", "", {}, true};
  return entry;
}

// The carried item was taken from the Dock of the layout it was picked up on.
bool hasDockOrigin(const workspace::WorkspaceModel& model, const Item& item) {
  // Looks only at the single-item pickup and at its original layout, so changes to the working
  // layout don't alter the answer. A group has to test for the Dock by its own source.
  const std::optional<editor::ItemMoveSession>& carry = model.draft().itemPickup.get();
  return carry && carry->item() == item && containsItem(carry->original().dock.get(), item);
}

// An item from the Dock keeps its Dock look, except over the App Bank when no on-screen
// size was recorded at pickup.
bool hasDockLook(const workspace::WorkspaceModel& model, const Item& item, bool inBank) {
  return hasDockOrigin(model, item) && !(inBank && !model.draft().carriedAppFrameSize.get());
}

}  // namespace

// The page has no placements, since callers pass in the item to draw. Drawings come out in
// unscaled phone units, and callers apply their own scale.
canvas::PhonePreview detail::singleItemPreview(const workspace::WorkspaceModel& model, const model::Layout& layout) {
  canvas::PhonePreview preview =
      canvas::PhonePreview::forPage(layout, model::Page("preview", model::PageVisibility::visible, {}, model::Bytes()));
  preview.icons = model.readSession().artwork.get();
  preview.widgetLabels = model.readSession().widgetLabels.get();
  preview.folderSurfaceColor = canvas::color(canvas::ColorRole::folderSurface);
  preview.unresolvedHeight = 20;
  preview.geometry = model::PhoneContentGeometry(layout, false);
  return preview;
}

// Picks the size by precedence. A size recorded for the carried item wins on either side. Over the
// App Bank it is the item's slot there, else the bank size of its span. Over the pages it is the
// icon square for an item carried from the Dock, else its cells, both times the layout scale: an
// icon of 60 at scale 0.5 gives 30 by 30.
Size LeftWorkspaceColumnCarry::carriedItemFrameSize(const model::Item& item, const model::Layout& layout,
                                                    bool inBank) const {
  const std::optional<editor::ItemMoveSession>& carry = model_->draft().itemPickup.get();
  const bool carried = carry && carry->item() == item;
  if (carried && model_->draft().carriedAppFrameSize.get()) return *model_->draft().carriedAppFrameSize.get();
  if (inBank) {
    const std::vector<Item>& bank = layout.bank.get();
    // The position in the bank list serves as the slot index, so an item that isn't listed falls
    // through to the span measure below.
    if (const auto found = std::find(bank.begin(), bank.end(), item); found != bank.end()) {
      const Rect frame = AppBankFolderEditorGeometry::itemFrame(found - bank.begin(), layout, inputs_.width);
      return {frame.width, frame.height};
    }
    // The span is read from the layout at pickup, so it doesn't depend on what the carry has done
    // to the working layout since.
    const model::CellRect cells = sourceCells(item, carry ? carry->original() : layout);
    return bankSpanSize(cells.width, cells.height);
  }
  const double s = inputs_.layoutScale;
  const model::PhoneContentGeometry geometry(layout, false);
  if (carried && containsItem(carry->original().dock.get(), item)) {
    return {geometry.iconSide() * s, geometry.iconSide() * s};
  }
  const Rect cell = geometry.cellFrame(sourceCells(item, layout));
  return {cell.width * s, cell.height * s};
}

// Relates the drawing's natural size in phone units to the size from carriedItemFrameSize. One
// factor serves both axes, so the picture keeps its proportions: a 60 by 60 drawing in a 30 by 30
// frame gets 0.5.
double LeftWorkspaceColumnCarry::carriedItemContentScale(const model::Item& item, const model::Layout& layout,
                                                         bool inBank) const {
  const model::PhoneContentGeometry geometry(layout, false);
  Size natural;
  if (hasDockOrigin(*model_, item) && model_->draft().carriedAppFrameSize.get()) {
    natural = {geometry.iconSide(), geometry.iconSide()};
  } else {
    const std::optional<editor::ItemMoveSession>& carry = model_->draft().itemPickup.get();
    const Rect cell = geometry.cellFrame(sourceCells(item, carry ? carry->original() : layout));
    natural = {cell.width, cell.height};
  }
  const Size size = carriedItemFrameSize(item, layout, inBank);
  return canvas::fitScale(natural.width, natural.height, size.width, size.height);
}

// The bank flag comes from the draft here, while carriedItemOutline takes it as an argument. A
// caller that draws both must pass the value the draft holds, or the drawing and its outline may
// take different looks.
canvas::Element LeftWorkspaceColumnCarry::itemPreviewCell(const model::Item& item, const model::Layout& layout,
                                                          bool usesSourceSpan) const {
  const canvas::PhonePreview preview = detail::singleItemPreview(*model_, layout);
  if (hasDockLook(*model_, item, model_->draft().carriedItemInBank.get())) {
    return dockEntry(preview, item, preview.geometry.iconSide());
  }
  return preview.itemAccessibilityText(item, usesSourceSpan);
}

// Measures in the unscaled units of the layout at pickup, then scales the result like the drawing,
// so that the two coincide. Gives nothing for an unknown kind, for an item that isn't held, or
// when a measure is zero, negative or not finite.
std::optional<canvas::CarriedItemOutlineGeometry> LeftWorkspaceColumnCarry::carriedItemOutline(
    const model::Item& item, const model::Layout& layout, bool inBank) const {
  if (item.kind == Item::Kind::unknown) return std::nullopt;
  const std::optional<editor::ItemMoveSession>& carry = model_->draft().itemPickup.get();
  const std::optional<editor::ItemGroupMoveSession>& group = model_->draft().groupPickup.get();
  // With nothing carried, carriedItem() is empty and can't equal the filled optional, so only
  // membership in the group counts.
  const bool held =
      model_->draft().carriedItem() == std::optional<Item>(item) || (group && containsItem(group->items(), item));
  if (!held) return std::nullopt;

  const model::Layout& source = carry ? carry->original() : group ? group->original() : layout;
  const model::PhoneContentGeometry geometry(source, false);
  const Rect c = geometry.cellFrame(sourceCells(item, source));
  const double i = geometry.iconSide();
  const double k = carriedItemContentScale(item, layout, inBank);
  if (!isPositiveLength(c.width) || !isPositiveLength(c.height) || !isPositiveLength(i) || !isPositiveLength(k)) {
    return std::nullopt;
  }

  Rect rect;
  // Five twenty-fourths of the icon side, before scaling: an icon of 48 gets a radius of 10.
  double cornerRadius = i * 5 / 24;
  if (item.kind == Item::Kind::widget) {
    rect = {0, 0, c.width, c.height};
    cornerRadius = 8;
  } else if (hasDockLook(*model_, item, inBank)) {
    rect = {0, 0, i, i};
  } else {
    // The square is centred across the cell and sits at its top edge. A cell of 80 by 90 with an
    // icon side of 60 gives {10, 0, 60, 60}; a smaller cell shrinks the square to its shorter
    // side.
    const double a = std::min({c.height, c.width, i});
    if (std::isnormal(a) && a > 0) rect = {(c.width - a) / 2, 0, a, a};
  }
  if (!std::isfinite(rect.x) || !std::isfinite(rect.y) || !isPositiveLength(rect.width) ||
      !isPositiveLength(rect.height)) {
    return std::nullopt;
  }
  // At a scale of 0.5 the square {10, 0, 60, 60} becomes {5, 0, 30, 30} and its radius of 12.5
  // becomes 6.25.
  return canvas::CarriedItemOutlineGeometry{canvas::scaledRect(rect, k), cornerRadius * k};
}

// Stacks the layers from bottom to top: shadow, drawing, outline. Shadow and outline are already
// in scaled units, so only the drawing goes through scaledElement. Over the App Bank the shadow is
// left out.
canvas::Element LeftWorkspaceColumnCarry::carriedItemView(const model::Item& item, const model::Layout& layout,
                                                          bool inBank) const {
  const Size size = carriedItemFrameSize(item, layout, inBank);
  const double k = carriedItemContentScale(item, layout, inBank);
  const bool usesSourceSpan = !inBank || item.kind == Item::Kind::widget;
  const std::optional<canvas::CarriedItemOutlineGeometry> outline = carriedItemOutline(item, layout, inBank);

  std::vector<Element> layers;
  if (!inBank) {
    // The shadow follows the item's outline, else its whole frame.
    const Rect silhouette = outline ? outline->frame : Rect{0, 0, size.width, size.height};
    layers.push_back(shadow(silhouette, outline ? outline->cornerRadius : 0, kCarriedShadow));
  }
  layers.push_back(canvas::scaledElement(itemPreviewCell(item, layout, usesSourceSpan), k));
  if (outline) layers.push_back(canvas::carriedItemOutline(*outline));
  return framed(std::move(layers), {0, 0, size.width, size.height});
}

// Serves the pages side only and gives nothing over the App Bank. The false it passes on therefore
// agrees with the draft's flag, which itemPreviewCell reads.
std::optional<CarriedOverlay> LeftWorkspaceColumnCarry::carriedItemOverlay() const {
  const std::optional<Item> held = model_->draft().carriedItem();
  if (!held || model_->draft().carriedItemInBank.get()) return std::nullopt;
  const std::optional<model::Layout> layout = model_->draft().workingLayout();
  if (!layout) return std::nullopt;
  const Size size = carriedItemFrameSize(*held, *layout, false);
  // The grip is a fraction, not a distance, so the pointer keeps its relative spot at whatever
  // size the picture takes: (0.5, 0.25) on 60 by 40 gives (30, 10).
  const Point grip = model_->draft().itemGripFraction;
  return CarriedOverlay{
      hiddenElement(carriedItemView(*held, *layout, false)), size, {size.width * grip.x, size.height * grip.y}};
}

// Answers only when `inBank` matches the draft's flag, so of two calls, one for each side, at most
// one returns a picture.
std::optional<CarriedOverlay> LeftWorkspaceColumnCarry::carriedGroupOverlay(bool inBank) const {
  const std::optional<editor::ItemGroupMoveSession>& group = model_->draft().groupPickup.get();
  if (!group || model_->draft().carriedItemInBank.get() != inBank) return std::nullopt;
  const std::optional<model::Layout> layout = model_->draft().workingLayout();
  if (!layout) return std::nullopt;
  const std::vector<Item>& items = group->items();
  if (items.empty()) return std::nullopt;
  const Point grip = model_->draft().itemGripFraction;
  const double s = inputs_.layoutScale;
  const canvas::PhonePreview preview = detail::singleItemPreview(*model_, *layout);
  const double iconSide = preview.geometry.iconSide();

  if (items.size() == 1) {
    const Item& item = items.front();
    const bool fromDock = group->source().kind == editor::ItemGroupSource::Kind::dock;
    // hasDockOrigin sees only the single pickup, so the group's own source is asked. A Dock folder
    // over the App Bank isn't caught here and goes on to carriedItemView.
    if (fromDock && (item.kind == Item::Kind::app || (item.kind == Item::Kind::folder && !inBank))) {
      const double t = iconSide * s;
      std::vector<Element> layers;
      const bool outlined = isPositiveLength(t);
      if (!inBank) layers.push_back(shadow({0, 0, t, t}, t * 5 / 24, kCarriedShadow));
      // The entry is drawn at the full icon side and then scaled, while shadow, outline and bounds
      // use the scaled side t directly. An icon of 60 with s at 0.5 makes t 30.
      layers.push_back(canvas::scaledElement(dockEntry(preview, item, iconSide), s));
      if (outlined) layers.push_back(canvas::carriedItemOutline({{0, 0, t, t}, t * 5 / 24}));
      return CarriedOverlay{hiddenElement(framed(std::move(layers), {0, 0, t, t})), {t, t}, {t * grip.x, t * grip.y}};
    }
    const Size size = carriedItemFrameSize(item, *layout, inBank);
    return CarriedOverlay{
        hiddenElement(carriedItemView(item, *layout, inBank)), size, {size.width * grip.x, size.height * grip.y}};
  }

  // The pile: up to three tiles, the first on top, and the count under them.
  double t = iconSide * s;
  // Over the pages the tile follows the layout scale. Over the App Bank it takes the bank's icon
  // side, or the full unscaled icon side while a folder of the bank is open.
  if (inBank) {
    const std::optional<editor::FolderViewingSession>& folder = model_->draft().openFolder.get();
    const bool bankFolderOpen = folder && folder->anchor().kind() == editor::FolderViewingAnchor::Kind::appBank;
    t = bankFolderOpen ? iconSide : AppBankFolderEditorGeometry::bankIconSide(*layout);
  }
  // The last two measures grow with the tile: 9.5 and 2 at a side of 38, 19 and 4 at 76. The first
  // is the same expression as the count's font size below, so change both together.
  const canvas::GroupCarryPreviewLayout pile(static_cast<int>(items.size()), {t, t}, 9.5 * t / 38, 2 * t / 38);
  const double pileX = (pile.outerSize.width - pile.pileSize.width) / 2;
  const double side = pile.tileSize.width;
  std::vector<Element> layers;
  // Runs backwards because later layers cover earlier ones: with three tiles v goes 2, 1, 0. The
  // decrement sits in the condition because an unsigned v can't drop below zero to end the loop.
  for (size_t v = pile.visibleIndices.size(); v-- > 0;) {
    // k picks the item and v the pile's offsets and rotations; the two must not be swapped.
    const auto k = static_cast<size_t>(pile.visibleIndices[v]);
    const Rect frame{pileX + pile.tileOffsets[v].width, pile.tileOffsets[v].height, side, side};
    Group tile;
    tile.bounds = frame;
    tile.rotationDegrees = pile.tileRotationDegrees[v];
    // As a child of the tile, the shadow belongs to the group that carries the rotation.
    tile.children.push_back(shadow(frame, side * 5 / 24, kTileShadow));
    tile.children.push_back(
        hiddenElement(canvas::offsetElement(preview.previewSection(items[k], {0, 0, side, side}), {frame.x, frame.y})));
    // Only the group's first item can get this extra layer, and only if the preview returns one.
    if (k == 0) {
      if (std::optional<Element> outline = preview.optionalSpacer(items[k], side)) {
        tile.children.push_back(canvas::offsetElement(std::move(*outline), {frame.x, frame.y}));
      }
    }
    layers.push_back(canvas::groupElement(std::move(tile)));
  }
  // The count is centred in the outer width, as the pile is, so the two share a middle line even
  // when their widths differ.
  if (pile.countLabel) {
    const Rect labelFrame{(pile.outerSize.width - pile.labelSize.width) / 2, pile.pileSize.height + pile.labelSpacing,
                          pile.labelSize.width, pile.labelSize.height};
    const canvas::TextRun label{
        .text = *pile.countLabel,
        .frame = labelFrame,
        .fontSize = 9.5 * t / 38,
        .weight = canvas::FontWeight::medium,
        .color = canvas::color(canvas::ColorRole::white),
        .lineLimit = 1,
        .minimumScaleFactor = 0.7,
        .alignment = canvas::TextAlignment::center,
    };
    // The label's shadow: the same text in black, blurred, one point lower.
    canvas::TextRun shade = label;
    // The group's bounds below repeat this step of 1; change both together.
    shade.frame.y += 1;
    shade.color = canvas::color(canvas::ColorRole::carriedShade);
    Group shading;
    shading.children.push_back(canvas::textElement(std::move(shade)));
    shading.bounds = {labelFrame.x, labelFrame.y + 1, labelFrame.width, labelFrame.height};
    shading.blurRadius = 1;
    // Pushed before the label, so the dark copy lies under the white text.
    layers.push_back(hiddenElement(canvas::groupElement(std::move(shading))));
    layers.push_back(canvas::textElement(label));
  }
  // The grip is taken on the outer size, not on the pile alone.
  return CarriedOverlay{hiddenElement(framed(std::move(layers), {0, 0, pile.outerSize.width, pile.outerSize.height})),
                        pile.outerSize,
                        {pile.outerSize.width * grip.x, pile.outerSize.height * grip.y}};
}

}  // namespace tessaloom::ui::window
