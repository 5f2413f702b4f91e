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

using transport::NativeResult;
using transport::detail::BoundFunction;
using transport::detail::NativeType;
using transport::detail::VoidCell;

struct PreparedWrite {
  BoundFunction parse;
  BoundFunction set_icon_state;
  std::string xml;
};

PreparedWrite prepare(transport::NativeBridge& native, const plist::Value& modern) {
  try {
    PreparedWrite prepared;
    prepared.parse = native.bind(native.plist_library(), "plist_from_xml",
                                 {NativeType::CHAR, NativeType::U32, NativeType::OUT}, NativeType::INT);
    prepared.set_icon_state = native.bind(native.device_library(), "sbservices_set_icon_state",
                                          {NativeType::VOID, NativeType::VOID}, NativeType::INT);
    const std::vector<uint8_t> xml = common::plistlib::dumps(modern, common::plistlib::Fmt::xml, true);
    prepared.xml.assign(xml.begin(), xml.end());
    return prepared;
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
    if (prepared.xml.size() > std::numeric_limits<uint32_t>::max()) throw std::length_error("payload too long");
    const NativeResult result = prepared.parse({prepared.xml, static_cast<uint32_t>(prepared.xml.size()), &parsed});
    transport::detail::checked(result, MODERN_PARSE_STAGE);
  } catch (const std::exception&) {
    throw ApplyBridgeError(MODERN_PARSE_FAILED_MESSAGE);
  }
  if (!parsed.held()) throw ApplyBridgeError(MODERN_NO_PLIST_MESSAGE);

  invocation.write_invoked = true;
  NativeResult result;
  try {
    result = prepared.set_icon_state({springboard.value, parsed.value});
  } catch (...) {
    // Interruptions included: the phone may or may not have taken the write.
    throw ApplyBridgeError(SETTER_OUTCOME_UNKNOWN_MESSAGE);
  }
  const int64_t* code = std::get_if<int64_t>(&result);
  if (code == nullptr) throw ApplyBridgeError(SETTER_RESULT_UNKNOWN_MESSAGE);
  invocation.send_return_code = *code;
}

}  // namespace

void write_modern_once(transport::NativeBridge& native, const VoidCell& springboard, const plist::Value& modern,
                       Invocation& invocation) {
  const PreparedWrite prepared = prepare(native, modern);
  VoidCell parsed;
  std::exception_ptr failure;
  try {
    parse_and_set(prepared, parsed, springboard, invocation);
  } catch (...) {
    failure = std::current_exception();
  }
  if (parsed.held()) {
    try {
      native.plist_free(parsed);
    } catch (...) {
      // Replaces whatever failed before: the caller learns the cleanup's outcome.
      throw ApplyBridgeError(invocation.write_invoked ? SETTER_CLEANUP_UNCERTAIN_MESSAGE
                                                      : MODERN_CLEANUP_FAILED_MESSAGE);
    }
  }
  if (failure) std::rethrow_exception(failure);
}

}  // namespace tessaloom::gridcommit::detail
