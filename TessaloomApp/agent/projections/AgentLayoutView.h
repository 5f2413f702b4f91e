// The agent layout object: the one JSON form in which a layout reaches an AI client,
// with the records it is made of (item reference, placement, app, folder, preserved
// item, page, capture provenance), the installed-app inventory summary, the disposition
// counts and the index of where each item sits.
//
// Every builder is a pure function of its input: it never fails and keeps no state. A
// key listed for a record is always present; an absent model value is null. Opaque
// blobs are never forwarded raw: they go through sourceEvidenceJSON.
//
// This file also holds the date reader and writer every agent projection uses
// (parseISO8601Date, iso8601DateText, iso8601DateJSON).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "TessaloomLayout/model/InstalledAppInventory.h"
#include "TessaloomLayout/model/Layout.h"
#include "agent-protocol/JSONValue.h"

namespace tessaloom::agent {

// {"kind": "app" | "folder" | "widget" | "unknown", "id": identifier}.
JSONValue itemReferenceJSON(const model::Item& item);

// {"item": item reference, "cells": {"column", "row", "width", "height"},
//  "origin": "supplied" | "orderBasedDraft" | "manualDraft"}.
JSONValue placementJSON(const model::Placement& placement);

// {"id", "bundleIdentifier" (or null), "displayName" (or null), "sourceEvidence"}.
JSONValue appRecordJSON(const model::App& app);

// {"id", "displayName" (or null), "pages", "sourceEvidence"}; "pages" holds one array per
// folder page with the app identifier of each slot, null for an empty slot.
JSONValue folderRecordJSON(const model::Folder& folder);

// A widget or unknown item: {"id", "reportedSize" (or null), "sourceEvidence"}.
JSONValue preservedItemRecordJSON(const model::PreservedItem& item);

// {"id", "customName" (or null), "visibility", "placements", "unresolvedItems",
//  "sourceEvidence"}.
JSONValue pageRecordJSON(const model::Page& page);

// The capture provenance record: exactly fifteen keys, "captureID", "source",
// "formatVersion", "capturedAt" (date text or null), "deviceModel", "osVersion",
// "osBuild" (each text or null), "observedPageOrder", "observedItemsByPage",
// "observedDock", "reportedFolderGrid" (or null), "reportedMetrics" and
// "captureMetadata" (source evidence records), "installedAppInventory" (inventory
// summary, or null when the capture holds none) and "inventoryAppIDs".
// `widgetAnchorsUnavailable` is not projected.
JSONValue captureProvenanceJSON(const model::AcquisitionProvenance& provenance);

// The agent layout object: exactly fourteen keys, "available" (true), "sourceEvidence",
// "grid", "dockCapacity", "apps", "folders", "widgets", "unknownItems", "pages", "dock",
// "bank", "bankedWidgetPlacements" (widget identifier to placement record),
// "acquisition" (capture provenance record or null) and "validation"
// ({"editingIssues", "completeProposalIssues"}: the issue arrays of the layout's
// structural issues at each stage).
JSONValue layoutJSON(const model::Layout& layout);

// The installed-app inventory reduced to its size: {"available": true, "byteCount",
// "rawForwarded": false, "withheldUnreviewedFields": true}. Callers pass only an
// inventory that exists (an absent one is null at the caller).
JSONValue installedInventorySummaryJSON(const model::Bytes& inventory);

// One (disposition name, count) pair per entry of the table, in the table's order; the
// caller builds the object from them. Dispositions absent from the table give no pair.
std::vector<std::pair<std::string, JSONValue>> dispositionCountsJSON(
    const std::map<model::InstalledAppInventoryDisposition, int64_t>& counts);

// Item key to the item's location records, in layout order: page placements ("page"
// with "pageID" and "placement") and unresolved items ("unresolvedPageItem" with
// "pageID") page by page, then the Dock ("dock" with "index"), the App Bank ("bank"
// with "index"), then folder slots ("folder" with "folderID", "childPage" and "slot",
// all zero-based). Banked widget placements are not indexed; an item that sits nowhere
// has no key.
using ItemLocationIndex = std::map<std::string, JSONArray>;
ItemLocationIndex itemLocationIndex(const model::Layout& layout);

// The kind word, U+001F, then the identifier: "app\x1F" + id for an app.
std::string itemLocationKey(const model::Item& item);

// Appends `record` under the item's key, creating the entry first when it is missing.
void appendItemLocation(ItemLocationIndex& index, const model::Item& item, JSONValue record);

// An ISO 8601 internet date-time, with fractional seconds or without; seconds since
// 2001-01-01T00:00:00Z, or none when the text is neither form or the time is not finite.
std::optional<double> parseISO8601Date(std::string_view text);

// "YYYY-MM-DDTHH:MM:SS.mmmZ" in UTC, rounded to the nearest millisecond; none when the
// time is not finite or falls outside the years 0000 to 9999.
std::optional<std::string> iso8601DateText(double secondsSince2001);

// The date text as a JSON string; null for no date or one iso8601DateText cannot write.
JSONValue iso8601DateJSON(const std::optional<double>& secondsSince2001);

}  // namespace tessaloom::agent
