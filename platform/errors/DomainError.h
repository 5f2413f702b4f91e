// The one shape of the errors this system throws for its own refusals and failures.
#pragma once

#include <exception>

namespace tessaloom {

// An error of one case from CaseT, the type's closed set, read with errorCase(). Each
// type keeps its own payloads and words its own `what()`. std::exception has no
// equality, so a defaulted comparison would be deleted: each type that compares writes
// its comparison out.
template <class CaseT = void>
class DomainError : public std::exception {
 public:
  using Case = CaseT;

  Case errorCase() const noexcept { return case_; }
  const char* what() const noexcept override = 0;

 protected:
  explicit DomainError(Case errorCase) noexcept : case_(errorCase) {}

 private:
  Case case_;
};

// An error told apart by its payload alone (the key a decoder stopped at, the issues the
// validator found): it has no cases.
template <>
class DomainError<void> : public std::exception {
 public:
  const char* what() const noexcept override = 0;

 protected:
  DomainError() noexcept = default;
};

}  // namespace tessaloom
