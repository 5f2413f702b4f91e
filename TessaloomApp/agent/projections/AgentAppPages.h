// The app page and the installed-app inventory that AI clients read: one page of a layout's
// apps with every place each app sits, optionally filtered by a text query, and the
// inventory report of the current Read with one reviewed object per inventory record.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "TessaloomLayout/model/InstalledAppInventory.h"
#include "TessaloomLayout/model/Layout.h"
#include "agent-protocol/JSONValue.h"

namespace tessaloom::agent {

// The largest page of apps one call returns.
inline constexpr int64_t kMaxAppsPageLimit = 50;

// The fixed text of the page's "locationBasis" member.
inline constexpr std::string_view kAppsPageLocationBasis =
    "Current working draft, not a fresh iPhone read. Page cells may be generated from returned order; "
    "folder childPage/slot and Dock/Bank indices are zero-based.";

// One page of the layout's apps, in the layout's order. An app matches when the query,
// trimmed of white space and newlines, is empty or is a substring of its identifier, bundle
// identifier or display name, ignoring letter case and diacritics (no locale). Each entry is
// the app record with "locations", the app's item location records (empty when it sits
// nowhere). Throws AgentDataProjectionError::invalidArguments before any other work when
// offset is negative or limit is outside 1 through 50.
JSONValue appsPageJSON(const model::Layout& layout, std::optional<std::string_view> query, int64_t offset,
                       int64_t limit);

// The inventory report of the current Read, or {"available": false, "reason":
// "installedAppInventoryNotLoaded"} when `report` is null. The raw inventory bytes are
// reduced to their summary, never forwarded.
JSONValue installedInventoryJSON(const model::InstalledAppInventoryReport* report);

// One record review: its index, bundle identifier (or null), the nine evidence objects, the
// disposition's case name and the reason (or null).
JSONValue inventoryRecordReviewJSON(const model::InstalledAppInventoryRecordReview& review);

// Evidence objects: {"state": "value", "value": ...} when the record held a usable value,
// else {"state": "missing" | "invalidType" | "invalidValue"} with no "value" member.
JSONValue stringEvidenceJSON(const model::InstalledAppStringEvidence& evidence);
JSONValue booleanEvidenceJSON(const model::InstalledAppBooleanEvidence& evidence);
JSONValue tagsEvidenceJSON(const model::InstalledAppTagsEvidence& evidence);

}  // namespace tessaloom::agent
