// The lexical check of the device library paths a caller hands over.
//
// The paths come from the user's own application, which has verified the libraries'
// receipts; here they are checked as text only, and opened as they stand.
#pragma once

#include "DeviceBridge/common/library_paths.h"
#include "DeviceBridge/transport/native_bridge.h"

namespace tessaloom::transport::detail {

// The stage a refused path map reports.
inline constexpr const char* LIBRARY_PATHS_STAGE = "library paths";

// Accepts a map of exactly "imobiledevice", "usbmuxd" and "plist", each once, each an
// absolute path in lexical normal form without ".." or a NUL, whose final component is a
// shared-object name. Throws TransportError at LIBRARY_PATHS_STAGE, no native code.
NativePaths validate_paths(const common::LibraryPaths& libraries);

}  // namespace tessaloom::transport::detail
