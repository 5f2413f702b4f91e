// A group of items picked up at once, where it was taken from and the layout at
// pick-up; the plan of where the group lands for a destination; and the laying of
// several apps into a folder's pages.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "TessaloomLayout/model/Layout.h"
#include "TessaloomLayout/model/QualifiedWidgetAnchors.h"

namespace tessaloom::editor {

class FolderCreationSession;

// Where a group was taken from.
struct ItemGroupSource {
  enum class Kind {
    page,       // items placed on the Home page `pageID`
    dock,       // items in the Dock, picked up as shown with the Home page `pageID`
    workspace,  // items from anywhere: pages, Dock, App Bank and folders
    bank,       // items in the App Bank
  };
  Kind kind = Kind::workspace;
  std::string pageID;

  static ItemGroupSource page(std::string id) { return {Kind::page, std::move(id)}; }
  static ItemGroupSource dock(std::string id) { return {Kind::dock, std::move(id)}; }
  static ItemGroupSource workspace() { return {Kind::workspace, {}}; }
  static ItemGroupSource bank() { return {Kind::bank, {}}; }

  bool operator==(const ItemGroupSource& o) const {
    return kind == o.kind && ((kind != Kind::page && kind != Kind::dock) || model::sameText(pageID, o.pageID));
  }
};

// Where a carried group is dropped. Unlike MoveDestination::dock, `dock` inserts at
// `index`, counted in the Dock as it stood at pick-up.
struct ItemGroupDestination {
  enum class Kind { page, dock, folder, bank };
  Kind kind = Kind::bank;
  std::string id;                     // page or folder id
  int64_t column = 0;                 // page
  int64_t row = 0;                    // page
  int64_t index = 0;                  // dock
  std::optional<int64_t> folderPage;  // folder
  std::optional<int64_t> folderSlot;  // folder

  static ItemGroupDestination page(std::string id, int64_t column, int64_t row) {
    ItemGroupDestination d;
    d.kind = Kind::page;
    d.id = std::move(id);
    d.column = column;
    d.row = row;
    return d;
  }
  static ItemGroupDestination dock(int64_t index) {
    ItemGroupDestination d;
    d.kind = Kind::dock;
    d.index = index;
    return d;
  }
  static ItemGroupDestination folder(std::string id, std::optional<int64_t> page = std::nullopt,
                                     std::optional<int64_t> slot = std::nullopt) {
    ItemGroupDestination d;
    d.kind = Kind::folder;
    d.id = std::move(id);
    d.folderPage = page;
    d.folderSlot = slot;
    return d;
  }
  static ItemGroupDestination bank() { return {}; }

  bool operator==(const ItemGroupDestination& o) const;
};

// Where one item of a group lands.
struct ItemGroupPlacement {
  enum class Kind { page, bank, dock, folder };
  Kind kind = Kind::bank;
  model::Item item;
  model::CellRect cells;  // page
  int64_t index = 0;      // bank, dock
  int64_t page = 0;       // folder
  int64_t slot = 0;       // folder

  static ItemGroupPlacement onPage(model::Item item, model::CellRect cells) {
    ItemGroupPlacement p;
    p.kind = Kind::page;
    p.item = std::move(item);
    p.cells = cells;
    return p;
  }
  static ItemGroupPlacement inBank(model::Item item, int64_t index) {
    ItemGroupPlacement p;
    p.kind = Kind::bank;
    p.item = std::move(item);
    p.index = index;
    return p;
  }
  static ItemGroupPlacement inDock(model::Item item, int64_t index) {
    ItemGroupPlacement p;
    p.kind = Kind::dock;
    p.item = std::move(item);
    p.index = index;
    return p;
  }
  static ItemGroupPlacement inFolder(model::Item item, int64_t page, int64_t slot) {
    ItemGroupPlacement p;
    p.kind = Kind::folder;
    p.item = std::move(item);
    p.page = page;
    p.slot = slot;
    return p;
  }

  bool operator==(const ItemGroupPlacement& o) const;
};

// The layout a group move would produce and where each item lands, in the session's
// item order. `editsFolder`: the move changes folder contents.
struct ItemGroupMovePlan {
  model::Layout original;
  model::Layout layout;
  std::vector<ItemGroupPlacement> placements;
  bool editsFolder = false;

  bool operator==(const ItemGroupMovePlan&) const = default;
};

// The folder after laying apps in, and where each app landed (item, page, slot).
struct FolderGroupPlacement {
  model::Folder folder;
  std::vector<ItemGroupPlacement> placements;  // all of kind folder
};

class ItemGroupMoveSession {
 public:
  // Where an app taken out of a folder stood.
  struct FolderSourceLocation {
    std::string folderID;
    int64_t page = 0;
    int64_t slot = 0;
    bool operator==(const FolderSourceLocation& o) const {
      return model::sameText(folderID, o.folderID) && page == o.page && slot == o.slot;
    }
  };

  // The session when the pick-up passes the rules, none otherwise. The items come out
  // in placing order.
  static std::optional<ItemGroupMoveSession> make(const std::vector<model::Item>& items, const ItemGroupSource& source,
                                                  const model::Layout& layout);

  const std::vector<model::Item>& items() const { return items_; }
  const ItemGroupSource& source() const { return source_; }
  const model::Layout& original() const { return original_; }
  const std::unordered_map<model::Item, model::Placement, model::ItemHash>& sourcePlacements() const {
    return sourcePlacements_;
  }
  const std::unordered_map<model::Item, FolderSourceLocation, model::ItemHash>& folderOrigins() const {
    return folderOrigins_;
  }
  std::optional<FolderSourceLocation> folderOrigin(const model::Item& item) const;

  // --- Planning (never throws; none where the group does not fit) ---

  std::optional<ItemGroupMovePlan> planMove(const ItemGroupDestination& destination) const;
  // The first widget of the group whose planned cells on a page the anchor rule
  // refuses, with its cells.
  std::optional<std::pair<model::CellRect, model::WidgetAnchorRefusal>> refusalReason(
      const ItemGroupDestination& destination, const std::optional<model::Layout>& capturedLayout) const;
  // None when refusalReason refuses, else planMove.
  std::optional<ItemGroupMovePlan> plan(const ItemGroupDestination& destination,
                                        const std::optional<model::Layout>& capturedLayout) const;

  // The same while a new folder is being created (the group was picked up on the
  // creation's resulting layout).
  std::optional<ItemGroupMovePlan> planMove(const ItemGroupDestination& destination,
                                            const FolderCreationSession& folderCreation) const;
  std::optional<ItemGroupMovePlan> plan(const ItemGroupDestination& destination,
                                        const FolderCreationSession& folderCreation,
                                        const std::optional<model::Layout>& capturedLayout) const;

  // Lays `items` (apps) into the folder from (page, slot) onwards, filling free slots
  // or, in insert mode, sliding in among the drop page's apps. `pageLimit` is already
  // clamped to 0...15. Throws EditError.
  static FolderGroupPlacement folderPlacement(const std::vector<model::Item>& items, const model::Folder& folder,
                                              int64_t page, std::optional<int64_t> slot, int64_t pageLimit,
                                              bool insertMode);

  bool operator==(const ItemGroupMoveSession& o) const;

 private:
  ItemGroupMoveSession() = default;

  std::vector<model::Item> items_;
  ItemGroupSource source_;
  model::Layout original_;
  std::unordered_map<model::Item, model::Placement, model::ItemHash> sourcePlacements_;
  std::unordered_map<model::Item, FolderSourceLocation, model::ItemHash> folderOrigins_;
};

}  // namespace tessaloom::editor
