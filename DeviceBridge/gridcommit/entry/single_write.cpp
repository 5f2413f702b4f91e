/*
 * Carries one modern dictionary from serialised bytes through a native plist to the setter. The
 * bytes are prepared before any native plist exists; parsing and the setter call then run inside
 * `set_then_free`, which sees to the freeing.
 */
#include "DeviceBridge/gridcommit/entry/single_write.h"

#include <cstdint>
#include <exception>
#include <limits>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "DeviceBridge/common/plistlib.h"
#include "DeviceBridge/transport/checked.h"

namespace tessaloom::gridcommit::detail {

namespace {

using gridscribe::detail::PreparedWrite;
using transport::detail::VoidCell;

PreparedWrite prepare(transport::NativeBridge& native, const plist::Value& modern) {
  try {
    return gridscribe::detail::prepare_write(native, modern);
  } catch (const std::exception&) {
    throw ApplyBridgeError(MODERN_PREPARE_FAILED_MESSAGE);
  }
}

// Parse, plist check, setter call and its result: the steps after which the plist, if
// any, is freed.
void parse_and_set(const PreparedWrite& prepared, VoidCell& parsed, const VoidCell& springboard,
                   Invocation& invocation) {
  try {
    // A payload the length type cannot describe is refused rather than cut short.
    gridscribe::detail::parse_prepared_plist(prepared, parsed, MODERN_PARSE_STAGE);
  } catch (const std::exception&) {
    throw ApplyBridgeError(MODERN_PARSE_FAILED_MESSAGE);
  }
  // A parse can pass its check and still leave the cell empty. Stopping here keeps `write_invoked`
  // unset, so the failure is still reported as a preflight one.
  if (!parsed.held()) throw ApplyBridgeError(MODERN_NO_PLIST_MESSAGE);
  gridscribe::detail::call_setter_once<ApplyBridgeError>(prepared, parsed, springboard, invocation);
}

}  // namespace

void write_modern_once(transport::NativeBridge& native, const VoidCell& springboard, const plist::Value& modern,
                       Invocation& invocation) {
  const PreparedWrite prepared = prepare(native, modern);
  // Declared outside the lambda so that `set_then_free` can still reach the plist after
  // `parse_and_set` has thrown.
  VoidCell parsed;
  // `parse_and_set` takes `prepared` and `parsed` by reference, so both must outlive this call.
  gridscribe::detail::set_then_free<ApplyBridgeError>(
      native, parsed, invocation, {SETTER_CLEANUP_UNCERTAIN_MESSAGE, MODERN_CLEANUP_FAILED_MESSAGE},
      gridscribe::detail::FreeInterruption::refused, [&] { parse_and_set(prepared, parsed, springboard, invocation); });
}

}  // namespace tessaloom::gridcommit::detail
