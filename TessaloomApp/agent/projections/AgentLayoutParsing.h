// Reads back the agent layout object an AI client sends with replace_working_layout or
// evaluate_layout, and turns it into a validated working layout.
//
// The client may author only the page order, each page's placements, new empty visible
// pages, the Dock, the App Bank and the banked widget placements. Everything else must
// come back exactly as the baseline's agent layout object has it, and is taken from the
// baseline, not from the client. The candidate is validated as a manual edit of the
// baseline by a local LayoutEditor working on a copy; the baseline and any editor of the
// caller stay untouched. Every refusal is an AgentDataProjectionError invalidLayout whose
// detail names the first fault found.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "TessaloomLayout/model/Layout.h"
#include "agent-protocol/JSONValue.h"
#include "platform/text/UnicodeText.h"

namespace tessaloom::agent {

// Page identifiers already read in one call; identifiers compare by canonical equivalence.
using SeenPageIDs = std::unordered_set<std::string, text::CanonicalHash, text::CanonicalEqual>;
// The baseline's pages by identifier (the last page with a repeated identifier counts).
// The pointers refer into the baseline layout and live as long as it.
using BaselinePagesByID =
    std::unordered_map<std::string, const model::Page*, text::CanonicalHash, text::CanonicalEqual>;

// The text the get_workspace view carries under coordinateConvention; the only value a
// client may send back under that key.
inline constexpr std::string_view kCoordinateConventionText =
    "All page indices, rows, columns, Dock indices, folder pages and slots are zero-based. Free cells fit a "
    "single app; validate larger footprints. Draft positions may be generated rather than observed.";

// Parses `layout` (the get_workspace object without the dispatcher's view keys) against
// `baseline` and returns the editor's current layout after committing the candidate with
// replaceCurrent. Throws AgentDataProjectionError invalidLayout.
model::Layout parseAgentWorkingLayout(const JSONValue& layout, const model::Layout& baseline);

// Parses the page at zero-based `index` of the client's pages array. Reads and extends
// `seenPageIDs`. A page named in `baselinePages` keeps its preserved state from there and
// takes only its placements from the client; any other page is a new, empty, visible one.
// Throws AgentDataProjectionError invalidLayout.
model::Page parseAgentPage(size_t index, const JSONValue& value, SeenPageIDs& seenPageIDs,
                           const BaselinePagesByID& baselinePages);

// {kind, id} with exactly those keys and a nonempty id. Throws invalidLayout with
// "an item reference is malformed" or "an item kind is unsupported".
model::Item parseItemReference(const JSONValue& value);

// {item, cells {column, row, width, height}, origin} with exactly those keys and integral
// cells. Throws invalidLayout with "a placement is malformed", or the item reference's
// own refusal.
model::Placement parsePlacement(const JSONValue& value);

// "visible", "hidden", "unknown"; none for any other text.
std::optional<model::PageVisibility> parsePageVisibility(std::string_view text);
// "supplied", "orderBasedDraft", "manualDraft"; none for any other text.
std::optional<model::PlacementOrigin> parsePlacementOrigin(std::string_view text);

}  // namespace tessaloom::agent
