// The one call of SpringBoard's icon-state setter an Apply may make.
//
// The checked modern dictionary is written as a binary property list (keys sorted at every
// level; the binary form carries every character a name on the phone can hold, which XML
// cannot), parsed into a native property list by libplist, and handed to
// `sbservices_set_icon_state` exactly once. The invocation record learns that the setter
// was invoked just before the call, and what it returned once it returned an integer.
// The native property list is freed once, whenever the parser produced one, however the
// call ends. Nothing is retried.
#pragma once

#include "DeviceBridge/gridcommit/entry/module_constants.h"
#include "DeviceBridge/gridscribe/setter_call.h"
#include "DeviceBridge/transport/native_bridge.h"
#include "platform/plist/PlistValue.h"

namespace tessaloom::gridcommit::detail {

inline constexpr const char* MODERN_PREPARE_FAILED_MESSAGE =
    "The modern dictionary could not be prepared for the setter.";
inline constexpr const char* MODERN_PARSE_FAILED_MESSAGE = "The modern dictionary could not be parsed for the setter.";
inline constexpr const char* MODERN_NO_PLIST_MESSAGE = "The modern dictionary parser returned no plist.";
// The setter call's own two sentences are gridscribe's: both workers make the same call.
using gridscribe::SETTER_OUTCOME_UNKNOWN_MESSAGE;
using gridscribe::SETTER_RESULT_UNKNOWN_MESSAGE;
inline constexpr const char* SETTER_CLEANUP_UNCERTAIN_MESSAGE = "The setter completed with cleanup uncertainty.";
inline constexpr const char* MODERN_CLEANUP_FAILED_MESSAGE = "The modern dictionary cleanup failed.";

// The stage the parser's result is checked under.
inline constexpr const char* MODERN_PARSE_STAGE = "modern dictionary parse";

// Writes `modern` to the phone through the SpringBoard services client `springboard` of
// the session that made `native`, recording the attempt in `invocation`. Every failure is
// ApplyBridgeError with the sentence of the step that failed; none of the replaced
// error's detail is kept:
//   binding or serialising          MODERN_PREPARE_FAILED_MESSAGE
//   the parser failed or reported failure  MODERN_PARSE_FAILED_MESSAGE
//   the parser left no plist        MODERN_NO_PLIST_MESSAGE
//   the setter raised anything      SETTER_OUTCOME_UNKNOWN_MESSAGE  (write_invoked already set)
//   the setter's result is no integer      SETTER_RESULT_UNKNOWN_MESSAGE
//   freeing the plist raised        SETTER_CLEANUP_UNCERTAIN_MESSAGE once write_invoked,
//                                   MODERN_CLEANUP_FAILED_MESSAGE before; it takes the place
//                                   of any earlier failure of the call.
// A setter result other than 0 is recorded, not refused: the caller judges it. An
// interruption before the setter call passes unchanged (after the plist is freed), and so
// does running out of memory at any step but binding and serialising.
void write_modern_once(transport::NativeBridge& native, const transport::detail::VoidCell& springboard,
                       const plist::Value& modern, Invocation& invocation);

}  // namespace tessaloom::gridcommit::detail
