/*
 * Rebuilds a model layout from the JSON an agent sends back and checks it against the baseline it
 * was based on. parseAgentWorkingLayout first checks the keys and the read-only fields, then reads
 * pages, dock, bank and banked widget placements into a copy of the baseline, and last hands that
 * copy to the layout editor, whose current layout is the result. The set of seen page IDs and the
 * map of baseline pages are shared by the parseAgentPage calls of one parse. Each refusal leaves
 * as an AgentDataProjectionError, and the first fault found ends the parse.
 */
#include "TessaloomApp/agent/projections/AgentLayoutParsing.h"

#include <algorithm>
#include <array>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "TessaloomApp/agent/projections/AgentDataProjectionError.h"
#include "TessaloomApp/agent/projections/AgentLayoutIssues.h"
#include "TessaloomApp/agent/projections/AgentLayoutView.h"
#include "TessaloomApp/agent/projections/AgentSourceEvidence.h"
#include "TessaloomLayout/editor/EditError.h"
#include "TessaloomLayout/editor/LayoutEditor.h"
#include "TessaloomLayout/editor/LayoutValidator.h"

namespace tessaloom::agent {

namespace {

// Being noreturn lets callers use pointers and optionals straight after a failed check has
// refused, and lets a catch branch end without a return.
[[noreturn]] void refuseLayout(std::string detail) { throw AgentDataProjectionError::invalidLayout(std::move(detail)); }

constexpr std::array<std::string_view, 14> kRequiredKeys = {
    "available",  "grid",          "dockCapacity",           "apps",
    "folders",    "widgets",       "unknownItems",           "pages",
    "dock",       "bank",          "bankedWidgetPlacements", "acquisition",
    "validation", "sourceEvidence"};
// Accepted but not required. freeCells and folderDestinations are not read by the parser, so their
// values have no effect; coordinateConvention is compared when it is sent.
constexpr std::array<std::string_view, 3> kOptionalKeys = {"freeCells", "folderDestinations", "coordinateConvention"};
// In the order they are compared with the baseline.
constexpr std::array<std::string_view, 8> kReadOnlyKeys = {"grid",    "dockCapacity", "apps",        "folders",
                                                           "widgets", "unknownItems", "acquisition", "sourceEvidence"};
constexpr std::array<std::string_view, 6> kPageKeys = {"id",         "customName",      "visibility",
                                                       "placements", "unresolvedItems", "sourceEvidence"};

template <size_t N>
bool contains(const std::array<std::string_view, N>& keys, std::string_view key) {
  return std::any_of(keys.begin(), keys.end(), [&](std::string_view k) { return text::canonicallyEqual(k, key); });
}

// Gives the key lists in refusal messages a fixed order that does not depend on how the object
// stores its members.
void sortKeys(std::vector<std::string>& keys) { std::sort(keys.begin(), keys.end(), text::codePointLess); }

std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += separator;
    out += parts[i];
  }
  return out;
}

// The expected keys the object lacks and the keys it has beyond `allowed`, each sorted.
// A value that is not an object has no keys.
template <size_t N>
std::pair<std::vector<std::string>, std::vector<std::string>> keyDifferences(
    const JSONValue& value, const std::array<std::string_view, N>& expected, bool (*allowed)(std::string_view key)) {
  std::vector<std::string> missing;
  std::vector<std::string> unsupported;
  const JSONObject* object = value.objectValue();
  // A page with "name" in place of "customName" gives customName as missing and name as
  // unsupported. The two tests use separate key sets because an optional key counts as neither.
  for (std::string_view key : expected) {
    if (object == nullptr || !object->contains(key)) missing.emplace_back(key);
  }
  if (object != nullptr) {
    for (const auto& [key, member] : *object) {
      if (!allowed(key)) unsupported.push_back(key);
    }
  }
  sortKeys(missing);
  sortKeys(unsupported);
  return {std::move(missing), std::move(unsupported)};
}

bool isLayoutKey(std::string_view key) { return contains(kRequiredKeys, key) || contains(kOptionalKeys, key); }
bool isPageKey(std::string_view key) { return contains(kPageKeys, key); }

// True when the object has exactly these keys (canonically equal ones included).
template <size_t N>
bool hasExactlyKeys(const JSONObject& object, const std::array<std::string_view, N>& keys) {
  // An equal count plus the presence of each expected key rules out extras, as the names in the
  // list are distinct.
  if (object.size() != N) return false;
  return std::all_of(keys.begin(), keys.end(), [&](std::string_view key) { return object.contains(key); });
}

// The leading space matters: the hint is appended directly after the full stop of the refusal.
// Other keys get no hint.
std::string readOnlyHint(std::string_view key) {
  if (key == "folders")
    return " Folder contents can't change in a full replace; use move_item to add or remove folder apps.";
  if (key == "widgets") return " Copy the widgets definitions list unchanged; widget positions are changed in pages.";
  if (key == "apps") return " Copy the apps list unchanged; app positions are changed in pages.";
  return "";
}

