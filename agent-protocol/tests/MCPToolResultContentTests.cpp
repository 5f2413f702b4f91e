/*
 * Checks the two steps that turn a tool's JSON reply into an MCP result. toolErrorResult first
 * brings the reply into a fixed form: it fills in error members, decides whether a failed call may
 * have changed state, and stamps successes. toolResultContent then wraps a value as text content
 * plus structuredContent, optionally moving icon payloads into image items. Most expectations
 * compare encoded text, so they pin member order and escaping as well as values. The tests share
 * no mutable state and can run in any order.
 */
#include "agent-protocol/MCPToolResultContent.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace tessaloom::agent {
namespace {

// Cases are written as JSON text and parsed here, which keeps inputs readable and lets them hold
// wrong kinds that a typed builder would make awkward.
JSONValue json(std::string_view text) { return JSONValue::parse(text); }
// Taking value() makes an encoding failure end the test instead of being compared as if it were
// output.
std::string text(const JSONValue& value) { return encodeMCPText(value).value(); }

// The leading space matters because the note is appended straight to the suggested action: "a"
// becomes "a The service did not...". It is expected only where the outcome was worked out as
// "unknown" for a reply that has an error member. For update_preferences the wording names
// get_preferences as well, so that case spells its text out.
const std::string kOutcomeNote =
    " The service did not establish whether state changed; inspect get_status and the working draft before "
    "repeating this mutation.";
// Expected when the error has no suggestedAction or has one that is not a string. The outcome note
// may still follow it.
const std::string kDefaultAction = "Inspect Tessaloom status and the reported constraint before retrying.";

// One reply with the call's context and the exact encoded result. The name becomes part of the
// GoogleTest test name, so it must be unique and use only letters and digits, or underscores where
// unavoidable.
struct ErrorResultCase {
  const char* name;
  const char* input;
  // True means the tool cannot have changed anything, so an outcome that has to be filled in
  // becomes "none" whatever the error code.
  bool readOnlyHint;
  // Affects the expected text only through the outcome note, whose list of tools to inspect
  // differs for update_preferences.
  const char* tool;
  // A std::string rather than a pointer because several expectations are joined at run time from
  // kDefaultAction and kOutcomeNote.
  std::string expected;
};

class ToolErrorResultTest : public ::testing::TestWithParam<ErrorResultCase> {};

// Compares the whole encoded result, so an added, dropped or reordered member fails even if the
// member a case is named after is right.
TEST_P(ToolErrorResultTest, Normalises) {
  const ErrorResultCase& c = GetParam();
  EXPECT_EQ(text(toolErrorResult(json(c.input), c.readOnlyHint, c.tool)), c.expected);
}

// A filled-in outcome drives the other members. WRITE_FAILED from undo_edit with retryable true
// and action "a" gives "unknown", forces retryable to false and appends the note. STALE_REVISION
// with the same members gives "none" and keeps retryable true and "a". An outcome already present,
// even null, is kept, and then neither retryable nor the action is altered. A present
// currentRevision is likewise kept when null; otherwise it is taken from the reply's revision,
// such as 12, or set to null. Only successes gain null revision and sessionID stamps.
INSTANTIATE_TEST_SUITE_P(
    Cases, ToolErrorResultTest,
    ::testing::Values(
        ErrorResultCase{
            "ArrayFromReadOnlyTool", "[1,2]", true, "get_status",
            R"({"error":{"code":"INVALID_TOOL_RESULT","currentRevision":null,)"
            R"("message":"Tessaloom returned a response in an unsupported format.",)"
            R"("mutationOutcome":"none","retryable":false,)"
            R"("suggestedAction":"Inspect get_status, get_pending_prompt and the working draft before repeating a mutation."}})"},
        ErrorResultCase{
            "StringFromMutatingTool", R"("ok")", false, "undo_edit",
            R"({"error":{"code":"INVALID_TOOL_RESULT","currentRevision":null,)"
            R"("message":"Tessaloom returned a response in an unsupported format.",)"
            R"("mutationOutcome":"unknown","retryable":false,)"
            R"("suggestedAction":"Inspect get_status, get_pending_prompt and the working draft before repeating a mutation."}})"},
        ErrorResultCase{"SuccessGetsNullStamps", R"({"ok":true})", false, "undo_edit",
                        R"({"ok":true,"revision":null,"sessionID":null})"},
        ErrorResultCase{"SuccessKeepsStamps", R"({"revision":5,"sessionID":null})", false, "undo_edit",
                        R"({"revision":5,"sessionID":null})"},
        ErrorResultCase{"StringErrorFromMutatingTool", R"({"error":"boom"})", false, "undo_edit",
                        R"({"error":{"code":"UNKNOWN_ERROR","currentRevision":null,)"
                        R"("message":"Tessaloom could not complete the request.","mutationOutcome":"unknown",)"
                        R"("retryable":false,"suggestedAction":")" +
                            kDefaultAction + kOutcomeNote + R"("}})"},
        ErrorResultCase{"NullErrorFromReadOnlyTool", R"({"error":null})", true, "get_status",
                        R"({"error":{"code":"UNKNOWN_ERROR","currentRevision":null,)"
                        R"("message":"Tessaloom could not complete the request.","mutationOutcome":"none",)"
                        R"("retryable":false,"suggestedAction":")" +
                            kDefaultAction + R"("}})"},
        ErrorResultCase{"WrongKindsReplacedByDefaults",
                        R"({"error":{"code":5,"message":null,"retryable":"yes","suggestedAction":[]}})", true,
                        "get_status",
                        R"({"error":{"code":"UNKNOWN_ERROR","currentRevision":null,)"
                        R"("message":"Tessaloom could not complete the request.","mutationOutcome":"none",)"
                        R"("retryable":false,"suggestedAction":")" +
                            kDefaultAction + R"("}})"},
        ErrorResultCase{"UnchangedCodeKeepsRetryable",
                        R"({"error":{"code":"STALE_REVISION","message":"m","retryable":true,"suggestedAction":"a"}})",
                        false, "undo_edit",
                        R"({"error":{"code":"STALE_REVISION","currentRevision":null,"message":"m",)"
                        R"("mutationOutcome":"none","retryable":true,"suggestedAction":"a"}})"},
        ErrorResultCase{"OtherCodeIsUnknownAndNotRetryable",
                        R"({"error":{"code":"WRITE_FAILED","message":"m","retryable":true,"suggestedAction":"a"}})",
                        false, "undo_edit",
                        R"({"error":{"code":"WRITE_FAILED","currentRevision":null,"message":"m",)"
                        R"("mutationOutcome":"unknown","retryable":false,"suggestedAction":"a)" +
                            kOutcomeNote + R"("}})"},
        ErrorResultCase{"ReadOnlyToolIsUnchangedWhateverTheCode",
                        R"({"error":{"code":"WRITE_FAILED","message":"m","retryable":true,"suggestedAction":"a"}})",
                        true, "get_status",
                        R"({"error":{"code":"WRITE_FAILED","currentRevision":null,"message":"m",)"
                        R"("mutationOutcome":"none","retryable":true,"suggestedAction":"a"}})"},
        ErrorResultCase{"CodeComparisonIsCaseSensitive",
                        R"({"error":{"code":"stale_session","message":"m","retryable":false,"suggestedAction":"a"}})",
                        false, "undo_edit",
                        R"({"error":{"code":"stale_session","currentRevision":null,"message":"m",)"
                        R"("mutationOutcome":"unknown","retryable":false,"suggestedAction":"a)" +
                            kOutcomeNote + R"("}})"},
        ErrorResultCase{"UpdatePreferencesNamesGetPreferences",
                        R"({"error":{"code":"WRITE_FAILED","message":"m","retryable":false,"suggestedAction":"a"}})",
                        false, "update_preferences",
                        R"({"error":{"code":"WRITE_FAILED","currentRevision":null,"message":"m",)"
                        R"("mutationOutcome":"unknown","retryable":false,"suggestedAction":"a The service did not )"
                        R"(establish whether state changed; inspect get_status, get_preferences and the working )"
                        R"(draft before repeating this mutation."}})"},
        ErrorResultCase{
            "ExistingOutcomeIsKept",
            R"({"error":{"code":"WRITE_FAILED","message":"m","retryable":true,"mutationOutcome":"complete"}})", false,
            "undo_edit",
            R"({"error":{"code":"WRITE_FAILED","currentRevision":null,"message":"m",)"
            R"("mutationOutcome":"complete","retryable":true,"suggestedAction":")" +
                kDefaultAction + R"("}})"},
        ErrorResultCase{"ExistingNullOutcomeIsKept", R"({"error":{"code":"WRITE_FAILED","mutationOutcome":null}})",
                        false, "undo_edit",
                        R"({"error":{"code":"WRITE_FAILED","currentRevision":null,)"
                        R"("message":"Tessaloom could not complete the request.","mutationOutcome":null,)"
                        R"("retryable":false,"suggestedAction":")" +
                            kDefaultAction + R"("}})"},
        ErrorResultCase{"CurrentRevisionFromResultRevision",
                        R"({"error":{"code":"BUSY","detail":{"x":1}},"revision":12,"sessionID":"S","extra":true})",
                        false, "undo_edit",
                        R"({"error":{"code":"BUSY","currentRevision":12,"detail":{"x":1},)"
                        R"("message":"Tessaloom could not complete the request.","mutationOutcome":"none",)"
                        R"("retryable":false,"suggestedAction":")" +
                            kDefaultAction + R"("},"extra":true,"revision":12,"sessionID":"S"})"},
        ErrorResultCase{"PresentCurrentRevisionIsKept",
                        R"({"error":{"code":"BUSY","currentRevision":null},"revision":12})", false, "undo_edit",
                        R"({"error":{"code":"BUSY","currentRevision":null,)"
                        R"("message":"Tessaloom could not complete the request.","mutationOutcome":"none",)"
                        R"("retryable":false,"suggestedAction":")" +
                            kDefaultAction + R"("},"revision":12})"}),
    [](const ::testing::TestParamInfo<ErrorResultCase>& info) { return std::string(info.param.name); });

