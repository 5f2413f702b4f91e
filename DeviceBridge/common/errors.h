// The failures a worker run tells apart.
//
// An error is any failure of the run's own work: a refusal of a check, a device or
// transport failure, an operating-system failure. Errors are exceptions derived from
// std::exception; the workers' own errors derive from WorkerError, which can carry the
// native result code of the call that failed.
//
// An interruption (the exit request of the help option) is not an error: it is its own
// type, outside the std::exception hierarchy, so `catch (const std::exception&)` never
// takes it and only the places that must handle both name it.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <variant>

namespace tessaloom::common {

// The native result code an error carries, kept as the native call gave it: absent, or
// an integer, a boolean or a real. Readers decide which of these count.
using NativeCode = std::variant<std::monostate, int64_t, bool, double>;

class WorkerError : public std::runtime_error {
 public:
  explicit WorkerError(const std::string& message, NativeCode nativeCode = {})
      : std::runtime_error(message), native_code_(nativeCode) {}

  const NativeCode& native_code() const noexcept { return native_code_; }

 private:
  NativeCode native_code_;
};

// A request to end the run with `status`, raised by the help option after printing the
// help text.
class Interruption {
 public:
  explicit Interruption(int status) noexcept : status_(status) {}
  int status() const noexcept { return status_; }

 private:
  int status_;
};

}  // namespace tessaloom::common
