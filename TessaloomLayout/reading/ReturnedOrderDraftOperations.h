// The kinds of change that separate an edited draft from the layout it was edited from,
// and the classifier that names them. Every Apply path gates what it may write on the set
// of kinds; the installed-app evidence decides from it whether the inventory must be
// attached. Everything here is a pure computation that never fails.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "TessaloomLayout/model/Layout.h"

namespace tessaloom::reading {

// Declared in the order of allReturnedOrderDraftOperations. The raw string of each kind is
// its name exactly; it is the form a set of kinds takes wherever it leaves the process.
enum class ReturnedOrderDraftOperation {
  appPlacement,  // never named by classify; added by the paths that track cells
  withinPageAppOrder,
  crossPageAppMove,
  dockOrder,
  dockMembership,
  existingFolderPlacement,
  folderName,
  folderChildOrder,
  folderMembership,
  folderCreationOrRemoval,
  pageTopology,
  widgetPlacement,
  appLibraryMembership,
  inventoryAppAddition,
};

inline constexpr size_t kReturnedOrderDraftOperationCount = 14;
extern const std::array<ReturnedOrderDraftOperation, kReturnedOrderDraftOperationCount> allReturnedOrderDraftOperations;

// The kind's name, e.g. "dockOrder".
const char* rawValue(ReturnedOrderDraftOperation operation);
// Exact, case-sensitive match of a kind's name; none for anything else.
std::optional<ReturnedOrderDraftOperation> returnedOrderDraftOperationFromRaw(std::string_view raw);

using ReturnedOrderDraftOperationSet = std::set<ReturnedOrderDraftOperation>;

// True when every kind of `other` is in `set`.
bool isSuperset(const ReturnedOrderDraftOperationSet& set, const ReturnedOrderDraftOperationSet& other);

namespace ReturnedOrderDraftOperations {

// Where an item sits outside folders: a cell rectangle on a Home page, or a Dock slot.
struct TopLevelLocation {
  enum class Kind { page, dock };

  Kind kind = Kind::dock;
  std::string pageID;     // page only
  model::CellRect cells;  // page only
  int64_t index = 0;      // dock only

  static TopLevelLocation page(std::string id, model::CellRect cells) { return {Kind::page, std::move(id), cells, 0}; }
  static TopLevelLocation dock(int64_t index) { return {Kind::dock, {}, {}, index}; }

  // Both in the Dock at the same index, or both on the same page over the same cells.
  bool operator==(const TopLevelLocation& other) const;
};

// The first Dock entry of that kind and id, else the first page placement of it, pages and
// placements in stored order. None when the item is in a folder, in the App Bank, among
// the banked widgets or not in the layout.
std::optional<TopLevelLocation> topLevelLocation(std::string_view itemID, model::Item::Kind kind,
                                                 const model::Layout& layout);

// The kinds of change from `baseline` to `draft`; empty when nothing changed. The roles are
// not symmetric: only the baseline's apps and acquisition record are read for the moves of
// apps and for the installed apps the inventory added.
ReturnedOrderDraftOperationSet classify(const model::Layout& baseline, const model::Layout& draft);

// Whether the draft only reorders the read's Home pages: at least two distinct pages, the
// same pages in all three layouts in another order in the draft, nothing else changed, and
// no page holding an unreadable or unrecognised item.
bool isPageOrderOnlyChange(const model::Layout& read, const model::Layout& baseline, const model::Layout& draft);

}  // namespace ReturnedOrderDraftOperations

}  // namespace tessaloom::reading
