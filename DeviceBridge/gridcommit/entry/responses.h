// The response dictionaries the run itself builds: the apply failure response, after the
// apply action raised, and the fallback response, after any failure once the private
// paths are open. Neither carries any text of the failure.
#pragma once

#include <exception>
#include <optional>

#include "DeviceBridge/common/invocation.h"
#include "platform/plist/PlistValue.h"

namespace tessaloom::gridcommit::detail {

// After the apply action raised `error`: "setter-result-uncertain" once the setter was
// invoked, else "preflight-failed" with the classified failure.
plist::Dictionary apply_failure_response(const plist::Value& action, const common::Invocation& invocation,
                                         const std::exception& error);

// After any failure of the run. `action` is the request's "action" value (none before the
// request was read); `failure` is the caught error, or null for an interruption. A read or
// an Apply that never invoked the setter carries the classified failure under
// "preflightFailure".
plist::Dictionary fallback_response(const std::optional<plist::Value>& action, const common::Invocation& invocation,
                                    const std::exception* failure);

}  // namespace tessaloom::gridcommit::detail
