// The error a task ends with when it was asked to stop.
#pragma once

#include <exception>

namespace tessaloom::exec {

class Cancelled : public std::exception {
 public:
  const char* what() const noexcept override { return "cancelled"; }
};

// Whether `error` holds a Cancelled; false for none.
bool isCancellation(const std::exception_ptr& error) noexcept;

}  // namespace tessaloom::exec
