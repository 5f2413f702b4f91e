// One item held by the pointer (or by an agent tool or the practice script) together
// with the layout it was picked up from. Every answer is computed on that layout; the
// drop itself goes through the editor.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "TessaloomLayout/model/Layout.h"
#include "TessaloomLayout/model/MoveDestination.h"

namespace tessaloom::editor {

class LayoutEditor;

class ItemMoveSession {
 public:
  // Where an app in a placed folder stands: folder, zero-based folder page and slot.
  struct FolderOrigin {
    std::string folderID;
    int64_t page = 0;
    int64_t slot = 0;
    bool operator==(const FolderOrigin& o) const {
      return model::sameText(folderID, o.folderID) && page == o.page && slot == o.slot;
    }
  };

  // A session, or none when the item cannot be picked up.
  static std::optional<ItemMoveSession> make(const model::Item& item, const model::Layout& layout);

  // The first slot holding the app in a folder that is itself placed (in the Dock, the
  // App Bank, or on a Home page without unresolved items). None for anything else.
  static std::optional<FolderOrigin> folderOrigin(const model::Item& item, const model::Layout& layout);

  const model::Item& item() const { return item_; }
  const model::Layout& original() const { return original_; }

  std::optional<FolderOrigin> folderOrigin() const { return folderOrigin(item_, original_); }
  // The item's cells on its source page (a banked widget: its remembered cells; else
  // 0, 0, 1 x 1).
  model::CellRect sourceCells() const;
  // The source size placed at (column, row).
  model::CellRect footprint(int64_t column, int64_t row) const;
  // The layout a drop at `destination` would produce; none when the drop would be
  // refused or the original is not valid.
  std::optional<model::Layout> previewLayout(const model::MoveDestination& destination) const;
  // The item a drop at `destination` would push aside, if any.
  std::optional<model::Item> occupant(const model::MoveDestination& destination) const;
  // The drop. Throws EditError(staleItemPickup) when the editor's draft is no longer the
  // layout of the pickup, else whatever the move throws.
  void commit(const model::MoveDestination& destination, LayoutEditor& editor) const;

  bool operator==(const ItemMoveSession& o) const { return item_ == o.item_ && original_ == o.original_; }

 private:
  ItemMoveSession(model::Item item, model::Layout original)
      : item_(std::move(item)), original_(std::move(original)), originalValidity_(std::make_shared<Validity>()) {}

  // Whether `original` is structurally valid at `editing`, found on first use and kept
  // by the session and its copies (they share the unchanging original).
  bool originalIsValid() const;

  struct Validity {
    std::atomic<int> known{-1};  // -1 not yet known, else 0 or 1
  };

  model::Item item_;
  model::Layout original_;
  std::shared_ptr<Validity> originalValidity_;
};

}  // namespace tessaloom::editor
