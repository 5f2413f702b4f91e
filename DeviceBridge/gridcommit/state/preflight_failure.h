// The record that tells the application what kind of failure stopped an Apply before the
// write: a category and a stage from closed vocabularies and a native result code, never
// any text of the error itself.
#pragma once

#include <exception>

#include "platform/plist/PlistValue.h"

namespace tessaloom::gridcommit::detail {

// {"category", optional "stage", optional "nativeCode"}, keys in that order. A transport
// error is classified by its stage and native code, and so is a check of the worker's own
// that found the phone changed (ApplyConsistencyError, by its stage): a Home Screen that
// changed is "state_changed", another identity "device_identity". Every other error is
// "internal", with the native code of a worker error kept when it is an integer in the
// signed 32-bit range. Raises nothing of its own.
plist::Dictionary safe_preflight_failure(const std::exception& error);

}  // namespace tessaloom::gridcommit::detail