// Pins the codes that promise no state change. Adding a code to that set tells callers a repeat is
// harmless, so it has to hold for every mutating tool that can report it.
TEST(UnchangedOutcomeCodesTest, EveryListedCodeReportsNone) {
  // Spelling is significant: "invalid_arguments" is listed in lower case and plural, while the
  // upper-case form is the singular "INVALID_ARGUMENT". The lower-case one is also the code that
  // argument validation puts in its refusals.
  const char* codes[] = {
      "STALE_SESSION",
      "STALE_REVISION",
      "STALE_PROMPT",
      "STALE_PROPOSAL",
      "STALE_CONFIRMATION",
      "BUSY",
      "ACCESS_DENIED",
      "CONNECTION_APPROVAL_PENDING",
      "NOT_READY",
      "invalid_arguments",
      "INVALID_ARGUMENT",
      "VALIDATION_FAILED",
      "WIDGET_POSITION_REFUSED",
      "EDIT_REFUSED",
      "FOLDER_PAGE_LIMIT_EXCEEDED",
      "UNKNOWN_APP_ID",
      "NOT_LOADED",
      "STALE_OPERATION",
      "UNSUPPORTED",
      "DISCOVERY_UNSUPPORTED",
      "READ_UNAVAILABLE",
      "WALKTHROUGH_OPEN",
      "INVALID_PROMPT_ACTION",
      "OWNER_CONFIRMATION_REQUIRED",
  };
  // The tool is passed as mutating, so "none" can come only from the code and not from the
  // read-only hint.
  for (const char* code : codes) {
    // retryable starts as true because an "unknown" outcome would turn it to false; starting from
    // false would hide that difference.
    JSONValue result =
        toolErrorResult(JSONObject{{"error", JSONObject{{"code", code}, {"retryable", true}}}}, false, "move_item");
    EXPECT_EQ(text(result.member("error").member("mutationOutcome")), R"("none")") << code;
    EXPECT_EQ(result.member("error").member("retryable").boolValue(), true) << code;
    // Equality with the bare default shows that the outcome note was not appended.
    EXPECT_EQ(*result.member("error").member("suggestedAction").stringValue(), kDefaultAction) << code;
  }
  // Near misses must fall back to "unknown": the upper-case plural, a different case, a trailing
  // space, and the code that is itself the default for an unusable one. Matching is therefore
  // exact, with no trimming or case folding.
  for (const char* code : {"INVALID_ARGUMENTS", "Busy", "STALE_SESSION ", "UNKNOWN_ERROR"}) {
    JSONValue result = toolErrorResult(JSONObject{{"error", JSONObject{{"code", code}}}}, false, "move_item");
    EXPECT_EQ(text(result.member("error").member("mutationOutcome")), R"("unknown")") << code;
  }
}

