/*
 * Builds the error of a failed conversation step: message and native code go to the WorkerError
 * base, the stage stays here.
 */
#include "DeviceBridge/transport/transport_error.h"

#include <utility>

namespace tessaloom::transport {

TransportError::TransportError(const std::string& message, std::string stage, common::NativeCode nativeCode)
    : common::WorkerError(message, nativeCode), stage_(std::move(stage)) {}

}  // namespace tessaloom::transport
