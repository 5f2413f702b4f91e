// The agent's picture of a layout, the workspace view: the layout object decorated with the
// role of the view (which of the session's three layouts it is and whether it may be
// edited), the free cells of every page, the folder destinations with their capacity, and
// the coordinate convention. Also the check that strips those decorations, and the session
// stamp, off a layout a client hands back, and the sparse folder pages an Apply refuses.
// All coordinates are zero-based.
#pragma once

#include <string_view>

#include "TessaloomLayout/model/Layout.h"
#include "agent-protocol/JSONValue.h"

namespace tessaloom::workspace {
class WorkspaceModel;
}

namespace tessaloom::agent {

namespace AgentWorkspaceViewText {
inline constexpr std::string_view coordinateConvention =
    "All page indices, rows, columns, Dock indices, folder pages and slots are zero-based. Free cells fit a single "
    "app; validate larger footprints. Draft positions may be generated rather than observed.";
}  // namespace AgentWorkspaceViewText

// layoutJSON of `layout` with the role metadata of `viewName`, "view", "freeCells",
// "folderDestinations" and "coordinateConvention".
JSONValue workspaceView(const model::Layout& layout, std::string_view viewName);

// {"layoutRole", "directlyEditable", "resetRoute"} of a view name: "current" and "initial"
// are read-only snapshots reset with reset_draft; any other name is the editable draft.
JSONValue workspaceRoleMetadata(std::string_view viewName);

// {"pageID", "cells": [{"column", "row"}...] row-major, "incomingMovesBlocked"}; a page
// with unresolved items lists no cells and blocks incoming moves.
JSONValue pageFreeCells(const model::Page& page, const model::Layout& layout);

// {"folderID", "slotsPerPage": 9, "maximumPages", "pageLimitBasis", "pages",
// "canAppendIntakePage"}, where "pages" also lists the intake page a full last page gets.
JSONValue folderDestination(const model::Folder& folder, const model::Layout& layout);

// The layout object a client returned, without its view decorations and session stamp.
// Throws AgentActionError invalid for a value that is not an object, and
// AgentDataProjectionError invalidLayout for a stale embedded session or revision, a
// read-only view where `requiresWorkingView` (or an unknown view), or role metadata that
// differs from the view's. An empty object is answered as it is.
JSONValue stripReturnedLayoutEnvelope(const workspace::WorkspaceModel& model, const JSONValue& layout,
                                      bool requiresWorkingView);

// One "sparseFolderPage" issue per folder page with an empty slot before an app, in folder
// and page order.
JSONArray sparseFolderPageIssues(const model::Layout& layout);

}  // namespace tessaloom::agent
