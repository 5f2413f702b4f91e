/*
 * Defines the tools offered to MCP clients and checks a call's name and arguments against them.
 * makeTools builds the table once, through small builders that fix the behaviour hints for each
 * kind of tool; tools() keeps it, and the name map and the JSON list are both derived from it on
 * first use and then stay unchanged. Nothing here runs a tool: the descriptions and schemas are
 * data, so a range or hint edited here changes both what clients are told and what
 * validateArguments accepts.
 */
#include "agent-protocol/AgentToolCatalog.h"

#include <cctype>
#include <utility>

#include "agent-protocol/AgentErrorCodes.h"
#include "agent-protocol/MCPToolInputSchemas.h"
#include "agent-protocol/ToolArgumentValidation.h"

namespace tessaloom::agent {

// Builds a display title from the tool name: underscores become single spaces, the piece iphone
// gets its usual spelling, and the first letter is made upper case. read_iphone becomes "Read
// iPhone" and get_status becomes "Get status".
std::string MCPToolDefinition::title() const {
  std::string result;
  size_t start = 0;
  // start may equal the size, which gives one last empty piece for an empty name or one ending in
  // an underscore; end + 1 then passes the size and ends the loop. Empty pieces are skipped, so
  // they add no spaces.
  while (start <= name.size()) {
    size_t end = name.find('_', start);
    if (end == std::string::npos) end = name.size();
    const std::string_view piece = std::string_view(name).substr(start, end - start);
    if (!piece.empty()) {
      if (!result.empty()) result += ' ';
      result += piece == "iphone" ? std::string_view("iPhone") : piece;
    }
    start = end + 1;
  }
  // An empty name leaves nothing to capitalize. The cast to unsigned char is needed because
  // toupper is undefined for negative char values.
  if (!result.empty()) result[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(result[0])));
  return result;
}

// Produces the object that toolList shows for one tool. The annotations use the names MCP defines,
// while the members behind three of them are called destructive, idempotent and openWorld.
JSONValue MCPToolDefinition::listEntry() const {
  JSONObject annotations;
  annotations.emplace("title", title());
  annotations.emplace("readOnlyHint", readOnlyHint);
  annotations.emplace("destructiveHint", destructive);
  annotations.emplace("idempotentHint", idempotent);
  annotations.emplace("openWorldHint", openWorld);

  JSONObject entry;
  entry.emplace("name", name);
  entry.emplace("description", description);
  entry.emplace("inputSchema", inputSchema);
  entry.emplace("annotations", JSONValue(std::move(annotations)));
  return JSONValue(std::move(entry));
}

