/*
 * Decides whether a widget's start cell is allowed on the 4 by 6 grid and words the refusal when
 * it is not. isRuleAnchor is the arithmetic core; isSupportedAnchor widens it with a position
 * found in a baseline layout, and placementRefusal turns a broken rule into two texts.
 * validateAnchors runs that over a whole layout and throws, while refusalForPlacing tests a single
 * move by building the layout as it would be afterwards and passing it on. No state is kept
 * between calls, and the layouts passed in are not changed.
 */
#include "TessaloomLayout/model/QualifiedWidgetAnchors.h"

#include <algorithm>
#include <string>

#include "TessaloomLayout/model/WidgetLabels.h"

namespace tessaloom::model::QualifiedWidgetAnchors {

namespace {

// The bounds written as plain numbers in placementRefusal (3, 5, 4 and 6) repeat this size, so
// they have to change together with it.
constexpr Grid kAnchorGrid{4, 6};

// The first page wins when an ID occurs twice. The result points into `layout` and must not
// outlive it.
const Page* firstPageWithID(const Layout& layout, std::string_view pageID) {
  for (const Page& page : layout.pages) {
    if (sameText(page.id, pageID)) return &page;
  }
  return nullptr;
}

// 0, 2, 4, ... up to 6 - height, each plus `offset`, joined with ", ".
std::string allowedRows(int64_t height, int64_t offset) {
  std::string rows;
  // The last start row is 6 - height: height 2 gives 0, 2, 4 and height 4 gives 0, 2. With offset
  // 1 the first list reads 1, 3, 5.
  for (int64_t r = 0; r <= kAnchorGrid.rows - height; r += 2) {
    if (!rows.empty()) rows += ", ";
    rows += std::to_string(r + offset);
  }
  return rows;
}

// Unlike firstPageWithID, this goes on to later pages that carry the same ID.
bool isReferencePlacement(const Layout& reference, std::string_view pageID, const Placement& placement) {
  for (const Page& page : reference.pages) {
    if (!sameText(page.id, pageID)) continue;
    for (const Placement& p : page.placements.get()) {
      if (p == placement) return true;
    }
  }
  return false;
}

}  // namespace

// Ranges are not looked at: row 8, column 0 passes, so callers have to test the span against the
// grid themselves. A 2 × 2 widget at column 2, row 4 passes; a 4 × 2 widget at row 1 does not.
bool isRuleAnchor(int64_t column, int64_t row, int64_t width, int64_t height) {
  if (row % 2 != 0) return false;
  if (width == 2 && height == 2) return column == 0 || column == 2;
  return column == 0;
}

bool isSupportedAnchor(int64_t column, int64_t row, int64_t width, int64_t height, std::string_view widgetID,
                       std::string_view pageID, const Layout* baseline) {
  if (isRuleAnchor(column, row, width, height)) return true;
  if (!baseline) return false;
  const Page* page = firstPageWithID(*baseline, pageID);
  if (!page) return false;
  const Item widget = Item::widget(std::string(widgetID));
  for (const Placement& p : page->placements.get()) {
    // The span has to match as well as the start cell, so a widget resized in place is judged by
    // the rule alone.
    if (p.item == widget && p.cells == CellRect{column, row, width, height}) return true;
  }
  return false;
}

std::optional<WidgetAnchorRefusal> placementRefusal(const Layout& reference, const Layout& layout, int64_t pageIndex,
                                                    const Placement& placement) {
  if (layout.grid != kAnchorGrid || placement.item.kind != Item::Kind::widget) return std::nullopt;
  const auto [c, r, w, h] = placement.cells;
  // Subtracted form, so that no sum can overflow.
  if (c < 0 || c > 3 || r < 0 || r > 5 || w < 1 || h < 1 || w > 4 - c || h > 6 - r) return std::nullopt;
  if (isRuleAnchor(c, r, w, h)) return std::nullopt;
  // Without this test a bad index would read outside the page list just below.
  if (pageIndex < 0 || pageIndex >= static_cast<int64_t>(layout.pages.size())) return std::nullopt;

  const std::string& widgetID = placement.item.id;
  const std::string& pageID = layout.pages[static_cast<size_t>(pageIndex)].id;
  const auto labels = WidgetLabelResolver::labels(layout);
  const auto label = labels.find(widgetID);
  const std::string appName = label != labels.end() ? label->second.appName : "Widget";

  const bool small = w == 2 && h == 2;
  const std::string columns0 = small ? "0 or 2" : "0";
  const std::string columns1 = small ? "1 or 3" : "1";
  // The note needs both facts: the placement came from the order-based draft, and the reference
  // still holds the same placement on that page. A widget moved elsewhere no longer matches and
  // gets no note.
  const bool derivedFromOrder =
      placement.origin == PlacementOrigin::orderBasedDraft && isReferencePlacement(reference, pageID, placement);
  const std::string note =
      derivedFromOrder ? " The position is generated from returned order, not measured on the iPhone." : "";

  // A 4 × 2 widget at zero-based row 1, column 0 is reported here with rows 0, 2, 4 and column 0;
  // the owner's message below gives the same place as row 2, column 1 and allows rows 1, 3, 5 and
  // column 1.
  std::string agentMessage = "Widget " + widgetID + " cannot start at zero-based row " + std::to_string(r) +
                             ", column " + std::to_string(c) + " on page " + pageID + ". A " + std::to_string(w) + "x" +
                             std::to_string(h) + " widget must start at row " + allowedRows(h, 0) + ", column " +
                             columns0 +
                             "; it may also stay at its captured position (the draft accepts that, but Apply "
                             "refuses an off-anchor widget) or go to the App Bank.";
  std::string message = appName + " on Home page " + std::to_string(pageIndex + 1) + ", row " + std::to_string(r + 1) +
                        ", column " + std::to_string(c + 1) +
                        " starts at a position where Tessaloom can\u2019t place a widget. This " + std::to_string(w) +
                        " \u00D7 " + std::to_string(h) + " widget must start in row " + allowedRows(h, 1) +
                        ", column " + columns1 + ". Move it to a free supported position or use Undo." + note;
  return WidgetAnchorRefusal(std::move(message), std::move(agentMessage));
}

void validateAnchors(const Layout& reference, const Layout& layout) {
  // placementRefusal makes the same test; doing it once here spares other grids the walk.
  if (layout.grid != kAnchorGrid) return;
  for (size_t i = 0; i < layout.pages.size(); ++i) {
    for (const Placement& placement : layout.pages[i].placements.get()) {
      if (auto refusal = placementRefusal(reference, layout, static_cast<int64_t>(i), placement)) throw *refusal;
    }
  }
}

std::optional<WidgetAnchorRefusal> refusalForPlacing(std::string_view widgetID, std::string_view pageID, int64_t column,
                                                     int64_t row, int64_t width, int64_t height, const Layout& layout,
                                                     const Layout* original) {
  if (layout.grid != kAnchorGrid) return std::nullopt;
  if (isSupportedAnchor(column, row, width, height, widgetID, pageID, &layout)) return std::nullopt;
  if (original && isSupportedAnchor(column, row, width, height, widgetID, pageID, original)) return std::nullopt;

  const CellRect cells{column, row, width, height};
  if (!cells.fitsInGrid(layout.grid)) return std::nullopt;
  bool listed = false;
  for (const PreservedItem& widget : layout.widgets) listed = listed || sameText(widget.id, widgetID);
  if (!listed) return std::nullopt;
  std::optional<size_t> pageIndex;
  for (size_t i = 0; i < layout.pages.size() && !pageIndex; ++i) {
    if (sameText(layout.pages[i].id, pageID)) pageIndex = i;
  }
  if (!pageIndex) return std::nullopt;

  const Item widget = Item::widget(std::string(widgetID));
  // The widget keeps the origin of its first placement on a page, or else the one stored with its
  // banked placement. A widget found in neither counts as placed by hand.
  std::optional<PlacementOrigin> origin;
  for (const Page& page : layout.pages) {
    for (const Placement& p : page.placements.get()) {
      if (!origin && p.item == widget) origin = p.origin;
    }
  }
  if (!origin) {
    for (const auto& [id, banked] : layout.bankedWidgetPlacements.get()) {
      if (!origin && sameText(id, widgetID)) origin = banked.origin;
    }
  }
  const Placement placement{widget, cells, origin.value_or(PlacementOrigin::manualDraft)};

  // The refusal's wording takes its labels from a whole layout, so the move is carried out on a
  // copy and `layout` stays as it was.
  Layout prospective = layout;
  auto& pages = prospective.pages.edit();
  for (Page& page : pages) {
    const auto& current = page.placements.get();
    // edit() copies shared storage, so pages that do not hold the widget are skipped and go on
    // sharing theirs.
    if (std::none_of(current.begin(), current.end(), [&](const Placement& p) { return p.item == widget; })) continue;
    std::erase_if(page.placements.edit(), [&](const Placement& p) { return p.item == widget; });
  }
  // The widget also leaves the bank and the banked placements; otherwise the copy would hold it in
  // two places.
  std::erase(prospective.bank.edit(), widget);
  std::erase_if(prospective.bankedWidgetPlacements.edit(),
                [&](const auto& entry) { return sameText(entry.first, widgetID); });
  pages[*pageIndex].placements.edit().push_back(placement);

  return placementRefusal(layout, prospective, static_cast<int64_t>(*pageIndex), placement);
}

}  // namespace tessaloom::model::QualifiedWidgetAnchors
