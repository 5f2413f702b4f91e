// What a call threw, for tests of the code that raises this system's errors.
#pragma once

#include <gtest/gtest.h>

#include <exception>
#include <optional>
#include <utility>

namespace tessaloom::testing {

// The error of type E that `call` threw; none when it returned. Any other exception fails
// the test.
template <class E, class F>
std::optional<E> thrownError(F&& call) {
  try {
    std::forward<F>(call)();
  } catch (const E& error) {
    return error;
  } catch (const std::exception& error) {
    ADD_FAILURE() << "unexpected exception: " << error.what();
  }
  return std::nullopt;
}

// The case of the error of type E that `call` threw; none when it returned. Any other
// exception fails the test.
template <class E, class F>
std::optional<typename E::Case> thrownErrorCase(F&& call) {
  const std::optional<E> error = thrownError<E>(std::forward<F>(call));
  if (!error) return std::nullopt;
  return error->errorCase();
}

}  // namespace tessaloom::testing