namespace AgentToolCatalog {

namespace {

// A tool that reads and changes nothing: read-only, not destructive, idempotent, closed world.
MCPToolDefinition readingTool(std::string name, std::string description, JSONValue schema = noArgumentsSchema()) {
  // The five booleans are matched by position alone, and swapping two of them would still compile.
  // The third is destructive, the fourth idempotent and the fifth open world.
  return {std::move(name), std::move(description), std::move(schema), true, true, false, true, false};
}

// A tool with its own argument set that changes something.
MCPToolDefinition actingTool(std::string name, std::string description, JSONValue schema, bool destructive,
                             bool openWorld) {
  // Idempotent is fixed to false, so a tool that can be repeated without further effect needs
  // another builder. The schema is passed whole: a tool built here must list sessionID and
  // expectedRevision itself if it needs them.
  return {std::move(name), std::move(description), std::move(schema), false, false, destructive, false, openWorld};
}

// A session tool that changes the workspace: not read-only, not idempotent.
MCPToolDefinition editingTool(std::string name, std::string description, JSONObject ownProperties,
                              std::vector<std::string> ownRequired, bool includeDetails, bool openWorld = false) {
  // The false before includeDetails says not read-only and the one after it says not idempotent. A
  // tool needing either to be true calls sessionTool directly, as dismiss_write_result,
  // discover_devices and prepare_apply do.
  return sessionTool(std::move(name), std::move(description), std::move(ownProperties), std::move(ownRequired), false,
                     includeDetails, false, openWorld);
}

// Lets a schema's members be written as a braced list of name and value pairs. Elements of an
// initializer_list are const, so each value is copied into the object, not moved.
JSONObject properties(std::initializer_list<std::pair<const char*, JSONValue>> members) {
  JSONObject result;
  for (const auto& member : members) result.emplace(member.first, member.second);
  return result;
}

// Builds the whole table in the order in which toolList presents it. Each entry comes from
// readingTool, actingTool, editingTool or sessionTool, and that choice decides its hints.
// Descriptions name other tools in plain text, so renaming a tool means searching these strings
// too; the compiler does not tie them together.
std::vector<MCPToolDefinition> makeTools() {
  std::vector<MCPToolDefinition> tools;
  // Matches the number of entries below, so the vector does not have to move definitions while it
  // grows. It is only a capacity: a further tool would still be added correctly, at the price of a
  // reallocation.
  tools.reserve(52);

  tools.push_back(readingTool(
      "get_status",
      "Read Tessaloom's service status, the current session ID, the revision, the bound dedicated-reader device cue "
      "and writeOutcome. The cue holds only an identifier suffix and an internally checked capture match, never the "
      "full device identifier. A noWrite preDispatch writeOutcome may include an allowlisted preflightDiagnostic "
      "category, stage and native code, never raw errors or paths. After a confirmed Apply operation, poll until "
      "writing is false and inspect writeOutcome; a confirmation or a started workflow does not establish a device "
      "write or a verified result."));

  tools.push_back(readingTool(
      "get_workflow_guide",
      "Read the ordered Tessaloom MCP workflow and safety limits. It states when to stop at a validated draft and "
      "when a user instruction authorizes an Apply. Start here when planning a session."));

  // The two tokens lead to different tools: proposalToken is an argument of confirm_apply,
  // confirmationToken one of confirm_prompt. The names in this text must match the properties
  // declared in those entries.
  tools.push_back(readingTool(
      "get_pending_prompt",
      "Read the current native prompt and pending MCP operation, including exact text, typed choices, status, "
      "cancellation source/reason when known, operationID, promptID, sessionID and revision. Apply prompts return a "
      "one-use proposalToken for confirm_apply; positive Read replacement, device selection and Clear prompts return "
      "a confirmationToken for confirm_prompt. This tool does not make a choice."));

  // action lists just cancel and close, so an accepting choice cannot be expressed through this
  // tool. All four members are required, which ties a call to one prompt at one revision. The
  // final flags say neither destructive nor open world, in contrast to the two confirming tools
  // that follow.
  tools.push_back(actingTool(
      "dismiss_native_prompt",
      "Request only the native prompt's existing Cancel or Close choice. The promptID, sessionID and "
      "expectedRevision must match the latest get_pending_prompt result and current workspace revision. A Cancel "
      "request reports the MCP-client source; a native Cancel reports the native-UI source, and unknown sources stay "
      "explicit. This can cancel a pending operation but cannot accept it. Use confirm_prompt for an explicitly "
      "authorized Read replacement, device selection or Clear; use confirm_apply for the exact explicitly authorized "
      "Apply.",
      objectSchema(
          properties({
              {"promptID", identifierSchema("Current native prompt ID returned by get_pending_prompt.")},
              {"sessionID", identifierSchema("Session ID returned by get_pending_prompt.")},
              {"expectedRevision", integerSchema("Revision returned by get_pending_prompt.", 0)},
              {"action", stringSchema("Safe dismissal choice only.", std::vector<std::string>{"cancel", "close"})},
          }),
          {"promptID", "sessionID", "expectedRevision", "action"}, false),
      false, false));

  // Marked destructive and open world because a confirmed Apply can go on to write to the phone.
  // The five required members are the values get_pending_prompt hands out, so a client has to read
  // the prompt before it can answer it.
  tools.push_back(actingTool(
      "confirm_apply",
      "Resolve only the exact pending Apply prompt, and only when the user's existing instruction explicitly "
      "authorizes writing this layout to the iPhone; an earlier explicit instruction to organize and apply or write "
      "is enough, so do not ask for the same authorization twice. Calling this tool is not itself human consent. "
      "Pass the matching operationID, promptID, sessionID, expectedRevision and proposalToken from "
      "get_pending_prompt. It resolves the typed prompt and resumes the bound Apply flow, which repeats its "
      "fresh-state, preflight, recovery-snapshot and one-shot-dispatch checks. The owner can instead confirm natively "
      "by choosing Apply in Tessaloom. Resolving the prompt does not prove that the write ran or that the returned "
      "layout was verified; never replay an uncertain call, inspect get_status and get_recovery_state instead.",
      objectSchema(
          properties({
              {"operationID", identifierSchema("Pending request_apply operation ID from get_pending_prompt.")},
              {"promptID", identifierSchema("Exact awaiting Apply prompt ID from get_pending_prompt.")},
              {"sessionID", identifierSchema("Current session ID from the exact Apply prompt.")},
              {"expectedRevision", integerSchema("Current revision from the exact Apply prompt.", 0)},
              {"proposalToken", identifierSchema("One-use opaque token from the exact pending Apply prompt; identifies "
                                                 "the proposal retained by Tessaloom.")},
          }),
          {"operationID", "promptID", "sessionID", "expectedRevision", "proposalToken"}, false),
      true, true));

  // Same shape as confirm_apply but with confirmationToken in place of proposalToken, so arguments
  // prepared for one tool lack a required member of the other. Destructive, since the confirmed
  // choice may replace or clear the session.
  tools.push_back(actingTool(
      "confirm_prompt",
      "Resolve only an exact pending Read replacement, device selection or Clear confirmation, after the owner has "
      "directed that action and reviewed its current text and choices. Pass operationID, promptID, sessionID, "
      "expectedRevision and confirmationToken from get_pending_prompt. The token is one-use; stale, cancelled and "
      "duplicate choices are refused. The operation continues through its draft and session safety checks. This "
      "does not approve an Apply prompt (use confirm_apply), does not open or bypass system privacy or Trust prompts, "
      "does not change local AI access and does not install updates. Accepting the prompt is not proof that the "
      "Read, selection or Clear completed.",
      objectSchema(
          properties({
              {"operationID", identifierSchema("Pending read_iphone, select_device, or clear_session operation ID "
                                               "from get_pending_prompt.")},
              {"promptID", identifierSchema("Exact awaiting non-Apply prompt ID from get_pending_prompt.")},
              {"sessionID", identifierSchema("Current session ID from the exact prompt.")},
              {"expectedRevision", integerSchema("Current revision from the exact prompt.", 0)},
              {"confirmationToken", identifierSchema("One-use token from the exact positive Tessaloom prompt.")},
          }),
          {"operationID", "promptID", "sessionID", "expectedRevision", "confirmationToken"}, false),
      true, true));

  // Goes to sessionTool directly because closing the panel twice has the same effect as closing it
  // once. The flags say not read-only, no details, idempotent and closed world; editingTool would
  // have fixed the third to false.
  tools.push_back(sessionTool(
      "dismiss_write_result",
      "Close only the terminal write-result panel whose operationID matches get_status.writeOutcome. This is a "
      "repeat-safe presentation action; it preserves writeOutcome and recovery evidence and cannot dismiss an "
      "in-progress write.",
      properties({{"operationID", identifierSchema("Terminal writeOutcome operationID from get_status.")}}),
      {"operationID"}, false, false, true, false));

  tools.push_back(readingTool(
      "get_device_readiness",
      "Read the configured reader mode, the customer runtime status, device-discovery availability, the saved "
      "customer binding, the bound dedicated-reader device cue, whether a selection is required, and the write "
      "limits. The dedicated cue holds only an identifier suffix and a match checked against the captured Read; null "
      "means there is no Read to compare. runtimeReady describes the customer runtime only. Local state only: no "
      "device is inspected and no Trust is accepted."));

  tools.push_back(
      readingTool("get_capabilities", "Read the supported device, layout, activity and operation capabilities."));

  // An empty required list makes {} a valid call. The schema records "working" as the default, but
  // validateArguments takes the arguments as const and returns only an error, so a missing view is
  // still missing after the check and must be filled in where the tool runs.
  tools.push_back(readingTool(
      "get_workspace",
      "Read the canonical layout and available destinations. current is the last accepted Read projection "
      "(read-only evidence, not a new device read); initial is the session's starting baseline (read-only; use "
      "reset_draft to restore the working proposal to it); working is the editable proposal. Use IDs and "
      "coordinates from the latest returned working view. Returned-order placements may carry orderBasedDraft "
      "origin; preserve origins for unchanged positions, and use move_item or other editor tools so the shared "
      "editor assigns manualDraft origin to edited positions. Use read_iphone only to fetch new data.",
      objectSchema(properties({{"view", stringSchema("Workspace snapshot to read.",
                                                     std::vector<std::string>{"current", "working", "initial"},
                                                     std::nullopt, "working")}}),
                   {}, false)));

  // A reader that still requires sessionID and expectedRevision, so that pages fetched one after
  // another can be tied to one revision. The limit runs from 1 to 50: 50 is in range, 0 and 51 are
  // not. offset has a lower bound only, because the number of apps is not known to the schema.
  tools.push_back(readingTool(
      "get_apps",
      "Read one page of app records of the loaded Home Screen app set, optionally filtered by a case-insensitive "
      "query over display name, bundle identifier or app ID. Results carry stable app IDs and working-draft "
      "locations; follow nextOffset until lastBatch=true. complete/lastBatch speak of list enumeration only, not of "
      "icons. No App Library inspection and no device read.",
      objectSchema(
          properties({
              {"sessionID", identifierSchema("Current capture/session ID from get_status or a recent read result.")},
              {"expectedRevision", integerSchema("Current workspace revision from get_status or a recent result.", 0)},
              {"query", stringSchema("Optional case-insensitive substring matched against raw/resolved display name, "
                                     "bundle identifier, or app ID.")},
              {"offset", integerSchema("Zero-based continuation offset; use nextOffset from the prior page.", 0)},
              {"limit", integerSchema("Apps per page, at most 50.", 1, 50)},
          }),
          {"sessionID", "expectedRevision"}, false)));

  tools.push_back(readingTool("get_inventory", "Read the installed-app inventory available to Tessaloom."));

  // The schema bounds each member alone: limit 1 to 50, one to fifty appIDs, and an offset whose
  // range 0 to 0 leaves zero as its sole value. Rules between members, such as the text's ban on
  // combining cursor with appIDs, are beyond these ranges; validateArguments adds checkIconPaging
  // for this tool.
  tools.push_back(readingTool(
      "get_icons",
      "Return at most 50 icons per page from the loaded Read as MCP image content, plus appID-to-imageContentIndex "
      "metadata (a zero-based position in that response's content array, which also holds text blocks; not a global "
      "index). Icons are sensitive Home Screen data a client may send to its AI provider; request only the apps the "
      "task needs. Pass appIDs (up to 50 exact IDs from get_apps) or limit for the first full-inventory page, then "
      "pass the opaque nextCursor as cursor until null; never synthesize a cursor or use offset other than 0 on the "
      "first page; cursor state is bound to the actual ordered traversal, session, capture and revision. A stale or "
      "fabricated cursor returns STALE_CURSOR and a changed capture STALE_CAPTURE: restart from page one with the "
      "new session and revision. complete/iconsComplete are true only when a full traversal (or the explicit subset) "
      "finished with every icon returned. inventoryComplete reports full-inventory visitation (null for subsets); "
      "remainingCount counts unvisited or deferred IDs and remainingIconCount also unreturned, missing and tooLarge "
      "icons. An icon over 4 MiB is terminal status tooLarge; aggregate budget overflow stops before the next app and "
      "nextCursor resumes there; explicit requests may return deferredAppIDs to retry. missingIcons/missingIconCount "
      "list artwork unavailable in this capture; missing artwork does not prove offloading. They leave complete "
      "false.",
      objectSchema(
          properties({
              {"sessionID",
               identifierSchema("Current capture/session ID from the latest get_status or get_apps result.")},
              {"expectedRevision",
               integerSchema("Current workspace revision from the latest get_status or get_apps result.", 0)},
              {"appIDs", arraySchema(identifierSchema("Exact app IDs from the current get_apps result."),
                                     "Optional explicit subset to inspect; at most 50 IDs.", 1, 50)},
              {"cursor", stringSchema("Opaque nextCursor from the immediately preceding page; do not synthesize it or "
                                      "combine with offset, limit, or appIDs.",
                                      std::nullopt, std::nullopt, std::nullopt, 64)},
              {"offset", integerSchema("Only zero is accepted to start the first page; continue with nextCursor so "
                                       "prior apps and icon outcomes are proven.",
                                       0, 0)},
              {"limit", integerSchema("Apps in this icon page, at most 50; defaults to 50.", 1, 50)},
          }),
          {"sessionID", "expectedRevision"}, false)));

  tools.push_back(
      readingTool("get_activity_sources", "List the available activity sources and the selected snapshot."));

  // Nothing is required, so {} asks for rows of the whole snapshot without time bounds. Paging is
  // by offset and limit, and the limit range ends at 1000: 1000 is accepted and 1001 is not.
  tools.push_back(readingTool(
      "query_activity_events",
      "Read normalized raw activity rows of the complete loaded snapshot or of one source ID, keeping source "
      "timelines.",
      objectSchema(
          properties({
              {"sourceID",
               identifierSchema("Optional source snapshot ID from the latest get_activity_sources result.")},
              {"fromInclusive", stringSchema("Inclusive ISO 8601 lower timestamp bound.", std::nullopt, "date-time")},
              {"throughInclusive",
               stringSchema("Inclusive ISO 8601 upper timestamp bound.", std::nullopt, "date-time")},
              {"offset", integerSchema("Zero-based result offset.", 0)},
              {"limit", integerSchema("Maximum rows to return; capped at 1000.", 1, 1000)},
          }),
          {}, false)));

  tools.push_back(readingTool(
      "get_activity_aggregates",
      "Read the selected snapshot's activity totals and transition summaries with the first and last observed event "
      "times (observedCoverage); the source may cover less than the 30-day window."));

  tools.push_back(
      readingTool("get_analysis", "Read the current and proposed swipe, reach, score and validation analysis."));

  tools.push_back(readingTool("get_preferences", "Read the supported Tessaloom preferences."));

  tools.push_back(readingTool("get_update_status",
                              "Read whether this build supports update checks and the update status; never installs."));

  // The all-or-nothing rule in the text goes beyond a schema check: a value can have the right
  // form and still be refused, so the rule rests on the code that applies the preferences.
  tools.push_back(editingTool(
      "update_preferences",
      "Update supported optimization or privacy preferences. The update is all-or-nothing: if any value is invalid "
      "or refused, no preference changes. Agents cannot enable anonymous usage analytics.",
      properties({{"preferences", preferencesSchema()}}), {"preferences"}, false));

  // Built with sessionTool directly: read-only and idempotent like a reader, yet open world
  // because it looks at USB devices, a combination readingTool cannot give.
  tools.push_back(sessionTool(
      "discover_devices",
      "In customer-reader mode, list USB-connected device identifiers through the shared customer provisioning "
      "service; the dedicated development-reader mode has no USB discovery. Selects nothing, inspects no private "
      "content, accepts no Trust and reads no Home Screen.",
      {}, {}, true, false, true, true));

  tools.push_back(editingTool(
      "select_device",
      "Select a device ID from the latest discover_devices result, verify its identity through existing trust and "
      "save the exact binding. Returns a pending operationID at once (inspect get_pending_prompt); a native discard "
      "confirmation protects the draft. Starts no Read and authorizes no write.",
      properties({{"identifier", identifierSchema("USB device identifier from the latest discover_devices result.")}}),
      {"identifier"}, false, true));

  // Takes no arguments of its own: the phone is the one chosen earlier with select_device, so for
  // customer Read the two calls must come in that order. The last two flags are includeDetails
  // false and openWorld true.
  tools.push_back(editingTool(
      "read_iphone",
      "Read the explicitly selected iPhone into the current Tessaloom session, replacing the accepted current and "
      "initial projections only after Read succeeds. This returns a pending operationID immediately; inspect "
      "get_pending_prompt for typed native choices, Read outcome and completion status. For customer Read, use "
      "discover_devices/select_device first; missing or changed bindings never fall back to another phone. A draft "
      "resumed from an earlier Tessaloom run is kept and rebuilt onto a Read of the same iPhone (apps added since go "
      "to App Bank, deleted apps are left out) as one Undo step; the result message says what changed.",
      {}, {}, false, true));

  tools.push_back(editingTool(
      "check_for_updates",
      "Start the native manual update check. Reports availability only; never downloads or installs silently.", {}, {},
      false, true));

  // Only one flag follows the lists, so it is includeDetails, and openWorld keeps its default of
  // false. The other editing entries that end in a single boolean read the same way.
  tools.push_back(editingTool(
      "clear_session",
      "Clear the in-memory session and its working draft. Returns a pending operationID at once; get_pending_prompt "
      "shows the native confirmation and completion.",
      {}, {}, true));

  tools.push_back(editingTool(
      "cancel_editing",
      "Close the open folder and cancel uncommitted naming, folder creation and drag gestures. Keeps the committed "
      "working layout and Undo history; cancels no background operation.",
      {}, {}, true));

  // Open world, as it may go out to a source, whereas import_activity gets its snapshot in the
  // call itself and leaves that flag false.
  tools.push_back(editingTool(
      "sync_activity",
      "Discover or refresh activity sources and replace the loaded snapshot when a source is read. When a source "
      "must be chosen, use select_activity_source.",
      {}, {}, false, true));

  // Both trailing flags are true, includeDetails and then openWorld, the latter because a pending
  // phone source makes the call start a read from a device.
  tools.push_back(editingTool(
      "select_activity_source",
      "Select a source ID from the latest get_activity_sources result: starts reading a pending phone source, or "
      "selects a loaded snapshot's source for analysis. A newly read phone snapshot replaces the loaded one; poll "
      "get_status and get_activity_sources.",
      properties(
          {{"sourceID", identifierSchema("Activity source snapshot ID from the latest get_activity_sources result.")}}),
      {"sourceID"}, true, true));

  // The whole snapshot travels as an argument, so when the call goes through
  // AgentIPCClient::request its size counts against the limit on a request line.
  tools.push_back(editingTool(
      "import_activity", "Import one normalized activity snapshot into the session, replacing any loaded snapshot.",
      properties({{"snapshot", activitySnapshotSchema()}}), {"snapshot"}, true));

  tools.push_back(editingTool("clear_activity", "Clear the loaded activity snapshot.", {}, {}, false));

  // Shares layoutObjectSchema() with replace_working_layout, so a change to that schema affects
  // both. Here the layout is only judged, which is why the tool can be a reader and names no
  // session or revision.
  tools.push_back(readingTool("evaluate_layout",
                              "Evaluate a hypothetical canonical layout without changing the working layout.",
                              objectSchema(properties({{"layout", layoutObjectSchema()}}), {"layout"}, false)));

  // mode and placement must be given, while the two booleans may be left out. The default of true
  // for pageOrderMinimizesSwipes stands only in the description, so it has to be supplied where
  // the tool runs.
  tools.push_back(editingTool(
      "optimize_layout",
      "Create a working-layout proposal with an organization mode and a placement mode. After it starts, poll "
      "get_status until analyzing is false, then read get_analysis and get_workspace.",
      properties({
          {"mode",
           stringSchema("Organization mode.", std::vector<std::string>{"totalEfficiency", "preserveMyOrganization"})},
          {"placement", stringSchema("Placement mode.", std::vector<std::string>{"thumbReach", "topLeftPacked"})},
          {"keepDockAppsUnchanged", booleanSchema("Keep current Dock apps in their present order.")},
          {"pageOrderMinimizesSwipes", booleanSchema("When true (the default), let page order reduce estimated "
                                                     "swipes; when false, order pages by observed usage.")},
      }),
      {"mode", "placement"}, true));

  // The swap, insertion and widget rules in the text depend on what the layout holds at the moment
  // of the call, so a well-formed item and destination can still name a move that is not possible.
  tools.push_back(editingTool(
      "move_item",
      "Move an item (including widgets) to a page, folder, Dock, Dock insertion point, or App Bank. Widget targets "
      "follow the widgetPlacement rule in get_capabilities. Moving onto an occupied page or dock cell swaps the two "
      "items; dockInsertion inserts and needs spare Dock capacity. Folder moves fill the page from its first vacancy.",
      properties({{"item", itemReferenceSchema()}, {"destination", destinationSchema()}}), {"item", "destination"},
      true));

  // The array may hold 1 to 100 IDs, but completeness cannot be seen from the schema: with three
  // pages, a list of two IDs is within range and has to be judged against the workspace.
  tools.push_back(editingTool(
      "reorder_pages", "Reorder pages by their current IDs. Page indices are zero-based.",
      properties({{"pageIDs", arraySchema(identifierSchema("Page ID in the latest returned working workspace."),
                                          "Complete ordered list of current page IDs.", 1, 100)}}),
      {"pageIDs"}, true));

  tools.push_back(editingTool(
      "create_page", "Create a blank page in the working layout, to be populated or deleted before Apply.",
      properties(
          {{"index", integerSchema("Zero-based insertion index in the latest returned working page order.", 0)}}),
      {"index"}, true));

  // Uses nameSchema, as rename_folder does, so the form of a new name is changed for both in one
  // place.
  tools.push_back(editingTool("rename_page", "Rename a page. Page names stay in Tessaloom and are not sent to iOS.",
                              properties({
                                  {"pageID", identifierSchema("Page ID from the latest returned working workspace.")},
                                  {"name", nameSchema("New page name.")},
                              }),
                              {"pageID", "name"}, true));

  tools.push_back(
      editingTool("delete_page", "Delete a removable page of the working layout.",
                  properties({{"pageID", identifierSchema("Page ID from the latest returned working workspace.")}}),
                  {"pageID"}, true));

  // The name is declared with stringSchema and not with nameSchema, so a change to the rename
  // rules does not reach folder creation. column and row start at 0 and have no upper bound,
  // because the grid size belongs to the loaded workspace.
  tools.push_back(editingTool(
      "create_folder", "Create a folder at a zero-based grid position on a page.",
      properties({
          {"name", stringSchema("Folder name.", std::nullopt, std::nullopt, std::nullopt, 64)},
          {"column", integerSchema("Zero-based grid column from the latest returned working workspace.", 0)},
          {"row", integerSchema("Zero-based grid row from the latest returned working workspace.", 0)},
          {"pageID", identifierSchema("Destination page ID from the latest returned working workspace.")},
      }),
      {"name", "column", "row", "pageID"}, true));

  tools.push_back(
      editingTool("rename_folder", "Rename a folder in the working layout.",
                  properties({
                      {"folderID", identifierSchema("Folder ID from the latest returned working workspace.")},
                      {"name", nameSchema("New folder name.")},
                  }),
                  {"folderID", "name"}, true));

  tools.push_back(editingTool(
      "delete_folder", "Delete a removable folder and move its apps to the App Bank under the shared editor's rules.",
      properties({{"folderID", identifierSchema("Folder ID from the latest returned working workspace.")}}),
      {"folderID"}, true));

  // The text carries rules that compare the new layout with the current one, such as which parts
  // must match exactly and which placements need a manualDraft origin. A fixed schema cannot check
  // those, so a call may pass validateArguments and still break them.
  tools.push_back(editingTool(
      "replace_working_layout",
      "Replace the working proposal with a complete canonical layout from the latest get_workspace working view "
      "while preserving immutable source data. Preserve origins for unchanged placements; in an acquired layout, "
      "positions you change must use manualDraft origin, while unchanged placements retain their returned origin. "
      "Input: layout is the complete get_workspace working object; only freeCells, folderDestinations and "
      "coordinateConvention (and the sessionID, revision and view envelope) may be omitted. Edit only page "
      "placements, dock, bank and bankedWidgetPlacements; grid, apps, folders, widgets, unknownItems, acquisition "
      "and sourceEvidence must match exactly. A moved app or folder needs origin manualDraft. A moved widget keeps "
      "its returned origin and size and follows widgetPlacement in get_capabilities; to bank one, list it in bank "
      "and copy its placement into bankedWidgetPlacements. Change folder contents with move_item. Prefer move_item "
      "or other shared editor tools to have valid origins assigned automatically. To discard edits and return to "
      "the session baseline, use reset_draft rather than copying current or initial into this tool.",
      properties({{"layout", layoutObjectSchema()}}), {"layout"}, true));

  tools.push_back(
      editingTool("undo_edit", "Undo the last working-layout edit through the shared history.", {}, {}, true));

  // Differs from undo_edit in reach: that tool takes back the last edit, this one returns to the
  // session's baseline in a single step.
  tools.push_back(editingTool(
      "reset_draft",
      "Undoable. Reset the editable working draft to the session's original baseline and clear draft origin lineage "
      "using the shared editor. This does not perform a fresh iPhone read; current and initial workspace views remain "
      "read-only.",
      {}, {}, true));

  tools.push_back(readingTool(
      "list_recent_reads",
      "List the 5 latest saved Reads, newest first, with readID, read time, iPhone name and whether each can be "
      "restored onto the current Read. Local only."));

  // Left closed world although the entry speaks of the phone: a saved Read is loaded locally, and
  // writing to the device stays a separate step through prepare_apply and request_apply.
  tools.push_back(editingTool(
      "load_recent_read",
      "Load a saved Read from list_recent_reads into the editable draft, rebuilt from the latest Read's items: apps "
      "added since go to App Bank (Apply leaves them in the App Library), deleted apps are left out. This is undoable "
      "and does not read or write the iPhone. Review the draft and notes, then separately use prepare_apply and "
      "request_apply for a confirmed phone change. Original physical gaps are unknown.",
      properties({{"readID", identifierSchema("readID from list_recent_reads.")}}), {"readID"}, true));

  // Takes no layout because it judges the stored working draft; evaluate_layout is the one for a
  // layout given in the call.
  tools.push_back(readingTool("validate_layout", "Validate the working layout against Tessaloom's hard constraints."));

  tools.push_back(readingTool("get_layout_diff", "Read the exact diff between the current and working layouts."));

  // The flags say read-only, with details, idempotent and closed world. This is the local step
  // before request_apply, and repeating it is harmless to the phone.
  tools.push_back(sessionTool(
      "prepare_apply",
      "Validate and prepare the proposal for the shared Apply flow. Local only: neither writes nor re-reads the "
      "iPhone.",
      {}, {}, true, true, true, false));

  // acknowledgeUntestedIOS is declared but not required, so a call without it passes
  // validateArguments; the UNTESTED_IOS refusal depends on the device's version and is not
  // produced here. This entry creates a prompt, and confirm_apply is the step that answers it.
  tools.push_back(editingTool(
      "request_apply",
      "Use only when the user's instruction explicitly authorizes writing this layout to the iPhone; a generic "
      "organize request or switching on AI Integration is no authorization. Creates a pending native confirmation "
      "operation; it does not write to the phone and does not prove human consent. Inspect get_pending_prompt and "
      "review the exact proposal, its limitations and the recovery note. When the user already said explicitly to "
      "organize and apply or write, do not ask again: confirm_apply resolves this exact prompt, or the owner chooses "
      "Apply in Tessaloom. The flow rechecks session, revision, preflight, recovery snapshot and one-shot dispatch. "
      "On an iOS version newer than Tessaloom has been tested on (get_device_readiness.untestedIOSWarning) the call "
      "is refused with UNTESTED_IOS unless acknowledgeUntestedIOS=true, which is set only after the user accepts "
      "applying on that version. Afterwards poll get_status and inspect writeOutcome and get_recovery_state; a "
      "confirmation or a started operation is no proof of a device write or a verified result.",
      properties({{"acknowledgeUntestedIOS",
                   booleanSchema("True only when the user accepted applying on an iOS version Tessaloom hasn't been "
                                 "tested on. Recovery on that version is not promised.")}}),
      {}, false, true));

  // The text asks for sessionID and expectedRevision, yet only operationID is listed: the
  // properties given here are the tool's own, and sessionTool builds the full schema from them.
  tools.push_back(editingTool(
      "cancel_operation",
      "Request cancellation of an active Tessaloom operation. The immediate result identifies the MCP-client "
      "request; operation status and completion receipt retain its source and reason when available. A dispatched "
      "device write cannot be undone by cancellation; inspect get_status.writeOutcome and get_recovery_state, and do "
      "not equate an uncertain dispatch with no write. For a pending native MCP prompt, use its operationID from "
      "get_pending_prompt and pass the current sessionID and expectedRevision; otherwise use a cancellable background "
      "operationID from get_status.",
      properties(
          {{"operationID", identifierSchema("Active operation identifier from get_pending_prompt or get_status.")}}),
      {"operationID"}, false, true));

  tools.push_back(readingTool("get_recovery_state", "Read the available recovery, backup, Apply and Restore state."));

  tools.push_back(readingTool("get_diagnostics", "Read safe, value-free diagnostic status of the session."));

  return tools;
}

}  // namespace

const std::vector<MCPToolDefinition>& tools() {
  // Initialization of a function-local static runs once even when several threads arrive together,
  // so later reads need no lock; the same holds for the name map and the list. References into the
  // vector stay valid because it is const.
  static const std::vector<MCPToolDefinition> definitions = makeTools();
  return definitions;
}

// Holds its own copy of each definition, keyed by name. Names have to be unique: findTool returns
// one definition for a name, while toolList would show both.
const ToolDefinitionMap& toolsByName() {
  static const ToolDefinitionMap byName = [] {
    ToolDefinitionMap map;
    for (const MCPToolDefinition& definition : tools()) map.emplace(definition.name, definition);
    return map;
  }();
  return byName;
}

// Returns null for an unknown name. Otherwise the pointer leads into the static map, so a caller
// may keep it but must not delete it.
const MCPToolDefinition* findTool(std::string_view name) {
  const ToolDefinitionMap& map = toolsByName();
  const auto found = map.find(name);
  return found == map.end() ? nullptr : &found->second;
}

// Rendered once and then shared by reference, since neither the definitions nor their titles
// change while the program runs.
const JSONValue& toolList() {
  static const JSONValue list = [] {
    JSONArray entries;
    entries.reserve(tools().size());
    for (const MCPToolDefinition& definition : tools()) entries.push_back(definition.listEntry());
    return JSONValue(std::move(entries));
  }();
  return list;
}

// Returns an error object for the first check that fails, or nothing when the arguments are
// acceptable. The order matters: the name must resolve before there is a schema, and the icon
// rules run on arguments whose form the schema check has already accepted.
std::optional<JSONValue> validateArguments(std::string_view toolName, const JSONValue& arguments) {
  const MCPToolDefinition* definition = findTool(toolName);
  if (definition == nullptr) {
    std::string message = "No Tessaloom tool is named '";
    message += toolName;
    message += "'.";
    return argumentError(AgentErrorCode::kUnknownTool, message);
  }
  // This is the same schema that listEntry publishes, so clients are held to what they were shown.
  if (std::optional<std::string> message = checkSchema(arguments, definition->inputSchema, "arguments"))
    return argumentError(AgentErrorCode::kInvalidArguments, *message);
  // Renaming get_icons in the table without changing this literal would silently switch the paging
  // check off.
  if (definition->name == "get_icons") {
    if (std::optional<std::string_view> message = checkIconPaging(arguments))
      return argumentError(AgentErrorCode::kInvalidArguments, *message);
  }
  return std::nullopt;
}

}  // namespace AgentToolCatalog

}  // namespace tessaloom::agent
