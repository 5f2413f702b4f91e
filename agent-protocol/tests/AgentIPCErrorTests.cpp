/*
 * Checks the exact JSON text of the error replies that the agent protocol builds: the plain error,
 * the two access-denied replies and the replacement for an oversized reply. Each test builds a
 * reply and turns it into text with one shared helper, so a missing, extra or renamed member fails
 * as surely as a wrong value. The replacement is checked with a table, since its content depends
 * on both the original reply and the tool that was called. No server or socket takes part.
 */
#include <gtest/gtest.h>

#include <string>

#include "agent-protocol/AgentIPCError.h"

using namespace tessaloom::agent;

namespace {

// The expected strings list their members in sorted order, so they match this encoding and not the
// order in which a reply was built.
std::string shown(const JSONValue& value) { return value.encode(JSONWriteOptions::mcp()); }

}  // namespace

TEST(AgentErrorReply, MakeAgentErrorHasExactlyTheFourMembers) {
  // Comparing the whole text also shows that a plain error carries no mutationOutcome,
  // currentRevision or top-level sessionID, which the oversized-reply replacement does add.
  const JSONValue reply = makeAgentError("STALE_SESSION", "The session changed.", true, "Call get_status.");
  EXPECT_EQ(shown(reply), R"({"error":{"code":"STALE_SESSION","message":"The session changed.","retryable":true,)"
                          R"("suggestedAction":"Call get_status."}})");
}

TEST(AgentErrorReply, AccessDeniedReplies) {
  // Both replies share the code, the retryable flag and the suggested action. A client can tell
  // them apart by the message alone.
  EXPECT_EQ(shown(makeAccessDisabledError()),
            R"({"error":{"code":"ACCESS_DENIED","message":"Local AI access is disabled in Tessaloom.",)"
            R"("retryable":false,"suggestedAction":"Enable Allow local AI client connections in Tessaloom, )"
            R"(then reconnect."}})");
  EXPECT_EQ(shown(makeConnectionRevokedError()),
            R"({"error":{"code":"ACCESS_DENIED","message":"This local connection has been revoked.",)"
            R"("retryable":false,"suggestedAction":"Enable Allow local AI client connections in Tessaloom, )"
            R"(then reconnect."}})");
}

TEST(AgentErrorReply, ResponseTooLargeReplies) {
  // A read can be asked for again in smaller pieces. A change may already have been applied, so
  // its advice is to continue from the returned state and not to send the request again.
  const std::string readOnlyAction = "Request a smaller page or batch, then retry this read.";
  const std::string mutatingAction =
      "Do not repeat this request. Continue from the returned sessionID and revision, and read details in "
      "smaller pages.";
  struct Case {
    const char* name;
    std::string reply;  // the oversized reply as JSON text
    // Selects the advice, and also whether the outcome is fixed at "none" or taken from the
    // original reply.
    const char* tool;
    std::string expected;  // sorted-key encoding of the replacement
  };
  // For a read-only tool the outcome is "none" even if the original error said "unknown". For
  // other tools, an original without an error gives "complete", and an error hands on its own
  // outcome if that is a string: "unknown" is kept, the number 3 is left out. The revision is
  // written twice, at the top level and as currentRevision. With a null top-level revision and "r"
  // inside the error, both places show "r", so the value need not be a number. A tool name that is
  // not recognised, such as no_such_tool, gets the cautious advice for changes.
  const Case cases[] = {
      {"successful read-only reply", R"({"sessionID":"S","revision":4,"apps":[]})", "get_apps",
       R"({"error":{"code":"RESPONSE_TOO_LARGE","currentRevision":4,"message":"Tessaloom handled this )"
       R"(request, but its reply exceeded the local reply size limit.","mutationOutcome":"none",)"
       R"("retryable":false,"suggestedAction":")" +
           readOnlyAction + R"("},"revision":4,"sessionID":"S"})"},
      {"successful mutating reply", R"({"sessionID":"S","revision":5})", "replace_working_layout",
       R"({"error":{"code":"RESPONSE_TOO_LARGE","currentRevision":5,"message":"Tessaloom handled this )"
       R"(request, but its reply exceeded the local reply size limit.","mutationOutcome":"complete",)"
       R"("retryable":false,"suggestedAction":")" +
           mutatingAction + R"("},"revision":5,"sessionID":"S"})"},
      {"error reply without a string outcome leaves it out",
       R"({"error":{"code":"X","mutationOutcome":3,"currentRevision":7}})", "replace_working_layout",
       R"({"error":{"code":"RESPONSE_TOO_LARGE","currentRevision":7,"message":"Tessaloom handled this )"
       R"(request, but its reply exceeded the local reply size limit.","retryable":false,)"
       R"("suggestedAction":")" +
           mutatingAction + R"("},"revision":7,"sessionID":null})"},
      {"error reply passes its outcome on", R"({"error":{"code":"X","mutationOutcome":"unknown"}})",
       "replace_working_layout",
       R"({"error":{"code":"RESPONSE_TOO_LARGE","currentRevision":null,"message":"Tessaloom handled this )"
       R"(request, but its reply exceeded the local reply size limit.","mutationOutcome":"unknown",)"
       R"("retryable":false,"suggestedAction":")" +
           mutatingAction + R"("},"revision":null,"sessionID":null})"},
      {"error null counts as success; revision wins over currentRevision",
       R"({"error":null,"revision":2,"sessionID":"S"})", "no_such_tool",
       R"({"error":{"code":"RESPONSE_TOO_LARGE","currentRevision":2,"message":"Tessaloom handled this )"
       R"(request, but its reply exceeded the local reply size limit.","mutationOutcome":"complete",)"
       R"("retryable":false,"suggestedAction":")" +
           mutatingAction + R"("},"revision":2,"sessionID":"S"})"},
      {"read-only tool with an error reply still says none",
       R"({"error":{"code":"X","mutationOutcome":"unknown","currentRevision":"r"},"revision":null})", "get_status",
       R"({"error":{"code":"RESPONSE_TOO_LARGE","currentRevision":"r","message":"Tessaloom handled this )"
       R"(request, but its reply exceeded the local reply size limit.","mutationOutcome":"none",)"
       R"("retryable":false,"suggestedAction":")" +
           readOnlyAction + R"("},"revision":"r","sessionID":null})"},
      {"reply that is not an object", R"([1,2,3])", "replace_working_layout",
       R"({"error":{"code":"RESPONSE_TOO_LARGE","currentRevision":null,"message":"Tessaloom handled this )"
       R"(request, but its reply exceeded the local reply size limit.","mutationOutcome":"complete",)"
       R"("retryable":false,"suggestedAction":")" +
           mutatingAction + R"("},"revision":null,"sessionID":null})"},
      {"tool name differing in letter case is not read-only", R"({"revision":1})", "GET_STATUS",
       R"({"error":{"code":"RESPONSE_TOO_LARGE","currentRevision":1,"message":"Tessaloom handled this )"
       R"(request, but its reply exceeded the local reply size limit.","mutationOutcome":"complete",)"
       R"("retryable":false,"suggestedAction":")" +
           mutatingAction + R"("},"revision":1,"sessionID":null})"},
  };
  for (const Case& c : cases) {
    // The table holds text and not built values, so odd shapes such as a bare array or a wrongly
    // typed member are easy to add.
    const JSONValue reply = JSONValue::parse(c.reply, AgentProtocolLimits::maxNestingDepth);
    EXPECT_EQ(shown(makeResponseTooLargeError(reply, c.tool)), c.expected) << c.name;
  }
}
