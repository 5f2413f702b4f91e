// The refusal of an agent's layout or query arguments. The tool dispatcher answers it as
// INVALID_ARGUMENT with `what()` as the message.
#pragma once

#include <stdexcept>
#include <string>

namespace tessaloom::agent {

class AgentDataProjectionError : public std::exception {
 public:
  enum class Case { invalidLayout, invalidArguments };

  static AgentDataProjectionError invalidLayout(std::string detail) {
    return AgentDataProjectionError(Case::invalidLayout, std::move(detail));
  }
  static AgentDataProjectionError invalidArguments(std::string detail) {
    return AgentDataProjectionError(Case::invalidArguments, std::move(detail));
  }

  Case errorCase() const noexcept { return case_; }
  const std::string& detail() const noexcept { return detail_; }
  // "The proposed layout is invalid: " or "The activity query arguments are invalid: ",
  // then the detail.
  const char* what() const noexcept override { return description_.c_str(); }

  bool operator==(const AgentDataProjectionError& other) const {
    return case_ == other.case_ && detail_ == other.detail_;
  }

 private:
  AgentDataProjectionError(Case errorCase, std::string detail);

  Case case_;
  std::string detail_;
  std::string description_;
};

}  // namespace tessaloom::agent
