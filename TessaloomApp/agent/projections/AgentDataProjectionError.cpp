/*
 * Composes the full message once, so what() can return a stable pointer; it reads detail_ because
 * the parameter has already been moved from.
 */
#include "TessaloomApp/agent/projections/AgentDataProjectionError.h"

namespace tessaloom::agent {

AgentDataProjectionError::AgentDataProjectionError(Case errorCase, std::string detail)
    : case_(errorCase), detail_(std::move(detail)) {
  description_ = (case_ == Case::invalidLayout ? "The proposed layout is invalid: "
                                               : "The activity query arguments are invalid: ") +
                 detail_;
}

}  // namespace tessaloom::agent
