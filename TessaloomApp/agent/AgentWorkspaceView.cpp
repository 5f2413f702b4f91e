/*
 * Turns a layout into the JSON view an agent works from, and checks and unwraps such a view when
 * the agent sends it back. workspaceView extends the plain layout JSON with its role, the free
 * cells of each page and the places where folders can take apps. stripReturnedLayoutEnvelope
 * compares the returned role members with workspaceRoleMetadata, the function that produced them,
 * so both directions stay in step. sparseFolderPageIssues is separate and lists folder pages whose
 * gaps stand in the way of Apply.
 */
#include "TessaloomApp/agent/AgentWorkspaceView.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "TessaloomApp/agent/projections/AgentDataProjectionError.h"
#include "TessaloomApp/agent/projections/AgentLayoutView.h"
#include "TessaloomApp/workspace/WorkspaceModel.h"
#include "TessaloomLayout/editor/FolderAppIntake.h"

namespace tessaloom::agent {

namespace {

namespace intake = editor::FolderAppIntake;

// Counts filled slots, not the length of the page: a page of app, gap, app gives 2.
int64_t occupiedSlots(const std::vector<std::optional<std::string>>& page) {
  return std::count_if(page.begin(), page.end(),
                       [](const std::optional<std::string>& slot) { return slot.has_value(); });
}

}  // namespace

JSONValue workspaceView(const model::Layout& layout, std::string_view viewName) {
  const JSONValue base = layoutJSON(layout);
  JSONObject view = base.objectValue() ? *base.objectValue() : JSONObject{};
  // Kept in a named variable because the loop below walks an object inside it; a temporary could
  // be destroyed before the loop runs.
  const JSONValue roles = workspaceRoleMetadata(viewName);
  for (const auto& [key, value] : *roles.objectValue()) view.insert_or_assign(key, value);
  view.insert_or_assign("view", JSONValue(viewName));

  JSONArray freeCells;
  freeCells.reserve(layout.pages->size());
  // Adds one entry per page in page order, including pages that accept no moves.
  for (const model::Page& page : *layout.pages) freeCells.push_back(pageFreeCells(page, layout));
  view.insert_or_assign("freeCells", JSONValue(std::move(freeCells)));

  JSONArray destinations;
  destinations.reserve(layout.folders.size());
  for (const model::Folder& folder : layout.folders) destinations.push_back(folderDestination(folder, layout));
  view.insert_or_assign("folderDestinations", JSONValue(std::move(destinations)));

  view.insert_or_assign("coordinateConvention", JSONValue(AgentWorkspaceViewText::coordinateConvention));
  return JSONValue(std::move(view));
}

JSONValue workspaceRoleMetadata(std::string_view viewName) {
  const bool working = viewName == "working";
  const char* role = viewName == "current"   ? "lastAcceptedReadSnapshot"
                     : viewName == "initial" ? "sessionStartingBaseline"
                                             : "editableWorkingDraft";
  return JSONValue(JSONObject{
      {"layoutRole", JSONValue(role)},
      {"directlyEditable", JSONValue(working)},
      {"resetRoute", working ? JSONValue() : JSONValue("reset_draft")},
  });
}

JSONValue pageFreeCells(const model::Page& page, const model::Layout& layout) {
  JSONArray cells;
  // While a page has unresolved items, its free cells are not worked out and the list stays empty.
  // The flag lets an agent tell such a page from a full one.
  const bool blocked = !page.unresolvedItems.empty();
  if (!blocked) {
    // The clamp keeps a negative size from turning into a huge allocation and limits the grid to
    // 100 by 100, or 10,000 entries.
    const int64_t columns = std::clamp<int64_t>(layout.grid.columns, 0, 100);
    const int64_t rows = std::clamp<int64_t>(layout.grid.rows, 0, 100);
    std::vector<bool> covered(static_cast<size_t>(columns * rows), false);
    for (const model::Placement& placement : *page.placements) {
      const model::CellRect& span = placement.cells;
      // Clips the placement to the grid. With 4 columns, a width of 2 at column 3 ends at min(5,
      // 4) = 4 and covers column 3 alone; unclipped, column 4 would mark the first cell of the
      // next row, or run past the end on the last row.
      const int64_t firstRow = std::max<int64_t>(span.row, 0);
      const int64_t lastRow = std::min(span.row + span.height, rows);
      const int64_t firstColumn = std::max<int64_t>(span.column, 0);
      const int64_t lastColumn = std::min(span.column + span.width, columns);
      for (int64_t row = firstRow; row < lastRow; ++row) {
        for (int64_t column = firstColumn; column < lastColumn; ++column) {
          // Cells are stored row by row: on 4 columns, column 2 of row 1 is entry 1 * 4 + 2 = 6.
          covered[static_cast<size_t>(row * columns + column)] = true;
        }
      }
    }
    for (int64_t row = 0; row < rows; ++row) {
      for (int64_t column = 0; column < columns; ++column) {
        if (covered[static_cast<size_t>(row * columns + column)]) continue;
        cells.push_back(JSONValue(JSONObject{{"column", JSONValue(column)}, {"row", JSONValue(row)}}));
      }
    }
  }
  return JSONValue(JSONObject{
      {"pageID", JSONValue(page.id)},
      {"cells", JSONValue(std::move(cells))},
      {"incomingMovesBlocked", JSONValue(blocked)},
  });
}

JSONValue folderDestination(const model::Folder& folder, const model::Layout& layout) {
  const std::optional<int64_t> reported = intake::deviceFolderPageLimit(layout);
  // A limit reported by the device can lower the supported maximum but not raise it, and a
  // negative one counts as 0.
  const int64_t maximumPages =
      reported ? std::clamp<int64_t>(*reported, 0, intake::maximumFolderPages) : intake::maximumFolderPages;
  // Works on a copy that may have a page more than the folder. Comparing the two page counts marks
  // what was added: if a folder of 2 pages becomes 3 here, page 2 is the derived one and
  // canAppendIntakePage is true.
  const model::Folder withIntake = intake::folderWithIntakePage(folder, maximumPages);

  JSONArray pages;
  pages.reserve(withIntake.pages.size());
  for (size_t index = 0; index < withIntake.pages.size(); ++index) {
    const int64_t occupied = occupiedSlots(withIntake.pages[index]);
    pages.push_back(JSONValue(JSONObject{
        {"page", JSONValue(index)},
        {"occupiedCount", JSONValue(occupied)},
        {"derivedIntakePage", JSONValue(index >= folder.pages.size())},
        {"nextInsertionSlot", occupied <= 8 ? JSONValue(occupied) : JSONValue()},
    }));
  }
  return JSONValue(JSONObject{
      {"folderID", JSONValue(folder.id)},
      {"slotsPerPage", JSONValue(intake::slotsPerPage)},
      {"maximumPages", JSONValue(maximumPages)},
      {"pageLimitBasis", JSONValue(reported ? "deviceReportedOrSupportedMaximum" : "tessaloomSupportedMaximum")},
      {"pages", JSONValue(std::move(pages))},
      {"canAppendIntakePage", JSONValue(folder.pages.size() < withIntake.pages.size())},
  });
}

JSONValue stripReturnedLayoutEnvelope(const workspace::WorkspaceModel& model, const JSONValue& layout,
                                      bool requiresWorkingView) {
  const JSONObject* given = layout.objectValue();
  if (given == nullptr) throw workspace::AgentActionError(workspace::AgentActionError::Case::invalid);
  // An empty object has no envelope to check, so it goes back unchanged and is left for the layout
  // parser to judge.
  if (given->empty()) return layout;

  const auto sessionID = given->find("sessionID");
  // The session and the revision are compared only when present, so a layout composed without them
  // is accepted here.
  if (sessionID != given->end() && sessionID->second != JSONValue(model.sessionID())) {
    throw AgentDataProjectionError::invalidLayout("the embedded session is stale; fetch the current working workspace");
  }
  const auto revision = given->find("revision");
  if (revision != given->end() && revision->second != JSONValue(static_cast<double>(model.sessionRevision()))) {
    throw AgentDataProjectionError::invalidLayout(
        "the embedded revision is stale; fetch the current working workspace");
  }
  const auto view = given->find("view");
  if (view != given->end()) {
    if (const std::string* name = view->second.stringValue()) {
      const bool known = *name == "current" || *name == "working" || *name == "initial";
      // An unknown name is refused in either mode; "current" and "initial" are refused only when
      // the caller needs the working view.
      if (!known || (requiresWorkingView && *name != "working")) {
        throw AgentDataProjectionError::invalidLayout(
            "current and initial are read-only; use reset_draft to return to the initial draft");
      }
      const JSONValue roles = workspaceRoleMetadata(*name);
      // Each role member must come back with its value, even a null resetRoute. Changing just
      // "view" from "current" to "working" fails, because layoutRole still says
      // lastAcceptedReadSnapshot.
      for (const auto& [key, value] : *roles.objectValue()) {
        const auto returned = given->find(key);
        if (returned == given->end() || returned->second != value) {
          throw AgentDataProjectionError::invalidLayout("workspace role metadata differs from the returned view");
        }
      }
    }
  }

  JSONObject stripped = *given;
  // Removes the members checked above; others that workspaceView adds, such as freeCells, stay in
  // the result.
  for (const char* key : {"view", "layoutRole", "directlyEditable", "resetRoute", "sessionID", "revision"}) {
    stripped.erase(key);
  }
  return JSONValue(std::move(stripped));
}

JSONArray sparseFolderPageIssues(const model::Layout& layout) {
  JSONArray issues;
  for (const model::Folder& folder : layout.folders) {
    for (size_t index = 0; index < folder.pages.size(); ++index) {
      const std::vector<std::optional<std::string>>& page = folder.pages[index];
      // A page is packed when its first n slots are filled, n being its number of apps. For app,
      // gap, app, n is 2 and the second slot is empty, so an issue is added; app, app, gap passes.
      // An empty page has n = 0 and passes too.
      const auto packedEnd = page.begin() + occupiedSlots(page);
      if (std::all_of(page.begin(), packedEnd, [](const std::optional<std::string>& slot) { return slot.has_value(); }))
        continue;
      issues.push_back(JSONValue(JSONObject{
          {"code", JSONValue("sparseFolderPage")},
          {"folderID", JSONValue(folder.id)},
          {"page", JSONValue(index)},
          {"message",
           JSONValue("Apply needs folder pages filled from the first slot; this page has empty slots before an app.")},
          {"fix",
           JSONValue(
               "Use move_item into the folder (it fills the first vacancy), or move apps so the page is packed.")},
      }));
    }
  }
  return issues;
}

}  // namespace tessaloom::agent
