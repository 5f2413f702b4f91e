// The draft the owner edits, the layout it started from, and the undo history. Every
// change enters through `commit`, which validates the candidate against the current
// draft first, so a layout held here has always passed validation.
//
// Operations work on a copy of `current` and change the editor only in their last
// step: one that throws leaves the editor exactly as it was. History entries are whole
// layouts whose large parts are shared with their neighbours until one changes.
//
// An editor that knows its layouts are valid checks a candidate only where it differs
// from the layout it came from (LayoutValidator::validateEdit); whatever that check cannot
// prove sound goes to the full validation, so the issues are always those the full
// validation would give.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "TessaloomLayout/editor/EditError.h"
#include "TessaloomLayout/editor/ItemGroupMoveSession.h"
#include "TessaloomLayout/editor/ItemMoveSession.h"
#include "TessaloomLayout/editor/LayoutIssue.h"
#include "TessaloomLayout/model/Layout.h"
#include "TessaloomLayout/model/MoveDestination.h"

namespace tessaloom::editor {

class FolderCreationSession;

class LayoutEditor {
 public:
  static constexpr int64_t maximumNameLength = 64;

  // Validates the layout at `editing`; throws LayoutValidationError with the issues.
  explicit LayoutEditor(model::Layout layout);
  // Validates the layout at `stage`; throws LayoutValidationError with the issues.
  LayoutEditor(model::Layout layout, ValidationStage stage);
  // Validates at `completeProposal`.
  static LayoutEditor initCompleteProposal(model::Layout layout);
  // original = current = layout, empty history, no validation: the scratch editors that
  // try a move on a copy.
  static LayoutEditor scratch(model::Layout layout);

  const model::Layout& original() const { return original_; }
  const model::Layout& current() const { return current_; }
  const std::vector<model::Layout>& history() const { return history_; }
  bool canUndo() const { return !history_.empty(); }

  // --- Whole-layout operations ---

  // Validates `candidate` against `current` as a manual edit; throws
  // LayoutValidationError. A candidate equal to `current` adds no history entry.
  void commit(const model::Layout& candidate, bool allowsFolderDefinitionChanges);
  void replaceCurrent(const model::Layout& candidate) { commit(candidate, false); }
  void replaceCurrentAllowingFolderChanges(const model::Layout& candidate) { commit(candidate, true); }
  // Validates the draft against `original`; throws LayoutValidationError.
  void restoreDraft(const model::Layout& draft);
  void resetToOriginal();
  bool undo();
  // Gives `original`, `current` and every history entry the provenance of `layout`,
  // which must equal `original` in everything else; throws LayoutValidationError with
  // the single issue acquisitionChanged.
  void adoptAcquisition(const model::Layout& layout);

  // --- Pages --- (throw EditError or LayoutValidationError)

  void reorderPages(const std::vector<std::string>& pageIDs);
  // Returns the new page's id (a fresh upper-case UUID when none is given).
  std::string insertPage(int64_t index, const std::optional<std::string>& id = std::nullopt);
  void deletePage(const std::string& pageID);
  void renamePage(const std::string& pageID, const std::string& name);

  // The trimmed name; when it differs from `existing`, throws EditError
  // nameHasDisallowedCharacters when it holds a control or text-direction character
  // (model/GivenNames.h) and nameTooLong when it is longer than 64 Unicode scalars. A name
  // equal to `existing` (one read from the phone) passes as it is. May be empty.
  static std::string normalizedName(const std::string& proposed, const std::optional<std::string>& existing);

  // --- Items ---

  void moveItem(const model::Item& item, const model::MoveDestination& destination);

  // --- Folders ---

  void moveItemIntoFolder(const ItemMoveSession& session, const std::string& folderID, int64_t pageIndex, int64_t slot);
  void placeItemInFolderSlot(const ItemMoveSession& session, const std::string& folderID, int64_t pageIndex,
                             int64_t slot);
  void renameFolder(const std::string& folderID, const std::string& name);
  void deleteFolder(const std::string& folderID);
  // The index in `folders` of a folder that may be edited; throws EditError.
  size_t folderIndex(const std::string& folderID) const;

  // --- Folder creation and group moves ---

  // Places the session's new folder at `destination` and commits the session's layout
  // as one change.
  void createFolder(const FolderCreationSession& session, const model::MoveDestination& destination);
  // A folder with one empty page, in one step; returns its id (a fresh UUID when none
  // is given).
  std::string createNamedFolder(const std::string& name, const model::MoveDestination& destination,
                                const std::optional<std::string>& folderID = std::nullopt);
  void applyGroupMove(const ItemGroupMoveSession& session, const ItemGroupDestination& destination,
                      const std::optional<model::Layout>& capturedLayout);
  void applyGroupMovePlan(const ItemGroupMovePlan& plan);

  // On a layout under construction: the listed pages of the folder keep only their
  // apps and go when empty; a folder left without pages leaves the layout entirely.
  static void compactFolderPages(const std::string& folderID, const std::set<int64_t>& pageIndices,
                                 model::Layout& layout);

  // Equal when original, current and history are equal.
  bool operator==(const LayoutEditor& other) const;

 private:
  friend class ItemMoveSession;

  LayoutEditor() = default;
  // A scratch editor on a layout the caller has validated structurally at `editing`.
  static LayoutEditor scratchOfValidLayout(model::Layout layout);
  // Validates `candidate` as an edit of `current` (or, for restoreDraft, of `original`).
  LayoutIssues validateAgainst(const model::Layout& candidate, const model::Layout& baseline,
                               bool allowsFolderDefinitionChanges) const;
  void moveFolderChildOut(const ItemMoveSession& session, const model::MoveDestination& destination);
  // Appends `current` to the history and makes `next` current.
  void advance(model::Layout next);

  model::Layout original_;
  model::Layout current_;
  std::vector<model::Layout> history_;
  // Every layout this editor holds is known to be structurally valid at `editing`: it was
  // validated on creation, and every later layout passed a commit or a restore. Edits are
  // then validated by what they change; a scratch editor on an unchecked layout
  // validates both layouts in full.
  bool validated_ = false;
};

}  // namespace tessaloom::editor
