// The check of tool arguments against a tool's input schema, the get_icons paging rules, and
// the refusal reply both produce. Pure functions of their arguments; callable from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "agent-protocol/JSONValue.h"

namespace tessaloom::agent::AgentToolCatalog {

inline constexpr std::string_view kArgumentErrorSuggestedAction =
    "Adjust the arguments to match the advertised tool schema.";

inline constexpr std::string_view kIconPagingMixedMessage = "Use explicit appIDs or automatic paging, not both.";
inline constexpr std::string_view kIconCursorAloneMessage = "Use cursor alone to continue the same icon page size.";
inline constexpr std::string_view kIconCursorFormMessage =
    "Use the opaque nextCursor returned by the preceding icon page.";

// None when value satisfies schema, otherwise the message of the first violation, which
// begins with the path of the offending value ("arguments.snapshot.sources[0].id ...").
std::optional<std::string> checkSchema(const JSONValue& value, const JSONValue& schema, const std::string& path);

// {"error": {"code", "message", "retryable": false, "suggestedAction", "currentRevision": null}}.
JSONValue argumentError(std::string_view code, std::string_view message);

// The get_icons paging rules for arguments that already passed the schema: none when they
// hold, otherwise the broken rule's message.
std::optional<std::string_view> checkIconPaging(const JSONValue& arguments);

// "v3:" followed by a UUID in standard text form (either letter case), at most 64 bytes.
bool hasIconCursorForm(std::string_view cursor);

}  // namespace tessaloom::agent::AgentToolCatalog
