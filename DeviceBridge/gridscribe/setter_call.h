// The steps of the one icon-state setter call both workers make: the parser and the setter
// bound, the value written as an XML property list with sorted keys, the XML parsed into a
// native plist, and the setter called once with what it returned recorded. Each worker
// wraps the first two steps in its own refusals and frees the parsed plist itself.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "DeviceBridge/common/invocation.h"
#include "DeviceBridge/transport/native_bridge.h"
#include "platform/plist/PlistValue.h"

namespace tessaloom::gridscribe {

inline constexpr const char* SETTER_OUTCOME_UNKNOWN_MESSAGE = "The one-shot setter outcome is unknown.";
inline constexpr const char* SETTER_RESULT_UNKNOWN_MESSAGE = "The one-shot setter returned an unknown result.";

namespace detail {

// The parser and setter bound, and the value to write as XML with sorted keys.
struct PreparedWrite {
  transport::detail::BoundFunction from_xml;
  transport::detail::BoundFunction setter;
  std::string xml;
};

// Binds `plist_from_xml` and `sbservices_set_icon_state` and writes `value` as XML with
// its keys sorted at every level. Whatever fails is raised as it is, for the caller to
// refuse with its own sentence.
PreparedWrite prepare_write(transport::NativeBridge& native, const plist::Value& value);

// Parses the prepared XML into `parsed`, the parser's result checked under `stage`. A
// length the parser's argument cannot carry is refused (std::length_error) rather than
// cut short.
void parse_prepared_xml(const PreparedWrite& prepared, transport::detail::VoidCell& parsed, const char* stage);

// Records the write as invoked, calls the setter once with the SpringBoard services
// client `springboard` and the plist `parsed`, and records its integer result. The setter
// raising anything, interruptions included, is `Error` SETTER_OUTCOME_UNKNOWN_MESSAGE (the
// phone may or may not have taken the write); a result that is no integer is `Error`
// SETTER_RESULT_UNKNOWN_MESSAGE. Any integer is recorded, not judged.
template <class Error>
void call_setter_once(const PreparedWrite& prepared, const transport::detail::VoidCell& parsed,
                      const transport::detail::VoidCell& springboard, common::Invocation& invocation) {
  invocation.write_invoked = true;
  transport::NativeResult result;
  try {
    result = prepared.setter({springboard.value, parsed.value});
  } catch (...) {
    throw Error(SETTER_OUTCOME_UNKNOWN_MESSAGE);
  }
  const int64_t* code = std::get_if<int64_t>(&result);
  if (code == nullptr) throw Error(SETTER_RESULT_UNKNOWN_MESSAGE);
  invocation.send_return_code = *code;
}

}  // namespace detail

}  // namespace tessaloom::gridscribe
