// The App Bank panel: its header, the bank cells, the feedback of carries, groups and marquees
// over them, and the editor of a folder opened from the bank.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>

#include "TessaloomApp/ui/canvas/CarriedItemPresentation.h"
#include "TessaloomApp/ui/canvas/Palette.h"
#include "TessaloomApp/ui/window/AppBankFolderEditorGeometry.h"
#include "TessaloomApp/ui/window/LeftWorkspaceColumn.h"
#include "TessaloomApp/ui/window/LeftWorkspaceColumnAppBank.h"
#include "TessaloomApp/ui/window/LeftWorkspaceColumnRows.h"
#include "TessaloomApp/workspace/WorkspaceDraft.h"
#include "TessaloomApp/workspace/WorkspaceReadSession.h"
#include "TessaloomLayout/editor/FolderCreationSession.h"
#include "TessaloomLayout/editor/ItemMoveSession.h"
#include "TessaloomLayout/model/PhoneContentGeometry.h"
#include "platform/text/UnicodeText.h"

namespace tessaloom::ui::window {

namespace {

using Bank = AppBankFolderEditorGeometry;
using canvas::Color;
using canvas::Element;
using canvas::Group;
using canvas::Shape;
using model::Item;

// The sample apps the walkthrough parks in the practice layout's App Bank, in order; the
// last one ends the sample group.
const std::array<std::string_view, 4> kSampleBankGroup{"sample-stocks", "sample-tips", "sample-measure",
                                                       "sample-find-my"};
// These names tie the panel to the walkthrough: each is published in `panel.anchors` during
// practice sessions only. `kSampleGroupAreaAnchor` is also compared with
// `inputs_.walkthroughHighlight` to light the outline, so a changed string must change on the side
// that sets the highlight too.
constexpr std::string_view kBankAnchor = "sampleBank";
constexpr std::string_view kSampleGroupAreaAnchor = "sampleBankGroupArea";
constexpr std::string_view kSampleGroupEndAnchor = "sampleBankGroupEnd";

// The page the bank folder editor's preview is drawn for: it has no items of its own.
constexpr const char* kFolderEditorPageID = "app-bank-folder-editor";

// Opacity of a cell whose item is being carried: the item stays faintly visible at the place it
// was taken from.
constexpr double kDimmedOpacity = 0.18;
// Opacity of the displaced item's picture, drawn at the carried item's bank cell.
constexpr double kGhostOpacity = 0.45;

constexpr Color kMarqueeColor = canvas::color(canvas::ColorRole::marquee);
constexpr Color kSelectionBorderColor = canvas::color(canvas::ColorRole::selectionRing);
constexpr Color kLandingFill = canvas::color(canvas::ColorRole::landingFill);
constexpr Color kLandingBorder = canvas::color(canvas::ColorRole::markerStroke);
constexpr Color kTargetFill = canvas::color(canvas::ColorRole::groupFolderFill);
constexpr Color kWalkthroughOutlineColor = canvas::color(canvas::ColorRole::walkthroughCallout);

bool contains(const std::vector<Item>& items, const Item& item) {
  return std::find(items.begin(), items.end(), item) != items.end();
}

// The position of the first match of `item` in `items`.
std::optional<int64_t> positionOf(const std::vector<Item>& items, const Item& item) {
  // A linear search by `Item` equality. The result is an index into the list passed in, so it may
  // go to the `Bank` frame functions only when that list is the bank of the same layout.
  const auto found = std::find(items.begin(), items.end(), item);
  if (found == items.end()) return std::nullopt;
  return static_cast<int64_t>(found - items.begin());
}

// Takes an element out of both pointer hits and accessibility. Feedback drawn over the cells goes
// through here, so it neither catches events nor is announced as a second item.
Element hidden(Element element) {
  element.hitTransparent = true;
  element.accessibilityHidden = true;
  return element;
}

// `children` composed together within `bounds` at `opacity`.
Element layer(std::vector<Element> children, const Rect& bounds, double opacity = 1) {
  Group group;
  group.children = std::move(children);
  group.bounds = bounds;
  group.opacity = opacity;
  return canvas::groupElement(std::move(group));
}

// A rounded rectangle over `frame`, filled, with a border of `lineWidth` drawn inside it.
Element borderedRectangle(const Rect& frame, double cornerRadius, std::optional<Color> fill,
                          const canvas::Stroke& border, canvas::CornerStyle corners = canvas::CornerStyle::continuous) {
  std::vector<Element> parts;
  if (fill) {
    parts.push_back(canvas::shapeElement(
        Shape{Shape::Kind::roundedRectangle, frame, cornerRadius, corners, canvas::Fill{*fill}, std::nullopt}, true));
  }
  // A stroke runs along the middle of its path, so the path moves in by half the line width to
  // keep the border within `frame`. With a width of 2 and radius 8, a 100-wide frame gets a path
  // 98 wide starting at 1, with radius 7. The clamps to 0 keep a frame thinner than its border
  // from producing negative sizes.
  const double inset = border.width / 2;
  const Rect inner{frame.x + inset, frame.y + inset, std::max(frame.width - border.width, 0.0),
                   std::max(frame.height - border.width, 0.0)};
  parts.push_back(canvas::shapeElement(
      Shape{Shape::Kind::roundedRectangle, inner, std::max(cornerRadius - inset, 0.0), corners, std::nullopt, border},
      true));
  // The result is a group even when there is no fill and it has one child. `appBankPanel` relies
  // on this when it sets the opacity of the walkthrough ring through `std::get<Group>`, which
  // throws for other content.
  return hidden(layer(std::move(parts), frame));
}

Rect unionOf(const Rect& a, const Rect& b) {
  const double minX = std::min(a.minX(), b.minX());
  const double minY = std::min(a.minY(), b.minY());
  return {minX, minY, std::max(a.maxX(), b.maxX()) - minX, std::max(a.maxY(), b.maxY()) - minY};
}

// "<n> item" for one, "<n> items" otherwise.
std::string itemCountText(int64_t count) {
  // 48 bytes are enough for every value: the longest 64-bit number takes 20 characters with its
  // sign, " items" takes 6 and the terminator 1.
  char text[48];
  std::snprintf(text, sizeof text, "%lld %s", static_cast<long long>(count), count == 1 ? "item" : "items");
  return text;
}

// Whether a listed bank item gets a cell: an app already collected into the folder being
// made, and the bank folder whose editor is open, do not.
bool isBankItemShown(const workspace::WorkspaceModel& model, const Item& item) {
  // Only apps are checked against the collected list, so folders and widgets in the bank keep
  // their cells while a folder is being made.
  if (item.kind == Item::Kind::app) {
    if (const std::optional<editor::FolderCreationSession>& creation = model.draft().folderCreation().get()) {
      const std::vector<std::string>& collected = creation->collected();
      if (std::any_of(collected.begin(), collected.end(),
                      [&](const std::string& id) { return model::sameText(id, item.id); })) {
        return false;
      }
    }
  }
  // The anchor kind matters: a folder opened from elsewhere than the App Bank hides no bank cell.
  const std::optional<editor::FolderViewingSession>& open = model.draft().openFolder.get();
  return !(open && open->anchor().kind() == editor::FolderViewingAnchor::Kind::appBank &&
           item == Item::folder(open->folderID()));
}

// What the carry in progress tells the bank cells.
struct CarryState {
  // Both pickups are references into the model's draft, so a `CarryState` is good only for the
  // drawing pass that made it. `occupant` is a copy, filled in only when there is both a carried
  // item and a target for it.
  const std::optional<editor::ItemMoveSession>& itemPickup;
  const std::optional<editor::ItemGroupMoveSession>& groupPickup;
  std::optional<Item> occupant;
};

// A group carry is checked first and a single item second; an item in neither is drawn at full
// opacity.
double bankCellOpacity(const CarryState& carry, const Item& item) {
  if (carry.groupPickup) {
    const editor::ItemGroupSource::Kind source = carry.groupPickup->source().kind;
    // Only groups taken from the workspace or the bank dim their cells. For a group from another
    // source, the bank cells stay as they are.
    if ((source == editor::ItemGroupSource::Kind::workspace || source == editor::ItemGroupSource::Kind::bank) &&
        contains(carry.groupPickup->items(), item)) {
      return kDimmedOpacity;
    }
  }
  if (carry.itemPickup && carry.itemPickup->item() == item) {
    // With an occupied target, a carried folder or widget disappears from its cell (0), leaving
    // the place to the occupant's ghost. A carried app stays at 0.18 either way, as does a folder
    // or widget over a free target.
    return item.kind != Item::Kind::app && carry.occupant ? 0 : kDimmedOpacity;
  }
  return 1;
}

// The records a bank item's picture reads, found once for the whole bank: a bank holds
// hundreds of items, and each picture looks its names up in the layout's app list.
class BankItemRecords {
 public:
  // The map keeps pointers to the layout's apps and views of their identifiers, not copies. The
  // layout and its app list must therefore outlive this object and stay unchanged while it is
  // used.
  explicit BankItemRecords(const model::Layout& layout) : layout_(layout) {
    apps_.reserve(layout.apps->size());
    // The first of canonically equal identifiers wins, as a scan of the list finds it.
    for (const model::App& app : *layout.apps) apps_.try_emplace(app.id, &app);
  }

