/*
 * Builds two kinds of reply about apps: a filtered page of a layout's apps, and the full
 * installed-app inventory report. For a page, the arguments are checked, the query is folded once,
 * the matches are collected in layout order, and only the requested slice is turned into records
 * with their locations. For the inventory, each record review is converted through the evidence
 * builders, and those whose disposition is unknown, unclassified or malformed are repeated in a
 * second list. Both paths only read the model, and the filter holds pointers into the layout,
 * which must stay unchanged during the call.
 */
#include "TessaloomApp/agent/projections/AgentAppPages.h"

#include <algorithm>
#include <string>

#include "TessaloomApp/agent/projections/AgentDataProjectionError.h"
#include "TessaloomApp/agent/projections/AgentLayoutView.h"
#include "platform/text/UnicodeText.h"

namespace tessaloom::agent {
namespace {

JSONValue optionalPageText(const std::optional<std::string>& text) { return text ? JSONValue(*text) : JSONValue(); }

JSONArray pageTextArray(const std::vector<std::string>& texts) { return JSONArray(texts.begin(), texts.end()); }

JSONValue stateOnly(const char* state) { return JSONObject{{"state", state}}; }

// True when the folded query is empty or a substring of one of the app's folded texts.
bool appMatches(const model::App& app, const std::string& foldedQuery) {
  // A substring search for an empty text would succeed anyway; returning here saves folding the
  // texts of every app when there is no filter.
  if (foldedQuery.empty()) return true;
  const auto contains = [&](std::string_view text) {
    return text::foldCaseAndDiacritics(text).find(foldedQuery) != std::string::npos;
  };
  // Each text is searched on its own, so a query cannot match across the end of one and the start
  // of the next. The optional ones are tested for presence before they are dereferenced.
  return contains(app.id) || (app.bundleIdentifier && contains(*app.bundleIdentifier)) ||
         (app.displayName && contains(*app.displayName));
}

}  // namespace

JSONValue appsPageJSON(const model::Layout& layout, std::optional<std::string_view> query, int64_t offset,
                       int64_t limit) {
  if (offset < 0 || limit < 1 || limit > kMaxAppsPageLimit)
    throw AgentDataProjectionError::invalidArguments(
        "get_apps offset must be nonnegative and limit must be from 1 through 50");

  // The query is folded once here and each app text in appMatches, since both sides need the same
  // folding to compare. An absent query and one of only white space both end up empty and match
  // every app.
  const std::string foldedQuery = text::foldCaseAndDiacritics(text::trimWhitespaceAndNewlines(query.value_or("")));
  std::vector<const model::App*> matched;
  for (const model::App& app : layout.apps)
    if (appMatches(app, foldedQuery)) matched.push_back(&app);

  const int64_t matchedCount = static_cast<int64_t>(matched.size());
  // Only the returned page needs records; subtracting before adding keeps a huge offset
  // from overflowing.
  const int64_t start = std::min(offset, matchedCount);
  // With 120 matches and limit 50, offset 50 gives rows 50 to 99 and next offset 100; offset 100
  // gives start 100 and end 100 + min(50, 20) = 120, the last batch; offset 500 is cut to start
  // 120 and gives an empty last batch.
  const int64_t end = start + std::min(limit, matchedCount - start);
  const int64_t candidateNext = offset < matchedCount ? end : matchedCount;

  JSONArray apps;
  // The location index covers the whole layout, so it is built once per page and not at all when
  // the page is empty.
  if (start < end) {
    const ItemLocationIndex index = itemLocationIndex(layout);
    apps.reserve(static_cast<size_t>(end - start));
    for (int64_t i = start; i < end; ++i) {
      const model::App& app = *matched[static_cast<size_t>(i)];
      // The object is copied out before the temporary record is destroyed at the end of the
      // statement. The dereference relies on appRecordJSON returning a JSON object.
      JSONObject entry = *appRecordJSON(app).objectValue();
      // The lookup key must come from itemLocationKey, the same form the index is searched by
      // elsewhere.
      const auto found = index.find(itemLocationKey(model::Item::app(app.id)));
      entry.insert_or_assign("locations", found == index.end() ? JSONArray{} : found->second);
      apps.emplace_back(std::move(entry));
    }
  }

  // A page that ends exactly at the last match is already the last batch, so a client that follows
  // nextOffset until it is null makes no extra empty request.
  const bool lastBatch = candidateNext >= matchedCount;
  const int64_t returned = end - start;
  return JSONObject{
      {"available", true},
      {"apps", std::move(apps)},
      {"totalAppCount", static_cast<int64_t>(layout.apps.size())},
      {"matchedAppCount", matchedCount},
      {"returnedAppCount", returned},
      {"offset", offset},
      {"limit", limit},
      {"nextOffset", lastBatch ? JSONValue() : JSONValue(candidateNext)},
      {"lastBatch", lastBatch},
      {"complete", lastBatch},
      {"matchesComplete", lastBatch},
      {"locationBasis", kAppsPageLocationBasis},
  };
}

JSONValue installedInventoryJSON(const model::InstalledAppInventoryReport* report) {
  if (report == nullptr) return JSONObject{{"available", false}, {"reason", "installedAppInventoryNotLoaded"}};

  JSONArray candidates;
  candidates.reserve(report->candidateApps.size());
  for (const model::App& app : report->candidateApps) candidates.push_back(appRecordJSON(app));

  JSONObject counts;
  // Gathers the name and count pairs into one object; if a name came twice, the later count would
  // stand.
  for (auto& [name, count] : dispositionCountsJSON(report->dispositionCounts))
    counts.insert_or_assign(std::move(name), std::move(count));

  JSONArray records;
  JSONArray unknowns;
  records.reserve(report->records.size());
  for (const model::InstalledAppInventoryRecordReview& review : report->records) {
    JSONValue record = inventoryRecordReviewJSON(review);
    // These four dispositions put the record in both lists. The copy into unknowns has to be made
    // before the record is moved into records below, or it would be a moved-from value.
    switch (review.disposition) {
      case model::InstalledAppInventoryDisposition::unknownSystem:
      case model::InstalledAppInventoryDisposition::unknownUser:
      case model::InstalledAppInventoryDisposition::unclassified:
      case model::InstalledAppInventoryDisposition::malformedIdentifier: unknowns.push_back(record); break;
      default: break;
    }
    records.push_back(std::move(record));
  }

  return JSONObject{
      {"available", true},
      {"sourceCategory", "installation-proxy-browse"},
      {"recordCount", static_cast<int64_t>(report->records.size())},
      {"candidateApps", std::move(candidates)},
      {"homeAbsentCandidateIDs", pageTextArray(report->homeAbsentCandidateIDs)},
      {"requiresPlacementVerificationIDs", pageTextArray(report->requiresPlacementVerificationIDs)},
      {"unknownUserAppCount", report->unknownUserAppCount},
      {"unknownSystemAppCount", report->unknownSystemAppCount},
      {"missingHomeInventoryIDs", pageTextArray(report->missingHomeInventoryIDs)},
      {"dispositionCounts", std::move(counts)},
      {"records", std::move(records)},
      {"unknowns", std::move(unknowns)},
      {"rawInventory", installedInventorySummaryJSON(report->rawInventory)},
  };
}

JSONValue inventoryRecordReviewJSON(const model::InstalledAppInventoryRecordReview& review) {
  return JSONObject{
      {"index", review.index},
      {"bundleIdentifier", optionalPageText(review.bundleIdentifier)},
      {"applicationType", stringEvidenceJSON(review.applicationType)},
      {"isAppClip", booleanEvidenceJSON(review.isAppClip)},
      {"isHidden", booleanEvidenceJSON(review.isHidden)},
      {"isPlaceholder", booleanEvidenceJSON(review.isPlaceholder)},
      {"appTags", tagsEvidenceJSON(review.appTags)},
      {"packageType", stringEvidenceJSON(review.packageType)},
      {"executable", stringEvidenceJSON(review.executable)},
      {"bundleName", stringEvidenceJSON(review.bundleName)},
      {"displayName", stringEvidenceJSON(review.displayName)},
      {"disposition", model::rawValue(review.disposition)},
      {"reason", optionalPageText(review.reason)},
  };
}

JSONValue stringEvidenceJSON(const model::InstalledAppStringEvidence& evidence) {
  using Case = model::InstalledAppStringEvidence::Case;
  switch (evidence.which) {
    case Case::value: return JSONObject{{"state", "value"}, {"value", evidence.text}};
    case Case::missing: return stateOnly("missing");
    case Case::invalidType: return stateOnly("invalidType");
    case Case::invalidValue: return stateOnly("invalidValue");
  }
  // Reached only when the state holds none of the listed cases; the answer then claims no value.
  return stateOnly("missing");
}

JSONValue booleanEvidenceJSON(const model::InstalledAppBooleanEvidence& evidence) {
  using Case = model::InstalledAppBooleanEvidence::Case;
  switch (evidence.which) {
    case Case::value: return JSONObject{{"state", "value"}, {"value", evidence.flag}};
    case Case::missing: return stateOnly("missing");
    case Case::invalidType: return stateOnly("invalidType");
  }
  return stateOnly("missing");
}

JSONValue tagsEvidenceJSON(const model::InstalledAppTagsEvidence& evidence) {
  using Case = model::InstalledAppTagsEvidence::Case;
  switch (evidence.which) {
    // The case is named values but the state is written as "value", as in the other evidence
    // objects. An empty tag list still counts as a value and gives an empty array.
    case Case::values: return JSONObject{{"state", "value"}, {"value", pageTextArray(evidence.tags)}};
    case Case::missing: return stateOnly("missing");
    case Case::invalidType: return stateOnly("invalidType");
  }
  return stateOnly("missing");
}

}  // namespace tessaloom::agent