TEST(ToolResultContentTest, PlainValueIsOneSortedTextItem) {
  JSONValue value = json(R"({"b":"x/y","a":[1,2.5],"c":{"z":null,"y":"\u00e9"}})");
  // The inner quotes carry backslashes because the item's text is already JSON and is encoded a
  // second time as a string inside the outer result.
  EXPECT_EQ(text(toolResultContent(value, false)),
            R"({"content":[{"text":"{\"a\":[1,2.5],\"b\":\"x/y\",\"c\":{\"y\":\"é\",\"z\":null}}","type":"text"}],)"
            R"("isError":false,"structuredContent":{"a":[1,2.5],"b":"x/y","c":{"y":"é","z":null}}})");
}

// The flag depends on a top-level member named exactly "error" being present, not on its value.
// That is why a null error counts, while "errors", an error inside an array element and the plain
// string "error" do not.
TEST(ToolResultContentTest, IsErrorOnlyForObjectsWithAnErrorMember) {
  struct Case {
    const char* value;
    bool isError;
  } cases[] = {
      {R"({"error":{"code":"BUSY"}})", true},
      {R"({"error":null})", true},
      {R"({})", false},
      {R"({"errors":[]})", false},
      {R"([{"error":1}])", false},
      {R"("error")", false},
  };
  for (const Case& c : cases) {
    JSONValue result = toolResultContent(json(c.value), false);
    EXPECT_EQ(result.member("isError").boolValue(), c.isError) << c.value;
    EXPECT_EQ(result.member("content").arrayValue()->size(), 1u) << c.value;
    // With icon handling off the value passes through unchanged, whether it is an object, an array
    // or a string.
    EXPECT_TRUE(result.member("structuredContent") == json(c.value)) << c.value;
  }
}

