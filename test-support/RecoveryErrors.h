// Which ApplyRecoveryError a call threw, for tests of the code that raises it.
#pragma once

#include <gtest/gtest.h>

#include <optional>

#include "TessaloomLayout/model/ApplyRecoveryError.h"

namespace tessaloom::testing {

// The case of the ApplyRecoveryError that `call` threw; none when it returned. Any other
// exception fails the test.
template <class Call>
std::optional<model::ApplyRecoveryError::Case> recoveryErrorOf(Call&& call) {
  try {
    call();
  } catch (const model::ApplyRecoveryError& error) {
    return error.errorCase();
  } catch (const std::exception& error) {
    ADD_FAILURE() << "unexpected exception: " << error.what();
  }
  return std::nullopt;
}

}  // namespace tessaloom::testing
