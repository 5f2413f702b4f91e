// What changed between two layouts, as the agent reads it: page order, added, removed and
// changed pages, every item whose locations changed, changed folders, and the Dock and
// App Bank before and after. A pure function; it never fails.
#pragma once

#include <string_view>

#include "TessaloomLayout/model/Layout.h"
#include "agent-protocol/JSONValue.h"

namespace tessaloom::agent {

// The diff object of `before` and `after`, with exactly these members: available,
// isEmpty, sourceEvidenceChanged, pageOrderChanged, pageOrderBefore, pageOrderAfter,
// addedPageIDs, removedPageIDs, changedPageIDs, changedItems, changedFolderIDs,
// dockChanged, dockBefore, dockAfter, bankChanged, bankBefore, bankAfter.
// changedItems holds {item, before, after} per item whose location records differ,
// ordered by item key (kind word, U+001F, identifier) in Unicode scalar order after NFC.
JSONValue layoutDiffJSON(const model::Layout& before, const model::Layout& after);

// The item reference {kind, id} rebuilt from an item location key: split at the first
// U+001F (an empty identifier stays empty); null when the key holds no U+001F.
JSONValue itemReferenceFromLocationKey(std::string_view key);

// Ascending order of item location keys: by Unicode scalar value after NFC, no locale.
bool itemLocationKeyLess(std::string_view a, std::string_view b);

}  // namespace tessaloom::agent
