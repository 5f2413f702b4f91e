// Property lists read and written the way the interpreter's property-list module does it,
// over the platform codec's bounded reader.
//
// Reading: the format is recognised by content (binary "bplist00", or XML); a repeated
// dictionary key keeps its first position and its last value; dates are kept to the
// microsecond. Every read is bounded by the limits the caller gives.
//
// Writing: dictionary keys sorted at every level; XML refuses text that XML cannot carry
// and writes dates in whole seconds. A value a property list cannot hold is refused.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "DeviceBridge/common/errors.h"
#include "platform/plist/PlistCodec.h"
#include "platform/plist/PlistValue.h"

namespace tessaloom::common::plistlib {

// A refusal of reading or writing. Its text is for diagnostics only.
class PlistlibError : public WorkerError {
 public:
  using WorkerError::WorkerError;
};

enum class Fmt { binary, xml };

// Reads one property list. Throws PlistlibError.
plist::Value loads(std::span<const uint8_t> bytes, const plist::ReadLimits& limits);

// Serialises `value`. Throws PlistlibError.
std::vector<uint8_t> dumps(const plist::Value& value, Fmt fmt, bool sort_keys = true);

}  // namespace tessaloom::common::plistlib