// NaN has no JSON form, so the value is built in code rather than parsed. Encoding it fails, and
// the text item must then hold a fixed replacement instead of being empty or absent.
TEST(ToolResultContentTest, UnencodableValueGetsFixedText) {
  JSONValue value = JSONObject{{"value", std::nan("")}};
  JSONValue result = toolResultContent(value, true);
  const JSONArray& content = *result.member("content").arrayValue();
  // A fatal assertion, since the next lines index the first element.
  ASSERT_EQ(content.size(), 1u);
  EXPECT_EQ(*content[0].member("text").stringValue(), R"({"error":"Unable to encode Tessaloom response."})");
  // Counts the unescaped characters: 10 before the message, 36 in it and 2 after it. This guards
  // against the replacement being stored with its quotes already escaped.
  EXPECT_EQ(content[0].member("text").stringValue()->size(), 48u);
  // The replacement text has an error member but the value itself does not, and the flag follows
  // the value.
  EXPECT_EQ(result.member("isError").boolValue(), false);
  // The structured value still holds the NaN. It needs isnan because NaN compares unequal even to
  // itself.
  EXPECT_TRUE(std::isnan(*result.member("structuredContent").member("value").numberValue()));
}

// Each usable icon adds a label and then an image after the leading text item. Here A takes
// positions 1 and 2, M adds nothing, and the third record takes 3 and 4, which makes 1 + 2 * 2 = 5
// items. imageContentIndex names the image's position, not the label's.
TEST(ToolResultContentTest, IconsBecomeLabelledImagesAtTheirContentIndices) {
  // The records cover a usable icon with an unrelated member that must survive, one with another
  // status, and a usable one without an appID.
  JSONValue value = json(R"({"icons":[
      {"appID":"A","status":"available","mimeType":"image/png","base64":"iVBORw0KGgo=","extra":1},
      {"appID":"M","status":"missing"},
      {"status":"available","mimeType":"image/png","base64":"AAAA"}],
    "revision":3,"sessionID":"S","complete":true})");
  JSONValue result = toolResultContent(value, true);

  // base64 is gone from the records, since the payload now travels in the image items, and every
  // record has gained an index or null.
  const std::string structured =
      R"({"complete":true,"icons":[{"appID":"A","extra":1,"imageContentIndex":2,"mimeType":"image/png","status":"available"},)"
      R"({"appID":"M","imageContentIndex":null,"status":"missing"},)"
      R"({"imageContentIndex":4,"mimeType":"image/png","status":"available"}],"revision":3,"sessionID":"S"})";
  EXPECT_EQ(text(result.member("structuredContent")), structured);
  EXPECT_EQ(result.member("isError").boolValue(), false);

  const JSONArray& content = *result.member("content").arrayValue();
  ASSERT_EQ(content.size(), 5u);
  // The text is encoded from the rewritten value, not from the input, so payloads are not sent
  // twice and both forms show the same indices.
  EXPECT_EQ(*content[0].member("text").stringValue(), structured);
  EXPECT_EQ(text(content[0].member("type")), R"("text")");
  EXPECT_EQ(text(content[1]), R"({"text":"Icon for appID A","type":"text"})");
  EXPECT_EQ(text(content[2]), R"({"data":"iVBORw0KGgo=","mimeType":"image/png","type":"image"})");
  // Position 3 belongs to the third record because M left no label behind, and an absent appID is
  // labelled "unknown".
  EXPECT_EQ(text(content[3]), R"({"text":"Icon for appID unknown","type":"text"})");
  EXPECT_EQ(text(content[4]), R"({"data":"AAAA","mimeType":"image/png","type":"image"})");
}

