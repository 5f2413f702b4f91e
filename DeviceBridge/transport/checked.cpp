/*
 * Judges native results two ways: a release gets a boolean and no exception, while any other call
 * throws unless it returned the integer 0.
 */
#include "DeviceBridge/transport/checked.h"

#include "DeviceBridge/transport/transport_error.h"

namespace tessaloom::transport {

// No result at all also counts as released, though `checked` would refuse it.
bool release_succeeded(const NativeResult& result) noexcept {
  if (std::holds_alternative<std::monostate>(result)) return true;
  const int64_t* code = std::get_if<int64_t>(&result);
  return code != nullptr && *code == 0;
}

namespace detail {

void checked(const NativeResult& result, const std::string& stage) {
  // A boolean false is another alternative than integer 0, so it throws.
  if (const int64_t* code = std::get_if<int64_t>(&result); code != nullptr && *code == 0) return;
  common::NativeCode nativeCode;
  if (const int64_t* code = std::get_if<int64_t>(&result)) nativeCode = *code;
  if (const bool* flag = std::get_if<bool>(&result)) nativeCode = *flag;
  if (const double* real = std::get_if<double>(&result)) nativeCode = *real;
  throw TransportError(stage + " failed.", stage, nativeCode);
}

}  // namespace detail

}  // namespace tessaloom::transport
