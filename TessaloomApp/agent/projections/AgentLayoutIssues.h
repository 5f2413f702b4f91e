// What agents read of the layout validator's findings: one JSON issue object per issue
// ("code", the case name, plus the case's data), with a message and a fix added for the
// codes an agent can act on, and a one-line summary grouped by code for error details.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "TessaloomLayout/editor/LayoutIssue.h"
#include "agent-protocol/JSONValue.h"

namespace tessaloom::agent {

// {"code"} plus the case's keys: "kind"/"id", "item", "count", "pageID", "folderID",
// "maximumPages", "first"/"second", "container" or "widgetID". Item values are item
// references ({"kind", "id"}).
JSONValue layoutIssueJSON(const editor::LayoutIssue& issue);

// {"code", "pageID", "item"}: the shape shared by invalidGeometry, invalidWidgetAnchor
// and nonUnitGeometry.
JSONValue pageItemIssueJSON(std::string_view code, std::string_view pageID, const model::Item& item);

struct LayoutIssueText {
  std::string_view message;
  std::string_view fix;
};

// The message and fix of a code, or none for a code without texts.
std::optional<LayoutIssueText> layoutIssueText(std::string_view code);

// The issue objects in order, each with "message" and "fix" when its code has texts.
JSONValue layoutIssuesJSON(const editor::LayoutIssues& issues);

// The entity label of an issue object: its "pageID" and entity identifier joined by
// "/", then the "first"+"second" identifiers and " x" + count when present ("P/A+B",
// "A x2", "" for a code without data).
std::string issueEntityLabel(const JSONValue& issueObject);

// One line per distinct code, in the order of first appearance.
std::vector<std::string> issueSummaryLines(const editor::LayoutIssues& issues);

// The code, then " [" up to five labels ", +N more" "]" when there are labels, then
// ": " message " Fix: " fix when the code has texts.
std::string issueSummaryLine(std::string_view code, const std::vector<std::string>& labels);

// The lines joined with "; "; empty for no issues.
std::string layoutIssuesSummary(const editor::LayoutIssues& issues);

}  // namespace tessaloom::agent
