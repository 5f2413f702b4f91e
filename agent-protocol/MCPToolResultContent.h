// The MCP tool result that every tools/call reply carries: the normalisation of what the
// tool handler returned, and the content list (one JSON text item, then for get_icons a
// label and an image item per icon).
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "agent-protocol/JSONValue.h"

namespace tessaloom::agent {

// The error codes for which a failed call of a mutating tool is reported with
// "mutationOutcome" "none" (the call is known to have changed nothing). Exact,
// case-sensitive comparison.
std::span<const std::string_view> unchangedOutcomeCodes();
bool isUnchangedOutcomeCode(std::string_view code);

// Normalises a tool handler's value:
// - not an object: {"error": INVALID_TOOL_RESULT error object};
// - an object without "error": "sessionID" and "revision" added as null when absent;
// - an object with "error": the error object filled with the default code, message,
//   retryable, suggestedAction, currentRevision (from the result's "revision") and, when it
//   has none, a mutationOutcome ("none" for a read-only tool or an unchanged-outcome code,
//   else "unknown" with retryable false and the outcome note appended to the suggested
//   action).
// readOnlyHint is the tool definition's readOnlyHint.
JSONValue toolErrorResult(const JSONValue& value, bool readOnlyHint, std::string_view toolName);

// The MCP tool result {"content", "structuredContent", "isError"} for a value. With icon
// handling (the get_icons tool) and a non-error object whose "icons" is an array, each
// valid PNG icon record loses its "base64", gains "imageContentIndex" and is followed in
// "content" by a label text item and an image item; unusable ones get a null
// "imageContentIndex" and an "available" status becomes "invalidPayload".
JSONValue toolResultContent(const JSONValue& value, bool iconHandling);

// The value as compact JSON with members sorted by key and "/" unescaped; none when it
// holds a non-finite number.
std::optional<std::string> encodeMCPText(const JSONValue& value);

}  // namespace tessaloom::agent
