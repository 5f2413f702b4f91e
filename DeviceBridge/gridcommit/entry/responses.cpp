/*
 * Turns a failure and the invocation record into the dictionary the run writes as its answer. In
 * both builders `write_invoked` decides the status: once it is set, the phone may have changed, so
 * the answer is "setter-result-uncertain" and carries no preflight record. Before that it is
 * "preflight-failed", with the failure reduced to its classification.
 */
#include "DeviceBridge/gridcommit/entry/responses.h"

#include "DeviceBridge/common/plain_equal.h"
#include "DeviceBridge/gridcommit/state/preflight_failure.h"

namespace tessaloom::gridcommit::detail {

namespace {

// An absent action matches no name, so a request that was never read ends as "unknown" in
// `fallback_response`.
bool actionIs(const std::optional<plist::Value>& action, const char* name) {
  return action && common::plain_equal(*action, plist::Value(name));
}

// Without a recorded code the key is left out, which keeps a setter that gave no answer distinct
// from one that answered 0.
void putSendReturnCode(plist::Dictionary& response, const common::Invocation& invocation) {
  if (invocation.send_return_code) response.set("sendReturnCode", plist::Value::integer(*invocation.send_return_code));
}

plist::Dictionary classified(const std::exception* failure) {
  if (failure) return safe_preflight_failure(*failure);
  // An interruption is no transport error and carries no native code.
  return plist::Dictionary{{"category", plist::Value("internal")}};
}

}  // namespace

plist::Dictionary apply_failure_response(const plist::Value& action, const common::Invocation& invocation,
                                         const std::exception& error) {
  plist::Dictionary response{
      {"schemaVersion", plist::Value::integer(1)},
      {"action", action},
      {"status", plist::Value(invocation.write_invoked ? "setter-result-uncertain" : "preflight-failed")},
      {"writeInvoked", plist::Value(invocation.write_invoked)},
  };
  if (!invocation.write_invoked) response.set("preflightFailure", plist::Value(safe_preflight_failure(error)));
  // A code can accompany an uncertain status: if the setter returns 0 and freeing the plist then
  // raises, the response holds "setter-result-uncertain" with sendReturnCode 0.
  putSendReturnCode(response, invocation);
  return response;
}

plist::Dictionary fallback_response(const std::optional<plist::Value>& action, const common::Invocation& invocation,
                                    const std::exception* failure) {
  // Tested first because the dictionary further down states writeInvoked false. A run gets here
  // when, for example, the setter was called but writing its response failed.
  if (actionIs(action, "apply") && invocation.write_invoked) {
    plist::Dictionary response{
        {"schemaVersion", plist::Value::integer(1)},
        {"action", plist::Value("apply")},
        {"status", plist::Value("setter-result-uncertain")},
        {"writeInvoked", plist::Value(true)},
    };
    putSendReturnCode(response, invocation);
    return response;
  }
  const char* named = actionIs(action, "read") ? "read" : actionIs(action, "apply") ? "apply" : "unknown";
  plist::Dictionary response{
      {"schemaVersion", plist::Value::integer(1)},
      {"action", plist::Value(named)},
      {"status", plist::Value("preflight-failed")},
      {"writeInvoked", plist::Value(false)},
  };
  if (actionIs(action, "apply")) {
    response.set("preflightFailure", plist::Value(classified(failure)));
  } else if (actionIs(action, "read")) {
    // A read that failed at the phone says why, as an Apply does: the application words the
    // failure of its fresh reads from the same record. A refused request or an internal
    // failure leaves the plain fallback.
    plist::Dictionary why = classified(failure);
    // Only "internal" is dropped; a record without a category is kept. An interrupted read
    // therefore gets the plain fallback, while an interrupted Apply keeps its "internal" record.
    const plist::Value* category = why.find("category");
    if (!category || !common::plain_equal(*category, plist::Value("internal"))) {
      response.set("preflightFailure", plist::Value(std::move(why)));
    }
  }
  return response;
}

}  // namespace tessaloom::gridcommit::detail
