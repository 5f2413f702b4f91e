// The transport module's error: which step of the device conversation failed, and the
// native library's result code where there is one.
#pragma once

#include <string>

#include "DeviceBridge/common/errors.h"

namespace tessaloom::transport {

class TransportError : public common::WorkerError {
 public:
  TransportError(const std::string& message, std::string stage, common::NativeCode nativeCode = {});

  const std::string& stage() const noexcept { return stage_; }

 private:
  std::string stage_;
};

}  // namespace tessaloom::transport
