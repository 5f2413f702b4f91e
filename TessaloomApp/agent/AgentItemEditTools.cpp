// The single edits an agent makes on the working draft, as the owner makes them on the
// canvas: move an item, reorder, add, rename and delete pages, create, rename and delete
// folders, and close whatever edit gesture is open. Every edit but cancel_editing runs in
// the edit runner, so a refused edit leaves the draft, its Undo history and the revision
// as they were.
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "TessaloomApp/agent/AgentEditRunner.h"
#include "TessaloomApp/agent/WorkspaceAgentToolDispatcher.h"
#include "TessaloomApp/workspace/WorkspaceDraft.h"
#include "TessaloomApp/workspace/WorkspaceModel.h"
#include "TessaloomApp/workspace/WorkspaceReadSession.h"
#include "TessaloomLayout/editor/ItemMoveSession.h"
#include "TessaloomLayout/model/MoveDestination.h"
#include "TessaloomLayout/model/QualifiedWidgetAnchors.h"

namespace tessaloom::agent {

namespace {

using workspace::AgentActionError;

[[noreturn]] void refuseItemArguments() { throw AgentActionError(AgentActionError::Case::invalid); }

// `move_item.item`: {id, kind} with one of the four item kinds.
model::Item readItem(const JSONValue& arguments) {
  const JSONValue& reference = requiredObject(arguments, "item");
  const std::string& id = requiredString(reference, "id");
  const std::string& kindText = requiredString(reference, "kind");
  const std::optional<model::Item::Kind> kind = model::itemKindFromRaw(kindText);
  if (!kind) refuseItemArguments();
  return model::Item{*kind, id};
}

// A destination other than a folder slot.
model::MoveDestination readMoveDestination(const JSONValue& destination, const std::string& kind) {
  if (kind == "page") {
    return model::MoveDestination::page(requiredString(destination, "pageID"), requiredInteger(destination, "column"),
                                        requiredInteger(destination, "row"));
  }
  if (kind == "dock") return model::MoveDestination::dock(requiredInteger(destination, "index"));
  if (kind == "dockInsertion") return model::MoveDestination::dockInsertion(requiredInteger(destination, "index"));
  if (kind == "bank") return model::MoveDestination::bank();
  refuseItemArguments();
}

// The first empty slot of page `pageIndex` of folder `folderID` in `layout` (its slot count
// when none is empty), at most 8. A missing folder or page counts as an empty page.
int64_t firstVacantSlot(const model::Layout& layout, const std::string& folderID, int64_t pageIndex) {
  for (const model::Folder& folder : layout.folders) {
    if (!model::sameText(folder.id, folderID)) continue;
    if (pageIndex < 0 || pageIndex >= static_cast<int64_t>(folder.pages.size())) return 0;
    const auto& slots = folder.pages[static_cast<size_t>(pageIndex)];
    const auto vacancy = std::find_if(slots.begin(), slots.end(), [](const auto& slot) { return !slot; });
    return std::min<int64_t>(vacancy - slots.begin(), 8);
  }
  return 0;
}

// An app goes into a folder: one already in a folder to exactly the slot named, one from
// outside to the first vacancy of the folder page, whatever slot was named.
void moveIntoFolder(editor::LayoutEditor& editor, const model::Item& item, const JSONValue& destination) {
  const std::string& folderID = requiredString(destination, "folderID");
  const int64_t page = requiredInteger(destination, "page");
  const int64_t slot = requiredInteger(destination, "slot");
  const model::Layout& before = editor.current();
  const std::optional<editor::ItemMoveSession> session = editor::ItemMoveSession::make(item, before);
  if (!session) refuseItemArguments();
  if (session->folderOrigin()) {
    editor.placeItemInFolderSlot(*session, folderID, page, slot);
  } else {
    editor.moveItemIntoFolder(*session, folderID, page, firstVacantSlot(before, folderID, page));
  }
}

// A widget must start on one of its supported anchors, or stay where the Read had it.
void checkWidgetAnchor(const workspace::WorkspaceModel& model, const editor::LayoutEditor& editor,
                       const model::Item& item, const model::MoveDestination& destination) {
  if (item.kind != model::Item::Kind::widget || destination.kind != model::MoveDestination::Kind::page) return;
  const std::optional<editor::ItemMoveSession> session = editor::ItemMoveSession::make(item, editor.current());
  if (!session) return;
  const model::CellRect cells = session->sourceCells();
  const auto& capture = model.readSession().capture.get();
  const model::Layout* captured = capture ? &capture->layout : nullptr;
  if (auto refusal = model::QualifiedWidgetAnchors::refusalForPlacing(item.id, destination.pageID, destination.column,
                                                                      destination.row, cells.width, cells.height,
                                                                      editor.current(), captured)) {
    throw std::move(*refusal);
  }
}

JSONValue moveItem(WorkspaceAgentToolDispatcher& tools, const JSONValue& arguments) {
  const model::Item item = readItem(arguments);
  workspace::WorkspaceModel& model = tools.model();
  return runAgentEdit(model, arguments, [&](editor::LayoutEditor& editor) {
    const JSONValue& destination = requiredObject(arguments, "destination");
    const std::string& kind = requiredString(destination, "kind");
    if (kind == "folder") {
      moveIntoFolder(editor, item, destination);
    } else {
      const model::MoveDestination target = readMoveDestination(destination, kind);
      checkWidgetAnchor(model, editor, item, target);
      editor.moveItem(item, target);
    }
    return JSONObject{};
  });
}

JSONValue reorderPages(WorkspaceAgentToolDispatcher& tools, const JSONValue& arguments) {
  return runAgentEdit(tools.model(), arguments, [&](editor::LayoutEditor& editor) {
    std::vector<std::string> pageIDs;
    for (const JSONValue& element : requiredArray(arguments, "pageIDs")) {
      const std::string* id = element.stringValue();
      if (id == nullptr) refuseItemArguments();
      pageIDs.push_back(*id);
    }
    editor.reorderPages(pageIDs);
    return JSONObject{};
  });
}

JSONValue createPage(WorkspaceAgentToolDispatcher& tools, const JSONValue& arguments) {
  return runAgentEdit(tools.model(), arguments, [&](editor::LayoutEditor& editor) {
    const std::string pageID = editor.insertPage(requiredInteger(arguments, "index"));
    return JSONObject{{"pageID", JSONValue(pageID)}};
  });
}

JSONValue renamePage(WorkspaceAgentToolDispatcher& tools, const JSONValue& arguments) {
  return runAgentEdit(tools.model(), arguments, [&](editor::LayoutEditor& editor) {
    const std::string& pageID = requiredString(arguments, "pageID");
    editor.renamePage(pageID, requiredString(arguments, "name"));
    return JSONObject{};
  });
}

JSONValue deletePage(WorkspaceAgentToolDispatcher& tools, const JSONValue& arguments) {
  return runAgentEdit(tools.model(), arguments, [&](editor::LayoutEditor& editor) {
    editor.deletePage(requiredString(arguments, "pageID"));
    return JSONObject{};
  });
}

JSONValue createFolder(WorkspaceAgentToolDispatcher& tools, const JSONValue& arguments) {
  return runAgentEdit(tools.model(), arguments, [&](editor::LayoutEditor& editor) {
    const std::string& name = requiredString(arguments, "name");
    const model::MoveDestination cell = model::MoveDestination::page(
        requiredString(arguments, "pageID"), requiredInteger(arguments, "column"), requiredInteger(arguments, "row"));
    const std::string folderID = editor.createNamedFolder(name, cell);
    return JSONObject{{"folderID", JSONValue(folderID)}};
  });
}

JSONValue renameFolder(WorkspaceAgentToolDispatcher& tools, const JSONValue& arguments) {
  return runAgentEdit(tools.model(), arguments, [&](editor::LayoutEditor& editor) {
    const std::string& folderID = requiredString(arguments, "folderID");
    editor.renameFolder(folderID, requiredString(arguments, "name"));
    return JSONObject{};
  });
}

JSONValue deleteFolder(WorkspaceAgentToolDispatcher& tools, const JSONValue& arguments) {
  return runAgentEdit(tools.model(), arguments, [&](editor::LayoutEditor& editor) {
    editor.deleteFolder(requiredString(arguments, "folderID"));
    return JSONObject{};
  });
}

// Closes every open gesture; the draft and its Undo history stay.
JSONValue cancelEditing(WorkspaceAgentToolDispatcher& tools, const JSONValue&) {
  workspace::WorkspaceModel& model = tools.model();
  model.draft().cancelPageRename();
  model.draft().cancelFolderNaming();
  model.draft().clearCarryAndSelection();
  model.draft().cancelPagePickup();
  model.draft().cancelEditing();
  return JSONValue(JSONObject{{"cancelled", JSONValue(true)}, {"canUndo", JSONValue(model.draft().canUndo())}});
}

}  // namespace

void addItemEditTools(AgentToolTable& table) {
  table.add("move_item", immediateTool<moveItem>);
  table.add("reorder_pages", immediateTool<reorderPages>);
  table.add("create_page", immediateTool<createPage>);
  table.add("rename_page", immediateTool<renamePage>);
  table.add("delete_page", immediateTool<deletePage>);
  table.add("create_folder", immediateTool<createFolder>);
  table.add("rename_folder", immediateTool<renameFolder>);
  table.add("delete_folder", immediateTool<deleteFolder>);
  table.add("cancel_editing", immediateTool<cancelEditing>);
}

}  // namespace tessaloom::agent
