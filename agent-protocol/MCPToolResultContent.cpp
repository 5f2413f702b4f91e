/*
 * Turns whatever a tool handler returned into the MCP result sent to the client, in two
 * independent steps. toolErrorResult gives the value a predictable shape, filling gaps in its
 * error object and stating whether a failed call may have changed state. toolResultContent then
 * wraps a value as a text item plus structured content, and with icon handling moves PNG data out
 * of the records into separate image items. The functions keep no state between calls and work on
 * copies, so the caller's value stays untouched.
 */
#include "agent-protocol/MCPToolResultContent.h"

#include <algorithm>
#include <array>

#include "agent-protocol/AgentErrorCodes.h"
#include "platform/crypto/Base64.h"

namespace tessaloom::agent {

namespace {

// The declared size has to match the number of entries: with too few initialisers the spare
// elements would be empty views, and an empty code would then count as an unchanged outcome.
constexpr std::array<std::string_view, 24> kUnchangedOutcomeCodes = {
    AgentErrorCode::kStaleSession,
    AgentErrorCode::kStaleRevision,
    AgentErrorCode::kStalePrompt,
    AgentErrorCode::kStaleProposal,
    AgentErrorCode::kStaleConfirmation,
    AgentErrorCode::kBusy,
    AgentErrorCode::kAccessDenied,
    AgentErrorCode::kConnectionApprovalPending,
    AgentErrorCode::kNotReady,
    AgentErrorCode::kInvalidArguments,
    AgentErrorCode::kInvalidArgument,
    AgentErrorCode::kValidationFailed,
    AgentErrorCode::kWidgetPositionRefused,
    AgentErrorCode::kEditRefused,
    AgentErrorCode::kFolderPageLimitExceeded,
    AgentErrorCode::kUnknownAppID,
    AgentErrorCode::kNotLoaded,
    AgentErrorCode::kStaleOperation,
    AgentErrorCode::kUnsupported,
    AgentErrorCode::kDiscoveryUnsupported,
    AgentErrorCode::kReadUnavailable,
    // A call refused while the walkthrough is open, or with a prompt action the prompt does
    // not offer, changed nothing either.
    AgentErrorCode::kWalkthroughOpen,
    AgentErrorCode::kInvalidPromptAction,
    // A confirmation refused because the owner has not allowed AI clients to confirm.
    AgentErrorCode::kOwnerConfirmationRequired,
};

constexpr std::string_view kInvalidToolResultMessage = "Tessaloom returned a response in an unsupported format.";
constexpr std::string_view kInvalidToolResultAction =
    "Inspect get_status, get_pending_prompt and the working draft before repeating a mutation.";
constexpr std::string_view kDefaultMessage = "Tessaloom could not complete the request.";
constexpr std::string_view kDefaultSuggestedAction =
    "Inspect Tessaloom status and the reported constraint before retrying.";
// The note is joined from these pieces directly after an existing suggested action, hence the
// leading space here and the comma that opens the optional middle piece.
constexpr std::string_view kOutcomeNoteStart =
    " The service did not establish whether state changed; inspect get_status";
constexpr std::string_view kOutcomeNotePreferences = ", get_preferences";
constexpr std::string_view kOutcomeNoteEnd = " and the working draft before repeating this mutation.";
constexpr std::string_view kEncodeFailureText = R"({"error":"Unable to encode Tessaloom response."})";
constexpr std::string_view kIconLabelPrefix = "Icon for appID ";

bool hasMember(const JSONObject& object, std::string_view key) { return object.find(key) != object.end(); }

// Returns a reference to a shared null for an absent key, so callers can chain stringValue() or
// boolValue() without a presence test. A found reference points into the object and must not be
// used after that entry is erased.
const JSONValue& fieldOf(const JSONObject& object, std::string_view key) {
  static const JSONValue null;
  auto found = object.find(key);
  return found == object.end() ? null : found->second;
}

bool isString(const JSONValue& value, std::string_view expected) {
  const std::string* text = value.stringValue();
  return text != nullptr && *text == expected;
}

JSONValue textItem(std::string text) { return JSONObject{{"type", "text"}, {"text", std::move(text)}}; }

bool hasErrorMember(const JSONValue& value) {
  const JSONObject* object = value.objectValue();
  return object != nullptr && hasMember(*object, "error");
}

std::string textOf(const JSONValue& value) {
  std::optional<std::string> text = encodeMCPText(value);
  return text ? std::move(*text) : std::string(kEncodeFailureText);
}

// The icon record as it goes out, plus the label and image items when the icon is usable.
JSONValue rewriteIconRecord(const JSONObject& record, JSONArray& content) {
  // Edits go to this copy while the reads below stay on record, so base64Text remains valid after
  // "base64" is erased from the copy.
  JSONObject changed = record;
  const JSONValue& status = fieldOf(record, "status");
  const JSONValue& mimeType = fieldOf(record, "mimeType");
  const std::string* base64Text = fieldOf(record, "base64").stringValue();
  // Decoding serves as a check here; the image item carries the original base64 text, not the
  // decoded bytes.
  const bool valid = isString(status, "available") && base64Text != nullptr && isString(mimeType, "image/png") &&
                     base64::decodeStrict(*base64Text).has_value();
  changed.erase("base64");
  if (valid) {
    const std::string* appIDText = fieldOf(record, "appID").stringValue();
    content.push_back(textItem(std::string(kIconLabelPrefix) + (appIDText ? *appIDText : std::string("unknown"))));
    // The size is read between the two pushes, so it equals the index the image is about to take.
    // With the text item at 0, the first usable icon has its label at 1 and image at 2, giving 2;
    // the next gives 4.
    changed.insert_or_assign("imageContentIndex", JSONValue(content.size()));
    content.push_back(JSONObject{{"type", "image"}, {"data", *base64Text}, {"mimeType", "image/png"}});
  } else {
    changed.insert_or_assign("imageContentIndex", JSONValue());
    // Any other status already explains why there is no image, so it is kept.
    if (isString(status, "available")) changed.insert_or_assign("status", "invalidPayload");
  }
  return JSONValue(std::move(changed));
}

}  // namespace

std::span<const std::string_view> unchangedOutcomeCodes() { return kUnchangedOutcomeCodes; }

bool isUnchangedOutcomeCode(std::string_view code) {
  return std::find(kUnchangedOutcomeCodes.begin(), kUnchangedOutcomeCodes.end(), code) != kUnchangedOutcomeCodes.end();
}

std::optional<std::string> encodeMCPText(const JSONValue& value) {
  try {
    return value.encode(JSONWriteOptions::mcp());
  } catch (const JSONEncodeError&) {
    return std::nullopt;
  }
}

JSONValue toolErrorResult(const JSONValue& value, bool readOnlyHint, std::string_view toolName) {
  const JSONObject* result = value.objectValue();
  // With no object to repair, the whole reply is replaced. A read-only tool can still report
  // "none", while for other tools the outcome is unknown.
  if (result == nullptr) {
    JSONObject error{
        {"code", AgentErrorCode::kInvalidToolResult},
        {"message", kInvalidToolResultMessage},
        {"retryable", false},
        {"suggestedAction", kInvalidToolResultAction},
        {"currentRevision", JSONValue()},
        {"mutationOutcome", readOnlyHint ? "none" : "unknown"},
    };
    return JSONObject{{"error", std::move(error)}};
  }

  JSONObject normalised = *result;
  if (!hasMember(*result, "error")) {
    if (!hasMember(*result, "sessionID")) normalised.emplace("sessionID", JSONValue());
    if (!hasMember(*result, "revision")) normalised.emplace("revision", JSONValue());
    return JSONValue(std::move(normalised));
  }

  // An "error" that is not an object, such as a plain string, is dropped and rebuilt from the
  // defaults below.
  const JSONValue& errorValue = value.member("error");
  JSONObject error = errorValue.objectValue() ? *errorValue.objectValue() : JSONObject{};
  // Looks keys up in error at the time of the call, so later steps see the defaults inserted by
  // earlier ones.
  auto memberOf = [&error](std::string_view key) -> const JSONValue& { return fieldOf(error, key); };
  if (!memberOf("code").stringValue()) error.insert_or_assign("code", AgentErrorCode::kUnknownError);
  if (!memberOf("message").stringValue()) error.insert_or_assign("message", kDefaultMessage);
  if (!memberOf("retryable").boolValue()) error.insert_or_assign("retryable", false);
  if (!memberOf("suggestedAction").stringValue()) error.insert_or_assign("suggestedAction", kDefaultSuggestedAction);
  // Tests presence rather than type, so an explicit null from the handler is kept.
  if (!hasMember(error, "currentRevision")) error.insert_or_assign("currentRevision", value.member("revision"));
  // A handler that states its own outcome is believed, and its retryable and suggestedAction stay
  // as they are. Otherwise the code decides; it can be dereferenced because a string was ensured
  // above. A mutating tool that gave no code gets kUnknownError, which is not in the list, and so
  // ends as "unknown".
  if (!hasMember(error, "mutationOutcome")) {
    if (readOnlyHint || isUnchangedOutcomeCode(*memberOf("code").stringValue())) {
      error.insert_or_assign("mutationOutcome", "none");
    } else {
      std::string action = *memberOf("suggestedAction").stringValue();
      action += kOutcomeNoteStart;
      if (toolName == "update_preferences") action += kOutcomeNotePreferences;
      action += kOutcomeNoteEnd;
      error.insert_or_assign("mutationOutcome", "unknown");
      // Overrides even a true from the handler, since repeating a mutation that may have been
      // applied could apply it twice.
      error.insert_or_assign("retryable", false);
      error.insert_or_assign("suggestedAction", std::move(action));
    }
  }
  normalised.insert_or_assign("error", JSONValue(std::move(error)));
  return JSONValue(std::move(normalised));
}

JSONValue toolResultContent(const JSONValue& value, bool iconHandling) {
  const JSONObject* object = value.objectValue();
  const bool handleIcons = iconHandling && object != nullptr && !object->empty() && !hasMember(*object, "error") &&
                           value.member("icons").arrayValue() != nullptr;
  if (!handleIcons) {
    // isError follows the presence of an "error" key, so an "error" of null also marks the result
    // as failed.
    return JSONObject{
        {"content", JSONArray{textItem(textOf(value))}},
        {"structuredContent", value},
        {"isError", hasErrorMember(value)},
    };
  }

  // The slot is reserved up front so that the indices written into the icon records are already
  // final.
  JSONArray content(1);  // index 0 is the text item, filled in last
  JSONArray icons;
  const JSONArray& records = *value.member("icons").arrayValue();
  icons.reserve(records.size());
  for (const JSONValue& record : records) {
    const JSONObject* recordObject = record.objectValue();
    // A record that is not an object passes through unchanged, which keeps the icons in their
    // original positions.
    icons.push_back(recordObject ? rewriteIconRecord(*recordObject, content) : record);
  }
  JSONObject changed = *object;
  changed.insert_or_assign("icons", JSONValue(std::move(icons)));
  JSONValue structured(std::move(changed));
  // Encoded after the rewrite so the text shows the new indices and omits the removed base64, and
  // before structured is moved from below.
  content[0] = textItem(textOf(structured));
  return JSONObject{
      {"content", JSONValue(std::move(content))},
      {"structuredContent", std::move(structured)},
      {"isError", false},
  };
}

}  // namespace tessaloom::agent
