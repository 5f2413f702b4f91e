// A folder being created on the canvas: the folder and the apps gathered so far,
// beside the editor and without touching the draft until it is committed as one
// change.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "TessaloomLayout/editor/ItemGroupMoveSession.h"
#include "TessaloomLayout/model/Layout.h"
#include "TessaloomLayout/model/MoveDestination.h"

namespace tessaloom::editor {

class LayoutEditor;

class FolderCreationSession {
 public:
  static constexpr const char* kDefaultFolderName = "Folder";

  // A folder named "Folder" with one page of no slots, nothing gathered.
  FolderCreationSession(model::Layout layout, std::string folderID);

  const model::Layout& original() const { return original_; }
  const model::Folder& folder() const { return folder_; }
  const std::vector<std::string>& collected() const { return collected_; }
  const std::set<std::string>& released() const { return released_; }
  std::optional<int64_t> maximumPages() const { return maximumPages_; }

  // `original` without the gathered apps, with the new folder appended to `folders`
  // (placed nowhere yet).
  model::Layout layout() const;

  // Throw EditError; a failed operation leaves the session unchanged.
  void rename(const std::string& name);
  bool canCollect(const model::Item& item) const;
  void collect(const model::Item& item, int64_t pageIndex, int64_t slot);
  std::vector<ItemGroupPlacement> collectGroup(const std::vector<model::Item>& items, int64_t pageIndex,
                                               std::optional<int64_t> slot);
  void release(const std::vector<model::Item>& items);
  // Applies a held group's move to the editor during the session and moves the session
  // onto the editor's new layout. Throws EditError or LayoutValidationError.
  void moveGroup(const ItemGroupMoveSession& group, const ItemGroupDestination& destination, LayoutEditor& editor,
                 const std::optional<model::Layout>& capturedLayout);
  // Finishes: the folder is placed at `destination` and committed as one change.
  void commit(LayoutEditor& editor, const model::MoveDestination& destination) const;

  // Used by group planning while a folder is being created.
  void setOriginal(model::Layout layout) { original_ = std::move(layout); }

  bool operator==(const FolderCreationSession&) const = default;

 private:
  model::Layout original_;
  model::Folder folder_;
  std::vector<std::string> collected_;
  std::set<std::string> released_;
  std::optional<int64_t> maximumPages_;
};

}  // namespace tessaloom::editor
