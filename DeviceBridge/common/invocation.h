// The record of the one icon-state write a run may attempt.
#pragma once

#include <cstdint>
#include <optional>

namespace tessaloom::common {

struct Invocation {
  // Set to true immediately before the setter is called.
  bool write_invoked = false;
  // The setter's native result, once it returned one.
  std::optional<int64_t> send_return_code;

  bool operator==(const Invocation&) const = default;
};

}  // namespace tessaloom::common
