// Bounded decoding of one serialised property list handed over by the device or a request.
//
// Every payload is at most MAX_PAYLOAD_BYTES long and is read under bounds on the number
// of values and the nesting, so that whatever walks the result afterwards (comparisons,
// projections, writers) can recurse through it without a limit of its own. An object
// that a binary property list references from several places counts at every place, and
// an object that contains itself is refused.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/plist/PlistValue.h"

namespace tessaloom::transport {

// The most values one decoded payload may hold: the root, each array element and each
// dictionary value, counted where they occur.
inline constexpr size_t MAX_DECODED_VALUES = 1'000'000;
// The deepest nesting of a decoded payload; the root has depth 0.
inline constexpr size_t MAX_DECODED_DEPTH = 64;
// The stage a decoding failure reports.
inline constexpr const char* DECODING_STAGE = "plist decoding";

namespace detail {

// Reads one binary or XML property list of at most MAX_PAYLOAD_BYTES bytes. Integers
// outside the signed 64-bit range are refused, and so is any value a property list of
// this system cannot hold (a binary null among them). Throws TransportError with
// DECODING_STAGE and no native code; nothing else escapes.
plist::Value decode_bounded_plist(std::span<const uint8_t> data);

}  // namespace detail

}  // namespace tessaloom::transport
