// The apply worker's notions of equal values, of a safely decoded payload and of a Home
// state of the right shape.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "DeviceBridge/common/typed_equal.h"
#include "platform/plist/PlistValue.h"

namespace tessaloom::gridcommit::detail {

inline constexpr const char* MISSING_PAYLOAD_MESSAGE = "A bounded property-list payload is missing.";
inline constexpr const char* INVALID_PAYLOAD_MESSAGE = "A property-list payload failed bounded validation.";

// Strict equality of decoded values: exact kinds, dictionaries as key sets, arrays in
// order, reals by their bits. The one implementation both worker modules share.
using common::typed_equal;

// The value the transport module's bounded decoder reads from `raw`, unchanged.
// ApplyBridgeError MISSING_PAYLOAD_MESSAGE when `raw` is not data, is empty or is longer
// than MAX_STATE_BYTES (the decoder is not called); ApplyBridgeError
// INVALID_PAYLOAD_MESSAGE when the decoder refuses it, nothing of its error kept.
// `label` names the payload for the reader of the code and changes nothing.
plist::Value decode(const plist::Value& raw, std::string_view label);
// The same for a payload that arrives as bytes.
plist::Value decode(std::span<const uint8_t> raw, std::string_view label);

// True when `state` is an array of 2 to 65 elements (the Dock and 1 to 64 Home pages),
// each an array; the elements' contents are not examined.
bool valid_state(const plist::Value& state) noexcept;

// True when both are valid states (`valid_state`) with as many Home pages.
bool same_page_count(const plist::Value& baseline, const plist::Value& expected) noexcept;

// True when both are valid states with as many Home pages and typed-equal Docks.
bool same_dock_and_page_count(const plist::Value& baseline, const plist::Value& expected) noexcept;

}  // namespace tessaloom::gridcommit::detail