// A JSON number holding an integer inside the signed 64-bit range.
std::optional<int64_t> cellNumber(const JSONObject& cells, std::string_view key) {
  // The key must be present, since the result of find is not checked; parsePlacement makes sure of
  // it with hasExactlyKeys first.
  return cells.find(key)->second.intValue();
}

}  // namespace

std::optional<model::PageVisibility> parsePageVisibility(std::string_view text) {
  return model::pageVisibilityFromRaw(text);
}

std::optional<model::PlacementOrigin> parsePlacementOrigin(std::string_view text) {
  return model::placementOriginFromRaw(text);
}

// Strict on shape: extra keys, an empty id and an unknown kind are all refused. Whether the item
// exists in the layout is not checked here.
model::Item parseItemReference(const JSONValue& value) {
  const JSONObject* object = value.objectValue();
  if (object == nullptr || !hasExactlyKeys(*object, std::array<std::string_view, 2>{"kind", "id"})) {
    refuseLayout("an item reference is malformed");
  }
  const std::string* kind = value.member("kind").stringValue();
  const std::string* id = value.member("id").stringValue();
  if (kind == nullptr || id == nullptr || id->empty()) refuseLayout("an item reference is malformed");
  const std::optional<model::Item::Kind> itemKind = model::itemKindFromRaw(*kind);
  if (!itemKind) refuseLayout("an item kind is unsupported");
  return model::Item{*itemKind, *id};
}

// Checks form only. A negative column or a zero width passes here as long as it is an integer, so
// callers must not take the rectangle as lying inside the grid.
model::Placement parsePlacement(const JSONValue& value) {
  const JSONObject* object = value.objectValue();
  if (object == nullptr || !hasExactlyKeys(*object, std::array<std::string_view, 3>{"item", "cells", "origin"})) {
    refuseLayout("a placement is malformed");
  }
  const JSONObject* cells = value.member("cells").objectValue();
  if (cells == nullptr ||
      !hasExactlyKeys(*cells, std::array<std::string_view, 4>{"column", "row", "width", "height"})) {
    refuseLayout("a placement is malformed");
  }
  model::CellRect rect;
  // Each key is paired with the field it fills, so a mismatch in this list would swap coordinates
  // without any error.
  for (auto [key, field] : {std::pair{"column", &rect.column}, std::pair{"row", &rect.row},
                            std::pair{"width", &rect.width}, std::pair{"height", &rect.height}}) {
    const std::optional<int64_t> number = cellNumber(*cells, key);
    if (!number) refuseLayout("a placement is malformed");
    *field = *number;
  }
  const std::string* originText = value.member("origin").stringValue();
  // An origin that is not text ends up as no value, the same as an unknown spelling, and both are
  // refused below.
  const std::optional<model::PlacementOrigin> origin =
      originText == nullptr ? std::nullopt : parsePlacementOrigin(*originText);
  if (!origin) refuseLayout("a placement is malformed");
  return model::Placement{parseItemReference(value.member("item")), rect, *origin};
}

