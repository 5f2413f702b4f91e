// Planning a held group's move while a new folder is being created. The group was picked
// up on the creation's resulting layout; a drop on the new folder gathers the apps into
// it, and any other drop must come out the same whether it happens before or after the
// folder creation, since the editor applies it to the layout without the new folder.
#include "TessaloomLayout/editor/EditError.h"
#include "TessaloomLayout/editor/FolderCreationSession.h"
#include "TessaloomLayout/editor/ItemGroupMoveSession.h"

namespace tessaloom::editor {

using namespace model;

std::optional<ItemGroupMovePlan> ItemGroupMoveSession::planMove(const ItemGroupDestination& destination,
                                                                const FolderCreationSession& folderCreation) const {
  if (!(original_ == folderCreation.layout())) return std::nullopt;

  if (destination.kind == ItemGroupDestination::Kind::folder && destination.folderPage && destination.folderSlot &&
      sameText(destination.id, folderCreation.folder().id)) {
    FolderCreationSession gathering = folderCreation;
    std::vector<ItemGroupPlacement> placements;
    try {
      placements = gathering.collectGroup(items_, *destination.folderPage, destination.folderSlot);
    } catch (const EditError&) {
      return std::nullopt;
    }
    return ItemGroupMovePlan{original_, gathering.layout(), std::move(placements), true};
  }

  auto withFolder = planMove(destination);
  if (!withFolder) return std::nullopt;
  const auto before = make(items_, source_, folderCreation.original());
  if (!before) return std::nullopt;
  auto withoutFolder = before->planMove(destination);
  if (!withoutFolder) return std::nullopt;

  FolderCreationSession moved = folderCreation;
  moved.setOriginal(std::move(withoutFolder->layout));
  if (!(moved.layout() == withFolder->layout)) return std::nullopt;
  return withFolder;
}

std::optional<ItemGroupMovePlan> ItemGroupMoveSession::plan(const ItemGroupDestination& destination,
                                                            const FolderCreationSession& folderCreation,
                                                            const std::optional<Layout>& capturedLayout) const {
  if (refusalReason(destination, capturedLayout)) return std::nullopt;
  return planMove(destination, folderCreation);
}

}  // namespace tessaloom::editor