  // The apps an item's picture names: an app's own record, a folder's apps.
  model::Shared<std::vector<model::App>> appsFor(const Item& item) const {
    std::vector<model::App> records;
    const auto add = [&](const std::string& id) {
      // An identifier without a record in the layout is skipped, so the result can be shorter than
      // the list of names asked for.
      if (const auto found = apps_.find(std::string_view(id)); found != apps_.end()) records.push_back(*found->second);
    };
    if (item.kind == Item::Kind::app) add(item.id);
    // A folder's records come page by page and slot by slot, with empty slots skipped: pages [a,
    // none, b] and [c] give a, b, c. A widget matches neither branch and gets an empty list, which
    // is why `bankCell` gives widgets the full app list instead.
    if (item.kind == Item::Kind::folder) {
      for (const model::Folder& folder : layout_.folders) {
        if (!model::sameText(folder.id, item.id)) continue;
        for (const auto& page : folder.pages) {
          for (const std::optional<std::string>& slot : page) {
            if (slot) add(*slot);
          }
        }
        // Only the first folder with this identifier counts.
        break;
      }
    }
    return model::Shared<std::vector<model::App>>(std::move(records));
  }

 private:
  const model::Layout& layout_;
  // Hashing and equality both work on canonical equivalence, so an identifier spelled with
  // different but canonically equal Unicode sequences still finds its app. The two must be changed
  // together, or equal keys could land in different buckets.
  std::unordered_map<std::string_view, const model::App*, text::CanonicalHash, text::CanonicalEqual> apps_;
};

// The cell of the listed item at `index`: its preview cell (spanning its source cells only
// for a widget) scaled to fit its bank frame. `preview` draws with the working layout; while
// an app or folder is drawn, it holds only the app records that picture names.
Element bankCell(const LeftWorkspaceColumn& column, canvas::PhonePreview& preview, const BankItemRecords& records,
                 const CarryState& carry, const Item& item, const model::Layout& layout, const Rect& frame,
                 double opacity) {
  const bool widget = item.kind == Item::Kind::widget;
  model::CellRect cells{0, 0, 1, 1};
  if (widget) {
    // When no move session can be made for the widget, the 1 × 1 cell set above stays in force.
    if (const auto session = editor::ItemMoveSession::make(item, layout)) cells = session->sourceCells();
  }
  const Rect natural = preview.geometry.cellFrame(cells);
  // The scale is found from the item's natural size and applied before the offset below, so
  // `frame.x` and `frame.y` stay in panel units. In the other order, a scale of 0.5 would also
  // halve an offset of 40 to 20.
  const double s = canvas::fitScale(natural.width, natural.height, frame.width, frame.height);
  Element content;
  if (carry.itemPickup && carry.itemPickup->item() == item) {
    // Only the carried item may take its Dock look.
    content = column.itemPreviewCell(item, layout, widget);
  } else {
    // `preview` is shared by all the cells and changed here. Each call on this branch sets the app
    // list anew before drawing, so nothing left by the previous cell is read and nothing needs
    // restoring.
    preview.layout.apps = widget ? layout.apps : records.appsFor(item);
    content = preview.itemAccessibilityText(item, widget);
  }
  Element cell =
      layer({canvas::offsetElement(canvas::scaledElement(std::move(content), s), {frame.x, frame.y})}, frame, opacity);
  // Pointer hits pass through the cell, but unlike the feedback made by `hidden` it stays visible
  // to accessibility.
  cell.hitTransparent = true;
  return cell;
}

}  // namespace

// Reads the column's private model and inputs through friendship. The column declares both before
// its parts, so they exist by the time this part is built.
LeftWorkspaceColumnAppBank::LeftWorkspaceColumnAppBank(LeftWorkspaceColumn& column)
    : column_(column), model_(column.model_), inputs_(column.inputs_) {}

// Builds the whole panel anew from the model's current state and changes nothing in the model.
// Without a working layout it returns early, with only the size, the texts and, in practice, the
// anchor of the whole bank.
AppBankPanelComposition LeftWorkspaceColumnAppBank::appBankPanel() const {
  const workspace::WorkspaceModel& model = *model_;
  const double width = inputs_.width;
  AppBankPanelComposition panel;
  panel.size = {width, inputs_.bankHeight};

  // `layout` is obtained from `working`, so `working` has to stay in scope for the rest of the
  // method. The pointer is null when there is no working layout.
  const WorkingLayout working(model);
  const model::Layout* layout = working.get();
  // The count is that of the working layout's bank, not of the cells drawn below, which can differ
  // while a folder is being made or is open.
  panel.countText = itemCountText(layout ? static_cast<int64_t>(layout->bank->size()) : 0);
  if (!layout || layout->bank->empty()) {
    panel.emptyText =
        model.readSession().capture.get() ? "No items placed here." : "Drag apps here while reorganizing.";
  }
  const bool practice = model.isPracticeSession();
  // Added before the return below, so the walkthrough can point at the bank even when there is no
  // layout.
  if (practice) panel.anchors.push_back({std::string(kBankAnchor), {0, 0, width, inputs_.bankHeight}});
  if (!layout) return panel;

  // ---- Cells ----
  const std::optional<editor::FolderCreationSession>& creation = model.draft().folderCreation().get();
  // While a folder is being made, the cells come from the bank as it was at the start, and
  // `isBankItemShown` drops the collected apps. Indices count the dropped items too, so the others
  // keep their places: with a, b, c in the bank and b collected, c stays at index 2 and a gap
  // shows at 1.
  const std::vector<Item>& listed = creation ? *creation->original().bank : *layout->bank;
  const std::optional<editor::ItemMoveSession>& itemPickup = model.draft().itemPickup.get();
  const std::optional<model::MoveDestination>& itemTarget = model.draft().itemTarget.get();
  CarryState carry{itemPickup, model.draft().groupPickup.get(), std::nullopt};
  if (itemPickup && itemTarget) carry.occupant = itemPickup->occupant(*itemTarget);

  canvas::PhonePreview preview = detail::singleItemPreview(model, *layout);
  const BankItemRecords records(*layout);
  const std::optional<Item> groupEnd =
      practice ? std::optional(Item::app(std::string(kSampleBankGroup.back()))) : std::nullopt;
  panel.cells.reserve(listed.size());
  for (size_t position = 0; position < listed.size(); ++position) {
    const Item& item = listed[position];
    if (!isBankItemShown(model, item)) continue;
    const auto index = static_cast<int64_t>(position);
    const Rect frame = Bank::itemFrame(index, *layout, width);
    const double opacity = bankCellOpacity(carry, item);
    // `element` already has the opacity applied, and the field repeats the value. Applying it
    // again when drawing would dim a carried item twice, from 0.18 to about 0.03.
    AppBankCell cell{.index = index,
                     .item = item,
                     .frame = frame,
                     .opacity = opacity,
                     .anchor = std::nullopt,
                     .element = bankCell(column_, preview, records, carry, item, *layout, frame, opacity)};
    // This anchor exists only when the last sample app has a cell: once it leaves the bank or is
    // collected into a new folder, the anchor is gone.
    if (groupEnd && item == *groupEnd) {
      cell.anchor = std::string(kSampleGroupEndAnchor);
      panel.anchors.push_back({std::string(kSampleGroupEndAnchor), frame});
    }
    panel.cells.push_back(std::move(cell));
  }

  // ---- Walkthrough outline around the sample group ----
  if (practice) {
    std::optional<Rect> area;
    double firstWidth = 0;
    // Sample apps no longer in the working bank are skipped, and the area is the union of the
    // frames of those that remain. With none left there is no outline and no area anchor.
    for (const std::string_view id : kSampleBankGroup) {
      const std::optional<int64_t> index = positionOf(*layout->bank, Item::app(std::string(id)));
      if (!index) continue;
      const Rect frame = Bank::itemFrame(*index, *layout, width);
      // The width is taken from the first app found, and must be read before `area` is set in the
      // next statement.
      if (!area) firstWidth = frame.width;
      area = area ? unionOf(*area, frame) : frame;
    }
    if (area) {
      // The area grows to the right only, by two cell widths, and then by a margin of 4 on each
      // side. A union 200 wide whose first cell is 40 wide becomes 280, and its outline 288.
      area->width += 2 * firstWidth;
      const Rect outline{area->x - 4, area->y - 4, area->width + 8, area->height + 8};
      Element ring =
          borderedRectangle(outline, 8, std::nullopt, canvas::Stroke{kWalkthroughOutlineColor, 2, {4, 3}, 0});
      // The ring is part of every practice panel that has an area and is switched through its
      // opacity, 1 or 0. With no highlight set the comparison is false, so the ring stays
      // invisible.
      std::get<Group>(ring.content).opacity = inputs_.walkthroughHighlight == kSampleGroupAreaAnchor ? 1 : 0;
      panel.sampleGroupOutline = std::move(ring);
      panel.anchors.push_back({std::string(kSampleGroupAreaAnchor), outline});
    }
  }

  // ---- A single carried item ----
  if (carry.occupant && itemPickup) {
    // The ghost shows the target's occupant at the place the carried item holds in the bank. An
    // item carried from elsewhere has no position there, so no ghost is drawn.
    if (const std::optional<int64_t> index = positionOf(*layout->bank, itemPickup->item())) {
      const Rect frame = Bank::itemFrame(*index, *layout, width);
      Element ghost =
          canvas::offsetElement(column_.itemPreviewCell(*carry.occupant, *layout, false), {frame.x, frame.y});
      panel.displacedItemGhost =
          hidden(layer({std::move(ghost)}, {frame.x, frame.y, frame.width, frame.height}, kGhostOpacity));
    }
  }
  if (const std::optional<Item> held = model.draft().carriedItem(); held && model.draft().carriedItemInBank.get()) {
    const Size size = column_.carriedItemFrameSize(*held, *layout, true);
    const Point grip = model.draft().itemGripFraction;
    // The grip is a fraction of the item's size, so the same part stays under the pointer when the
    // size differs between the bank and the page row. For a 60 × 80 picture, a grip of (0.5, 0.25)
    // gives an offset of (30, 20).
    panel.carriedItem = AppBankCarriedPicture{
        hidden(column_.carriedItemView(*held, *layout, true)), size, {size.width * grip.x, size.height * grip.y}};
  }
  if (std::optional<CarriedOverlay> group = column_.carriedGroupOverlay(true)) {
    panel.carriedGroup = AppBankCarriedPicture{std::move(group->content), group->size, group->grabOffset};
  }

  // ---- Bank marquee ----
  if (const std::optional<workspace::ItemGroupMarqueePresentation>& marquee = model.draft().marqueeSelection.get();
      marquee && marquee->source.kind == editor::ItemGroupSource::Kind::bank) {
    // The marquee rectangle goes in first, followed by a ring for each selected item that is still
    // in the bank and has a content frame.
    panel.marquee.push_back(borderedRectangle(marquee->rect, 2, kMarqueeColor.withOpacity(0.09),
                                              canvas::Stroke{kMarqueeColor.withOpacity(0.7), 1, {}, 0}));
    for (const Item& item : marquee->items) {
      const std::optional<int64_t> index = positionOf(*layout->bank, item);
      if (!index) continue;
      if (const std::optional<Rect> content = Bank::contentFrame(*index, *layout, width)) {
        panel.marquee.push_back(
            borderedRectangle(*content, 4, std::nullopt, canvas::Stroke{kSelectionBorderColor, 1, {}, 0}));
      }
    }
  }

  // ---- A carried group: where it lands in the bank, or the bank folder it enters ----
  const std::optional<editor::ItemGroupDestination>& groupTarget = model.draft().groupTarget.get();
  if (groupTarget && groupTarget->kind == editor::ItemGroupDestination::Kind::bank) {
    // Without a valid plan no landing places are marked, even though the target is the bank.
    if (const std::optional<editor::ItemGroupMovePlan> plan = model_->draft().groupMovePlan()) {
      for (const editor::ItemGroupPlacement& placement : plan->placements) {
        if (placement.kind != editor::ItemGroupPlacement::Kind::bank) continue;
        // The index belongs to the layout the plan produces, so the frame is computed from
        // `plan->layout`. The current layout's bank may have a different length and order.
        panel.groupLandingPlaces.push_back(borderedRectangle(Bank::itemFrame(placement.index, plan->layout, width), 5,
                                                             kLandingFill, canvas::Stroke{kLandingBorder, 0.7, {}, 0}));
      }
    }
  }
  // With neither a page nor a slot, the target is the folder's icon as a whole rather than a place
  // inside an opened folder. A folder that is not in the bank has no position below, and so gets
  // no marker here.
  if (groupTarget && groupTarget->kind == editor::ItemGroupDestination::Kind::folder && !groupTarget->folderPage &&
      !groupTarget->folderSlot) {
    if (const std::optional<int64_t> index = positionOf(*layout->bank, Item::folder(groupTarget->id))) {
      if (const std::optional<Rect> content = Bank::contentFrame(*index, *layout, width)) {
        panel.folderTargetMarker =
            canvas::PhonePreview::SubtleSlotMarker{{content->width, content->height}, kTargetFill, kLandingBorder}.body(
                {content->x, content->y});
      }
    }
  }

  // ---- The editor of a folder opened from the bank ----
  const std::optional<editor::FolderViewingSession>& open = model.draft().openFolder.get();
  // The folder must still be in the working bank: if it has left while its session is open, no
  // editor is drawn.
  if (open && open->anchor().kind() == editor::FolderViewingAnchor::Kind::appBank &&
      contains(*layout->bank, Item::folder(open->folderID()))) {
    if (const std::optional<Rect> frame = Bank::editorFrame(*layout, width, inputs_.bankHeight)) {
      // The preview starts as that of an ordinary page, built for a page without items. The lines
      // below strip the carry, marquee and walkthrough state it may have brought along, so that
      // only the opened folder is drawn.
      canvas::PhonePreview editor = column_.pagePhonePreview(
          model::Page(kFolderEditorPageID, model::PageVisibility::visible, {}, model::Bytes()));
      editor.openFolder = open;
      editor.folderOnly = true;
      editor.itemPickup.reset();
      editor.itemTarget.reset();
      editor.marqueeSelection.reset();
      editor.carriedDraftFolderID.reset();
      editor.blockedWidgetTarget.reset();
      editor.walkthroughAddedPageID.reset();
      editor.walkthroughHighlight.reset();
      editor.pendingFolderChild.reset();
      // Taken from the draft's pickup, because the preview's own `itemPickup` has just been
      // cleared. It is empty when nothing is carried.
      editor.pendingFolderApp = itemPickup ? std::optional(itemPickup->item()) : std::nullopt;
      // Inside this editor a request to expand a folder does nothing.
      editor.expandFolder = [](const std::string&) {};
      panel.folderEditor = AppBankFolderEditor{*frame, std::move(editor)};
    }
  }
  return panel;
}

}  // namespace tessaloom::ui::window
