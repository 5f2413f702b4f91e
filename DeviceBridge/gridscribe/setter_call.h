// The steps of the one icon-state setter call both workers make: the parser and the setter
// bound, the value written as a binary property list with sorted keys, that parsed into a
// native plist, the setter called once with what it returned recorded, and the parsed plist
// freed however the call ended. Each worker wraps the first two steps in its own refusals
// and words a failed free in its own sentences.
#pragma once

#include <cstdint>
#include <exception>
#include <new>
#include <string>
#include <variant>

#include "DeviceBridge/common/invocation.h"
#include "DeviceBridge/transport/native_bridge.h"
#include "platform/plist/PlistValue.h"

namespace tessaloom::gridscribe {

inline constexpr const char* SETTER_OUTCOME_UNKNOWN_MESSAGE = "The one-shot setter outcome is unknown.";
inline constexpr const char* SETTER_RESULT_UNKNOWN_MESSAGE = "The one-shot setter returned an unknown result.";

namespace detail {

// The parser and setter bound, and the value to write as a binary property list with sorted
// keys.
struct PreparedWrite {
  transport::detail::BoundFunction from_bin;
  transport::detail::BoundFunction setter;
  std::string binary;
};

// Binds `plist_from_bin` and `sbservices_set_icon_state` and writes `value` as a binary
// property list with its keys sorted at every level and its dates in whole seconds: unlike
// XML, the binary form carries every character a name read from the phone can hold, so the
// name goes back byte for byte.
// Whatever fails is raised as it is, for the caller to refuse with its own sentence.
PreparedWrite prepare_write(transport::NativeBridge& native, const plist::Value& value);

// Parses the prepared property list into `parsed`, the parser's result checked under
// `stage`. A length the parser's argument cannot carry is refused (std::length_error)
// rather than cut short.
void parse_prepared_plist(const PreparedWrite& prepared, transport::detail::VoidCell& parsed, const char* stage);

// Records the write as invoked, calls the setter once with the SpringBoard services
// client `springboard` and the plist `parsed`, and records its integer result. The setter
// raising anything but out of memory (passed on as it is), interruptions included, is
// `Error` SETTER_OUTCOME_UNKNOWN_MESSAGE (the
// phone may or may not have taken the write); a result that is no integer is `Error`
// SETTER_RESULT_UNKNOWN_MESSAGE. Any integer is recorded, not judged.
template <class Error>
void call_setter_once(const PreparedWrite& prepared, const transport::detail::VoidCell& parsed,
                      const transport::detail::VoidCell& springboard, common::Invocation& invocation) {
  invocation.write_invoked = true;
  transport::NativeResult result;
  try {
    result = prepared.setter({springboard.value, parsed.value});
  } catch (const std::bad_alloc&) {
    throw;
  } catch (...) {
    throw Error(SETTER_OUTCOME_UNKNOWN_MESSAGE);
  }
  const int64_t* code = std::get_if<int64_t>(&result);
  if (code == nullptr) throw Error(SETTER_RESULT_UNKNOWN_MESSAGE);
  invocation.send_return_code = *code;
}

// The two sentences a worker refuses a failed free with: once the setter was invoked, and
// before.
struct CleanupSentences {
  const char* after_invocation;
  const char* before_invocation;
};

// Whether an interruption of the free takes the place of an earlier failure as it is, or
// is refused like any other failure of the free.
enum class FreeInterruption { passes, refused };

// The guarded write: runs `parse_and_set` (the parse into `parsed` and the setter call),
// then frees `parsed` whenever it holds a plist, however the steps ended, and raises the
// steps' failure again. A free that raises replaces that failure: out of memory as it is,
// an interruption as `interruption` says, anything else as `Error` with the sentence of
// `sentences` for whether the write was invoked.
template <class Error, class ParseAndSet>
void set_then_free(transport::NativeBridge& native, transport::detail::VoidCell& parsed,
                   const common::Invocation& invocation, CleanupSentences sentences, FreeInterruption interruption,
                   ParseAndSet&& parse_and_set) {
  std::exception_ptr failure;
  try {
    parse_and_set();
  } catch (...) {
    failure = std::current_exception();
  }
  if (parsed.held()) {
    const char* refusal = invocation.write_invoked ? sentences.after_invocation : sentences.before_invocation;
    try {
      native.plist_free(parsed);
    } catch (const std::bad_alloc&) {
      throw;
    } catch (const std::exception&) {
      throw Error(refusal);
    } catch (...) {
      if (interruption == FreeInterruption::passes) throw;
      throw Error(refusal);
    }
  }
  if (failure) std::rethrow_exception(failure);
}

}  // namespace detail

}  // namespace tessaloom::gridscribe