// Reads one page and returns either the baseline page with new placements or a wholly new visible
// page, depending on whether its ID is in baselinePages. The index serves only the messages. Pages
// must be passed with the same seenPageIDs set, or duplicates among them go unnoticed.
model::Page parseAgentPage(size_t index, const JSONValue& value, SeenPageIDs& seenPageIDs,
                           const BaselinePagesByID& baselinePages) {
  const std::string path = "pages[" + std::to_string(index) + "]";
  const JSONObject* object = value.objectValue();
  if (object == nullptr || !hasExactlyKeys(*object, kPageKeys)) {
    // For a value that is not an object, all six page fields are reported as missing.
    auto [missing, unsupported] = keyDifferences(value, kPageKeys, isPageKey);
    std::vector<std::string> expected(kPageKeys.begin(), kPageKeys.end());
    sortKeys(expected);
    refuseLayout(path + " must have exactly the fields " + joined(expected, ", ") +
                 " (missing: " + joined(missing, ", ") + "; unsupported: " + joined(unsupported, ", ") + ").");
  }

  const std::string* id = value.member("id").stringValue();
  // The duplicate test must come before the insertion below, otherwise each page would collide
  // with itself.
  if (id == nullptr || id->empty() || seenPageIDs.contains(*id))
    refuseLayout(path + ".id must be a unique nonempty page ID.");
  seenPageIDs.insert(*id);

  const std::string* visibilityText = value.member("visibility").stringValue();
  const std::optional<model::PageVisibility> visibility =
      visibilityText == nullptr ? std::nullopt : parsePageVisibility(*visibilityText);
  const JSONArray* placementValues = value.member("placements").arrayValue();
  const JSONArray* unresolvedValues = value.member("unresolvedItems").arrayValue();
  if (!visibility || placementValues == nullptr || unresolvedValues == nullptr) {
    refuseLayout(path + " (" + *id + ") has an invalid visibility, placements or unresolvedItems value.");
  }

  const JSONValue& customNameValue = value.member("customName");
  const std::string* customName = customNameValue.stringValue();
  // Null means no name. The key itself cannot be absent at this point, because the exact key check
  // has already passed.
  if (customName == nullptr && !customNameValue.isNull()) refuseLayout("page customName must be text or null");

  std::vector<model::Item> unresolvedItems;
  unresolvedItems.reserve(unresolvedValues->size());
  for (const JSONValue& item : *unresolvedValues) unresolvedItems.push_back(parseItemReference(item));

  std::vector<model::Placement> placements;
  placements.reserve(placementValues->size());
  for (size_t j = 0; j < placementValues->size(); ++j) {
    // The detail from parsePlacement does not say where the fault lies, so it is replaced by one
    // with the position, such as "pages[0] (P).placements[2] is malformed". Other exceptions, such
    // as a failed allocation, pass through.
    try {
      placements.push_back(parsePlacement((*placementValues)[j]));
    } catch (const AgentDataProjectionError&) {
      refuseLayout(
          path + " (" + *id + ").placements[" + std::to_string(j) +
          "] is malformed: each placement needs item {kind, id}, cells {column, row, width, height} and origin "
          "(supplied, orderBasedDraft or manualDraft).");
    }
  }

  const std::optional<std::string> agentCustomName =
      customName == nullptr ? std::nullopt : std::optional<std::string>(*customName);
  const JSONValue& evidence = value.member("sourceEvidence");

  if (auto found = baselinePages.find(*id); found != baselinePages.end()) {
    const model::Page& baselinePage = *found->second;
    // The agent has to echo these values unchanged. The unresolved items are compared in order, so
    // the same items rearranged are refused too. The evidence is compared in its JSON form,
    // computed afresh from the baseline's opaque state.
    if (*visibility != baselinePage.visibility || unresolvedItems != baselinePage.unresolvedItems ||
        !model::sameOptionalText(agentCustomName, baselinePage.customName) ||
        !(evidence == sourceEvidenceJSON(baselinePage.opaqueState))) {
      refuseLayout("preserved page state cannot be authored");
    }
    // Starting from the baseline page keeps its opaque state, which the agent's JSON does not set;
    // only the placements are taken over.
    model::Page page = baselinePage;
    page.placements = std::move(placements);
    return page;
  }

  // Reached only for IDs the baseline does not have. An empty text as customName is refused as
  // well, since only null counts as no name here.
  if (*visibility != model::PageVisibility::visible || !unresolvedItems.empty() || customName != nullptr) {
    refuseLayout("new pages must be visible and have no preserved state");
  }
  // The field is still required on a new page and must equal the evidence of an empty state.
  if (!(evidence == sourceEvidenceJSON(model::Bytes{}))) refuseLayout("new pages cannot introduce source evidence");
  return model::Page(*id, model::PageVisibility::visible, std::move(placements), model::Bytes{});
}