// An "available" record yields an image only with MIME type image/png and well-formed base64;
// otherwise its status becomes "invalidPayload". "AAA" fails because three characters are not a
// multiple of four, and "AA==AAAA" has a valid length but padding before the end. A different
// status is kept, and a supplied index of 9 is replaced by null even though its payload is well
// formed. Objects lose base64 in all these cases, while a record that is not an object stays as it
// is.
TEST(ToolResultContentTest, UnusableIconRecordsGetNoImage) {
  struct Case {
    const char* name;
    const char* record;
    const char* expected;
  } cases[] = {
      {"StraySpace", R"({"appID":"A","status":"available","mimeType":"image/png","base64":"AAA A"})",
       R"({"appID":"A","imageContentIndex":null,"mimeType":"image/png","status":"invalidPayload"})"},
      {"WrongLength", R"({"status":"available","mimeType":"image/png","base64":"AAA"})",
       R"({"imageContentIndex":null,"mimeType":"image/png","status":"invalidPayload"})"},
      {"PaddingInside", R"({"status":"available","mimeType":"image/png","base64":"AA==AAAA"})",
       R"({"imageContentIndex":null,"mimeType":"image/png","status":"invalidPayload"})"},
      {"OtherMimeType", R"({"status":"available","mimeType":"image/jpeg","base64":"AAAA"})",
       R"({"imageContentIndex":null,"mimeType":"image/jpeg","status":"invalidPayload"})"},
      {"Base64NotAString", R"({"status":"available","mimeType":"image/png","base64":7})",
       R"({"imageContentIndex":null,"mimeType":"image/png","status":"invalidPayload"})"},
      {"NoBase64", R"({"status":"available","mimeType":"image/png"})",
       R"({"imageContentIndex":null,"mimeType":"image/png","status":"invalidPayload"})"},
      {"OtherStatusKeepsIt", R"({"status":"tooLarge","mimeType":"image/png","base64":"AAAA","imageContentIndex":9})",
       R"({"imageContentIndex":null,"mimeType":"image/png","status":"tooLarge"})"},
      {"NotAnObject", R"("AAAA")", R"("AAAA")"},
  };
  for (const Case& c : cases) {
    JSONValue result = toolResultContent(JSONObject{{"icons", JSONArray{json(c.record)}}}, true);
    // A single item means that neither a label nor an image was added.
    EXPECT_EQ(result.member("content").arrayValue()->size(), 1u) << c.name;
    EXPECT_EQ(text(result.member("structuredContent").member("icons")), std::string("[") + c.expected + "]") << c.name;
  }
}

// Each case breaks one of the conditions for icon handling: no error member, an icons array, and
// the flag switched on.
TEST(ToolResultContentTest, IconHandlingNeedsAnIconsArrayWithoutError) {
  // This record would produce an image if handled, so an unchanged result can only be due to the
  // condition under test.
  const std::string icon = R"({"status":"available","mimeType":"image/png","base64":"AAAA"})";
  struct Case {
    const char* name;
    std::string value;
    bool iconHandling;
  } cases[] = {
      {"ErrorMember", R"({"error":{"code":"STALE_CURSOR"},"icons":[)" + icon + "]}", true},
      {"IconsNotAnArray", R"({"icons":)" + icon + "}", true},
      {"HandlingOff", R"({"icons":[)" + icon + "]}", false},
  };
  for (const Case& c : cases) {
    JSONValue value = json(c.value);
    JSONValue result = toolResultContent(value, c.iconHandling);
    EXPECT_EQ(result.member("content").arrayValue()->size(), 1u) << c.name;
    // Comparing with the encoded input shows that base64 stays in place and no imageContentIndex
    // is added.
    EXPECT_EQ(text(result.member("structuredContent")), text(value)) << c.name;
  }
}

}  // namespace
}  // namespace tessaloom::agent
