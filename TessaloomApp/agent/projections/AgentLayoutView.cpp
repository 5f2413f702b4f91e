#include "TessaloomApp/agent/projections/AgentLayoutView.h"

#include <cmath>
#include <cstdio>

#include "TessaloomApp/agent/projections/AgentLayoutIssues.h"
#include "TessaloomApp/agent/projections/AgentSourceEvidence.h"
#include "TessaloomLayout/editor/LayoutValidator.h"
#include "platform/time/Iso8601.h"

namespace tessaloom::agent {
namespace {

JSONValue optionalText(const std::optional<std::string>& text) { return text ? JSONValue(*text) : JSONValue(); }

JSONValue gridJSON(const model::Grid& grid) {
  return JSONValue(JSONObject{{"columns", grid.columns}, {"rows", grid.rows}});
}

JSONValue itemReferencesJSON(const std::vector<model::Item>& items) {
  JSONArray array;
  array.reserve(items.size());
  for (const model::Item& item : items) array.push_back(itemReferenceJSON(item));
  return JSONValue(std::move(array));
}

JSONValue textsJSON(const std::vector<std::string>& texts) {
  JSONArray array;
  array.reserve(texts.size());
  for (const std::string& text : texts) array.emplace_back(text);
  return JSONValue(std::move(array));
}

template <class T, class Build>
JSONValue arrayOf(const std::vector<T>& values, Build build) {
  JSONArray array;
  array.reserve(values.size());
  for (const T& value : values) array.push_back(build(value));
  return JSONValue(std::move(array));
}

}  // namespace

JSONValue itemReferenceJSON(const model::Item& item) {
  return JSONValue(JSONObject{{"kind", model::rawValue(item.kind)}, {"id", item.id}});
}

JSONValue placementJSON(const model::Placement& placement) {
  const model::CellRect& cells = placement.cells;
  return JSONValue(JSONObject{
      {"item", itemReferenceJSON(placement.item)},
      {"cells", JSONValue(JSONObject{
                    {"column", cells.column}, {"row", cells.row}, {"width", cells.width}, {"height", cells.height}})},
      {"origin", model::rawValue(placement.origin)},
  });
}

JSONValue appRecordJSON(const model::App& app) {
  return JSONValue(JSONObject{
      {"id", app.id},
      {"bundleIdentifier", optionalText(app.bundleIdentifier)},
      {"displayName", optionalText(app.displayName)},
      {"sourceEvidence", sourceEvidenceJSON(app.opaqueState)},
  });
}

JSONValue folderRecordJSON(const model::Folder& folder) {
  JSONArray pages;
  pages.reserve(folder.pages.size());
  for (const auto& slots : folder.pages) pages.push_back(arrayOf(slots, optionalText));
  return JSONValue(JSONObject{
      {"id", folder.id},
      {"displayName", optionalText(folder.displayName)},
      {"pages", JSONValue(std::move(pages))},
      {"sourceEvidence", sourceEvidenceJSON(folder.opaqueState)},
  });
}

JSONValue preservedItemRecordJSON(const model::PreservedItem& item) {
  return JSONValue(JSONObject{
      {"id", item.id},
      {"reportedSize", optionalText(item.reportedSize)},
      {"sourceEvidence", sourceEvidenceJSON(item.opaqueState)},
  });
}

JSONValue pageRecordJSON(const model::Page& page) {
  return JSONValue(JSONObject{
      {"id", page.id},
      {"customName", optionalText(page.customName)},
      {"visibility", model::rawValue(page.visibility)},
      {"placements", arrayOf(*page.placements, placementJSON)},
      {"unresolvedItems", itemReferencesJSON(page.unresolvedItems)},
      {"sourceEvidence", sourceEvidenceJSON(page.opaqueState)},
  });
}

JSONValue captureProvenanceJSON(const model::AcquisitionProvenance& provenance) {
  JSONObject itemsByPage;
  for (const auto& [pageID, items] : *provenance.observedItemsByPage) {
    itemsByPage.emplace(pageID, itemReferencesJSON(items));
  }
  return JSONValue(JSONObject{
      {"captureID", provenance.captureID},
      {"source", provenance.source},
      {"formatVersion", provenance.formatVersion},
      {"capturedAt", iso8601DateJSON(provenance.capturedAt)},
      {"deviceModel", optionalText(provenance.deviceModel)},
      {"osVersion", optionalText(provenance.osVersion)},
      {"osBuild", optionalText(provenance.osBuild)},
      {"observedPageOrder", textsJSON(*provenance.observedPageOrder)},
      {"observedItemsByPage", JSONValue(std::move(itemsByPage))},
      {"observedDock", itemReferencesJSON(*provenance.observedDock)},
      {"reportedFolderGrid", provenance.reportedFolderGrid ? gridJSON(*provenance.reportedFolderGrid) : JSONValue()},
      {"reportedMetrics", sourceEvidenceJSON(provenance.reportedMetrics)},
      {"captureMetadata", sourceEvidenceJSON(provenance.captureMetadata)},
      {"installedAppInventory", provenance.installedAppInventory
                                    ? installedInventorySummaryJSON(*provenance.installedAppInventory)
                                    : JSONValue()},
      {"inventoryAppIDs", textsJSON(*provenance.inventoryAppIDs)},
  });
}

JSONValue layoutJSON(const model::Layout& layout) {
  JSONObject bankedWidgetPlacements;
  for (const auto& [widgetID, placement] : *layout.bankedWidgetPlacements) {
    bankedWidgetPlacements.emplace(widgetID, placementJSON(placement));
  }
  JSONValue validation(JSONObject{
      {"editingIssues", layoutIssuesJSON(editor::LayoutValidator::issues(layout, editor::ValidationStage::editing))},
      {"completeProposalIssues",
       layoutIssuesJSON(editor::LayoutValidator::issues(layout, editor::ValidationStage::completeProposal))},
  });
  JSONArray folders;
  folders.reserve(layout.folders.size());
  for (const model::Folder& folder : layout.folders) folders.push_back(folderRecordJSON(folder));
  return JSONValue(JSONObject{
      {"available", true},
      {"sourceEvidence", sourceEvidenceJSON(layout.opaqueState)},
      {"grid", gridJSON(layout.grid)},
      {"dockCapacity", layout.dockCapacity},
      {"apps", arrayOf(*layout.apps, appRecordJSON)},
      {"folders", JSONValue(std::move(folders))},
      {"widgets", arrayOf(*layout.widgets, preservedItemRecordJSON)},
      {"unknownItems", arrayOf(*layout.unknownItems, preservedItemRecordJSON)},
      {"pages", arrayOf(*layout.pages, pageRecordJSON)},
      {"dock", itemReferencesJSON(*layout.dock)},
      {"bank", itemReferencesJSON(*layout.bank)},
      {"bankedWidgetPlacements", JSONValue(std::move(bankedWidgetPlacements))},
      {"acquisition", layout.acquisition ? captureProvenanceJSON(*layout.acquisition) : JSONValue()},
      {"validation", std::move(validation)},
  });
}

JSONValue installedInventorySummaryJSON(const model::Bytes& inventory) {
  return JSONValue(JSONObject{
      {"available", true},
      {"byteCount", inventory.size()},
      {"rawForwarded", false},
      {"withheldUnreviewedFields", true},
  });
}

std::vector<std::pair<std::string, JSONValue>> dispositionCountsJSON(
    const std::map<model::InstalledAppInventoryDisposition, int64_t>& counts) {
  std::vector<std::pair<std::string, JSONValue>> pairs;
  pairs.reserve(counts.size());
  for (const auto& [disposition, count] : counts) pairs.emplace_back(model::rawValue(disposition), JSONValue(count));
  return pairs;
}

std::string itemLocationKey(const model::Item& item) {
  std::string key = model::rawValue(item.kind);
  key.push_back('\x1F');
  key += item.id;
  return key;
}

void appendItemLocation(ItemLocationIndex& index, const model::Item& item, JSONValue record) {
  index[itemLocationKey(item)].push_back(std::move(record));
}

ItemLocationIndex itemLocationIndex(const model::Layout& layout) {
  ItemLocationIndex index;
  for (const model::Page& page : *layout.pages) {
    for (const model::Placement& placement : *page.placements) {
      appendItemLocation(
          index, placement.item,
          JSONValue(JSONObject{{"container", "page"}, {"pageID", page.id}, {"placement", placementJSON(placement)}}));
    }
    for (const model::Item& item : page.unresolvedItems) {
      appendItemLocation(index, item, JSONValue(JSONObject{{"container", "unresolvedPageItem"}, {"pageID", page.id}}));
    }
  }
  for (size_t i = 0; i < layout.dock->size(); ++i) {
    appendItemLocation(index, (*layout.dock)[i], JSONValue(JSONObject{{"container", "dock"}, {"index", i}}));
  }
  for (size_t i = 0; i < layout.bank->size(); ++i) {
    appendItemLocation(index, (*layout.bank)[i], JSONValue(JSONObject{{"container", "bank"}, {"index", i}}));
  }
  for (const model::Folder& folder : layout.folders) {
    for (size_t childPage = 0; childPage < folder.pages.size(); ++childPage) {
      const auto& slots = folder.pages[childPage];
      for (size_t slot = 0; slot < slots.size(); ++slot) {
        if (!slots[slot]) continue;
        appendItemLocation(
            index, model::Item::app(*slots[slot]),
            JSONValue(JSONObject{
                {"container", "folder"}, {"folderID", folder.id}, {"childPage", childPage}, {"slot", slot}}));
      }
    }
  }
  return index;
}

std::optional<double> parseISO8601Date(std::string_view text) {
  std::optional<double> seconds = iso8601::parseInternetDateTimeWithFraction(text);
  if (!seconds) seconds = iso8601::parseInternetDateTime(text);
  if (!seconds || !std::isfinite(*seconds)) return std::nullopt;
  return seconds;
}

std::optional<std::string> iso8601DateText(double secondsSince2001) {
  return iso8601::formatMillisecondsUTC(secondsSince2001);
}

JSONValue iso8601DateJSON(const std::optional<double>& secondsSince2001) {
  if (!secondsSince2001) return JSONValue();
  std::optional<std::string> text = iso8601DateText(*secondsSince2001);
  return text ? JSONValue(std::move(*text)) : JSONValue();
}

}  // namespace tessaloom::agent