// Neither argument is changed: the work is done on a copy, and the result is returned only if
// every step accepts it.
model::Layout parseAgentWorkingLayout(const JSONValue& layout, const model::Layout& baseline) {
  // Done before the agent's input is looked at, so a bad baseline is reported as such and not
  // blamed on the proposal.
  if (!editor::LayoutValidator::issues(baseline, editor::ValidationStage::editing).empty()) {
    refuseLayout("the baseline layout is structurally invalid");
  }
  const JSONObject* object = layout.objectValue();
  if (object == nullptr) refuseLayout("expected an object");

  // With bank left out and a key notes added, the detail starts "missing fields: bank; unsupported
  // fields: notes".
  if (auto [missing, unsupported] = keyDifferences(layout, kRequiredKeys, isLayoutKey);
      !missing.empty() || !unsupported.empty()) {
    std::vector<std::string> parts;
    if (!missing.empty()) parts.push_back("missing fields: " + joined(missing, ", "));
    if (!unsupported.empty()) parts.push_back("unsupported fields: " + joined(unsupported, ", "));
    refuseLayout(joined(parts, "; ") +
                 ". Send back the complete get_workspace working object; only freeCells, folderDestinations and "
                 "coordinateConvention may be omitted.");
  }

  // Comparing with an optional that holds true refuses false and values that are not booleans
  // alike.
  if (layout.member("available").boolValue() != std::optional<bool>(true))
    refuseLayout("the baseline layout is unavailable");

  // The baseline goes through layoutJSON so that both sides have the same JSON form. These fields
  // are only compared, not copied into the candidate, and the first that differs in list order is
  // the one reported.
  const JSONValue baselineObject = layoutJSON(baseline);
  for (std::string_view key : kReadOnlyKeys) {
    if (!(layout.member(key) == baselineObject.member(key))) {
      refuseLayout("read-only field " + std::string(key) + " differs from the baseline." + readOnlyHint(key));
    }
  }

  // Only the member names are checked. The issue lists inside are ignored, so outdated ones do no
  // harm, and an empty object passes.
  const JSONObject* validation = layout.member("validation").objectValue();
  if (validation == nullptr || std::any_of(validation->begin(), validation->end(), [](const auto& member) {
        return !text::canonicallyEqual(member.first, "editingIssues") &&
               !text::canonicallyEqual(member.first, "completeProposalIssues");
      })) {
    refuseLayout("validation must be an object");
  }

  if (auto convention = object->find("coordinateConvention"); convention != object->end()) {
    const std::string* text = convention->second.stringValue();
    if (text == nullptr || *text != kCoordinateConventionText) refuseLayout("coordinateConvention is read-only");
  }

  // Whatever is not replaced below, such as the definitions of apps, folders and widgets, comes
  // from the baseline and not from the agent.
  model::Layout candidate = baseline;

  const JSONArray* pageValues = layout.member("pages").arrayValue();
  if (pageValues == nullptr) refuseLayout("pages must be an array");
  BaselinePagesByID baselinePages;
  // The map holds pointers into the baseline's pages. Replacing candidate.pages later does not
  // disturb them, because the candidate is a separate copy.
  for (const model::Page& page : *baseline.pages) baselinePages.insert_or_assign(page.id, &page);
  SeenPageIDs seenPageIDs;
  std::vector<model::Page> pages;
  pages.reserve(pageValues->size());
  for (size_t i = 0; i < pageValues->size(); ++i) {
    pages.push_back(parseAgentPage(i, (*pageValues)[i], seenPageIDs, baselinePages));
  }
  // The array decides both order and membership: a baseline page the agent left out is simply
  // absent from the candidate at this point.
  candidate.pages = std::move(pages);

  const JSONArray* dockValues = layout.member("dock").arrayValue();
  const JSONArray* bankValues = layout.member("bank").arrayValue();
  const JSONObject* bankedValues = layout.member("bankedWidgetPlacements").objectValue();
  // All three are checked together before any is read, so a wrong type is reported ahead of a
  // malformed entry inside dock or bank.
  if (dockValues == nullptr || bankValues == nullptr || bankedValues == nullptr) {
    refuseLayout("dock and bank must be arrays and bankedWidgetPlacements must be an object keyed by widget ID.");
  }
  std::vector<model::Item> dock;
  dock.reserve(dockValues->size());
  for (const JSONValue& item : *dockValues) dock.push_back(parseItemReference(item));
  std::vector<model::Item> bank;
  bank.reserve(bankValues->size());
  for (const JSONValue& item : *bankValues) bank.push_back(parseItemReference(item));
  // Read in key order, so that the refusal of an object with several faults is the same
  // on every run.
  std::vector<std::pair<std::string_view, const JSONValue*>> bankedEntries;
  bankedEntries.reserve(bankedValues->size());
  for (const auto& [widgetID, placement] : *bankedValues) bankedEntries.emplace_back(widgetID, &placement);
  std::sort(bankedEntries.begin(), bankedEntries.end(),
            [](const auto& a, const auto& b) { return text::codePointLess(a.first, b.first); });
  std::map<std::string, model::Placement> banked;
  // The widget IDs are taken as they stand; whether each belongs to a widget in the bank is not
  // checked in this step.
  for (const auto& [widgetID, placement] : bankedEntries) banked.emplace(widgetID, parsePlacement(*placement));
  candidate.dock = std::move(dock);
  candidate.bank = std::move(bank);
  candidate.bankedWidgetPlacements = std::move(banked);

  try {
    // The editor starts on the baseline and then receives the candidate as a replacement. Its own
    // current layout is returned, so any refusal it throws keeps the candidate from reaching the
    // caller.
    editor::LayoutEditor editor(baseline);
    editor.replaceCurrent(candidate);
    return editor.current();
  } catch (const editor::LayoutValidationError& error) {
    const std::string summary = layoutIssuesSummary(error.issues);
    // An issue list that is empty gives an empty summary, and the fixed text stands in so that the
    // refusal still has a detail. The exception thrown here is not caught by the handlers below.
    refuseLayout(summary.empty() ? "validation failed" : summary);
  } catch (const std::bad_alloc&) {
    // bad_alloc derives from std::exception, so it needs this handler ahead of the general one;
    // otherwise running out of memory would be reported as a rejected layout.
    throw;
  } catch (const std::exception&) {
    refuseLayout("the shared manual editor rejected the proposal");
  }
}

}  // namespace tessaloom::agent
