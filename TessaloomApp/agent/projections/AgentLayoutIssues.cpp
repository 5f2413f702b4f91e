/*
 * Turns layout issues into JSON objects for agents and into short text for error details. Both
 * outputs start from layoutIssueJSON, which picks the members for each case; layoutIssuesJSON then
 * adds a message and a fix, while issueSummaryLines reads the finished object back through
 * issueEntityLabel and groups the labels by code. The member names written in layoutIssueJSON must
 * therefore match those read in issueEntityLabel. The texts come from one constant table looked up
 * by case name, and no function keeps state between calls.
 */
#include "TessaloomApp/agent/projections/AgentLayoutIssues.h"

#include <algorithm>
#include <array>
#include <utility>

#include "TessaloomApp/agent/projections/AgentLayoutView.h"

namespace tessaloom::agent {
namespace {

using Code = editor::LayoutIssue::Code;

// Keeps the key in the issue object even when the issue carries no item, so readers find the same
// members either way.
JSONValue itemOrNull(const std::optional<model::Item>& item) { return item ? itemReferenceJSON(*item) : JSONValue(); }

constexpr std::string_view kGeometryMessage = "An item has cells outside the page grid or an unsupported size.";
constexpr std::string_view kGeometryFix =
    "Use zero-based column and row inside the grid, with the item's original width and height.";

struct CodeText {
  std::string_view code;
  LayoutIssueText text;
};

// Looked up by the spelling that editor::caseName returns, so a renamed case loses its texts
// without a compile error. The array size must follow the number of entries: too small does not
// compile, too large leaves entries with an empty code. The views point to string literals, so a
// copied text stays valid for the whole run.
constexpr std::array<CodeText, 11> kTexts{{
    {"invalidDraftOrigin",
     {"An app or folder's position changed but its origin is not manualDraft.",
      "Set origin to manualDraft for every app or folder whose position you changed; keep the returned origin for "
      "unchanged items and for widgets."}},
    {"preservedPlacementChanged",
     {"A widget's size or origin changed, or an unknown item moved.",
      "Keep a widget's returned origin and size (only its page, column and row may change); unknown items can't "
      "move."}},
    {"folderDefinitionsChanged",
     {"Folder contents differ from the current draft.",
      "Folder contents can't change in a full replace; use move_item to add or remove folder apps."}},
    {"widgetDefinitionsChanged",
     {"The widgets definitions list differs from the current draft.",
      "Copy widgets unchanged; widget positions are changed in pages, not in the widgets list."}},
    {"appDefinitionsChanged",
     {"The apps definitions list differs from the current draft.",
      "Copy apps unchanged; change positions in pages only."}},
    {"invalidWidgetAnchor",
     {"A widget is at a position Tessaloom doesn't allow.",
      "Use the widgetPlacement rule in get_capabilities, or keep its captured position, or move it to the App "
      "Bank."}},
    {"overlap",
     {"Two items occupy the same cells.", "Give each item its own free cells; get_workspace freeCells lists them."}},
    {"invalidGeometry", {kGeometryMessage, kGeometryFix}},
    {"nonUnitGeometry", {kGeometryMessage, kGeometryFix}},
    {"occurrenceCount",
     {"An item appears the wrong number of times.",
      "Place every item exactly once across pages, folders, Dock and bank."}},
    {"missingDefinition",
     {"A placed item has no definition.", "Place only items listed in apps, folders, widgets or unknownItems."}},
}};

// Null when the member is not a string. The pointer reaches into the object and is valid only
// while that object lives.
const std::string* memberText(const JSONValue& object, std::string_view key) {
  return object.member(key).stringValue();
}

}  // namespace

JSONValue pageItemIssueJSON(std::string_view code, std::string_view pageID, const model::Item& item) {
  return JSONValue(JSONObject{{"code", code}, {"pageID", pageID}, {"item", itemReferenceJSON(item)}});
}

JSONValue layoutIssueJSON(const editor::LayoutIssue& issue) {
  const std::string_view code = editor::caseName(issue.code);
  // A case not named here falls to default and yields the code alone, as folderDefinitionsChanged
  // does. A new case that carries data compiles without a branch of its own, but its data would
  // then be absent from the object.
  switch (issue.code) {
    case Code::invalidIdentifier:
    case Code::duplicateIdentifier:
      return JSONValue(JSONObject{{"code", code}, {"kind", issue.kind}, {"id", issue.id}});
    case Code::missingDefinition:
    case Code::preservedPlacementChanged:
    case Code::invalidDraftOrigin: return JSONValue(JSONObject{{"code", code}, {"item", itemOrNull(issue.item)}});
    case Code::occurrenceCount:
      return JSONValue(JSONObject{{"code", code}, {"item", itemOrNull(issue.item)}, {"count", issue.count}});
    case Code::invalidGeometry:
    case Code::invalidWidgetAnchor:
    case Code::nonUnitGeometry:
      if (issue.item) return pageItemIssueJSON(code, issue.page, *issue.item);
      return JSONValue(JSONObject{{"code", code}, {"pageID", issue.page}, {"item", JSONValue()}});
    case Code::folderPageLimitExceeded:
      return JSONValue(JSONObject{{"code", code}, {"folderID", issue.folderID}, {"maximumPages", issue.maximum}});
    case Code::overlap:
      return JSONValue(JSONObject{{"code", code},
                                  {"pageID", issue.page},
                                  {"first", itemOrNull(issue.item)},
                                  {"second", itemOrNull(issue.second)}});
    case Code::unsupportedContainer:
      return JSONValue(JSONObject{{"code", code}, {"item", itemOrNull(issue.item)}, {"container", issue.container}});
    case Code::preservedPageStateChanged:
    case Code::preservedPageRemoved:
    case Code::newHiddenPage:
    case Code::hiddenPageContentsChanged:
    case Code::unresolvedPageChanged: return JSONValue(JSONObject{{"code", code}, {"pageID", issue.page}});
    case Code::invalidBankedWidgetState: return JSONValue(JSONObject{{"code", code}, {"widgetID", issue.id}});
    default: return JSONValue(JSONObject{{"code", code}});
  }
}

std::optional<LayoutIssueText> layoutIssueText(std::string_view code) {
  for (const CodeText& entry : kTexts) {
    if (entry.code == code) return entry.text;
  }
  return std::nullopt;
}

JSONValue layoutIssuesJSON(const editor::LayoutIssues& issues) {
  JSONArray array;
  array.reserve(issues.size());
  for (const editor::LayoutIssue& issue : issues) {
    JSONValue object = layoutIssueJSON(issue);
    if (const std::optional<LayoutIssueText> text = layoutIssueText(editor::caseName(issue.code))) {
      // The members are copied because objectValue gives read-only access; a new value is then
      // built from the copy. The dereference relies on layoutIssueJSON returning an object from
      // each branch, default included.
      JSONObject members = *object.objectValue();
      members.emplace("message", text->message);
      members.emplace("fix", text->fix);
      object = JSONValue(std::move(members));
    }
    array.push_back(std::move(object));
  }
  return JSONValue(std::move(array));
}

// Works on the object from layoutIssueJSON, not on the issue itself. An invalidGeometry issue on
// page P with item A gives "P/A"; folderPageLimitExceeded for folder F gives "F".
std::string issueEntityLabel(const JSONValue& issue) {
  std::string label;
  if (const std::string* pageID = memberText(issue, "pageID"); pageID && !pageID->empty()) label = *pageID;
  const std::string* entity = memberText(issue.member("item"), "id");
  // The identifier inside "item" wins; these keys are tried in order only while none has been
  // found. An empty identifier also ends the search and then adds nothing to the label.
  for (const char* key : {"id", "widgetID", "folderID"}) {
    if (entity) break;
    entity = memberText(issue, key);
  }
  if (entity && !entity->empty()) {
    if (!label.empty()) label += '/';
    label += *entity;
  }
  const JSONValue& first = issue.member("first");
  const JSONValue& second = issue.member("second");
  // Both ends must be objects, so an overlap lacking one of its items is labelled by its page
  // alone.
  if (first.objectValue() && second.objectValue()) {
    const std::string* firstID = memberText(first, "id");
    const std::string* secondID = memberText(second, "id");
    if (!label.empty()) label += '/';
    label += (firstID ? *firstID : std::string()) + "+" + (secondID ? *secondID : std::string());
  }
  // Presence decides, not the value: a count of zero still gives "A x0".
  if (const std::optional<int64_t> count = issue.member("count").intValue()) label += " x" + std::to_string(*count);
  return label;
}

std::string issueSummaryLine(std::string_view code, const std::vector<std::string>& labels) {
  constexpr size_t kShownLabels = 5;
  std::string line(code);
  if (!labels.empty()) {
    line += " [";
    for (size_t i = 0; i < labels.size() && i < kShownLabels; ++i) {
      if (i > 0) line += ", ";
      line += labels[i];
    }
    // With seven labels, five are shown, followed by ", +2 more".
    if (labels.size() > kShownLabels) line += ", +" + std::to_string(labels.size() - kShownLabels) + " more";
    line += "]";
  }
  if (const std::optional<LayoutIssueText> text = layoutIssueText(code)) {
    line += ": ";
    line += text->message;
    line += " Fix: ";
    line += text->fix;
  }
  return line;
}

std::vector<std::string> issueSummaryLines(const editor::LayoutIssues& issues) {
  std::vector<std::pair<std::string, std::vector<std::string>>> codes;
  for (const editor::LayoutIssue& issue : issues) {
    const JSONValue object = layoutIssueJSON(issue);
    // The dereference holds because each branch of layoutIssueJSON writes "code" as text.
    const std::string code = *object.member("code").stringValue();
    // A linear search over a vector, not a map, keeps the codes in the order they first appeared.
    auto entry = std::find_if(codes.begin(), codes.end(), [&](const auto& c) { return c.first == code; });
    // The insertion may move the storage, so the iterator it returns replaces the old one before
    // it is used below.
    if (entry == codes.end()) entry = codes.insert(codes.end(), {code, {}});
    // Issues without data add no label, so three of them with the same code give one line with no
    // brackets and no count.
    if (std::string label = issueEntityLabel(object); !label.empty()) entry->second.push_back(std::move(label));
  }
  std::vector<std::string> lines;
  lines.reserve(codes.size());
  for (const auto& [code, labels] : codes) lines.push_back(issueSummaryLine(code, labels));
  return lines;
}

std::string layoutIssuesSummary(const editor::LayoutIssues& issues) {
  std::string summary;
  for (const std::string& line : issueSummaryLines(issues)) {
    if (!summary.empty()) summary += "; ";
    summary += line;
  }
  return summary;
}

}  // namespace tessaloom::agent
