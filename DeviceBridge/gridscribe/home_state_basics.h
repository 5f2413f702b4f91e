// gridscribe's Home state basics: typed equality, bounded decoding, the shape test and
// the rule that no Home page may be blank.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "DeviceBridge/common/typed_equal.h"
#include "DeviceBridge/gridscribe/module_constants.h"
#include "platform/plist/PlistValue.h"

namespace tessaloom::gridscribe {

// Refuses, with BridgeError "Populate or explicitly delete every blank Home Screen page
// before Apply.", a state that is not a Dock array followed by at least one page array,
// or that holds a page with no entry other than false. The Dock is never examined.
void require_populated_home_pages(const plist::Value& state);

inline constexpr const char* BLANK_HOME_PAGE_MESSAGE =
    "Populate or explicitly delete every blank Home Screen page before Apply.";

namespace detail {

// The apply worker's strict equality; both modules share the one implementation.
using common::typed_equal;

// The decoded value of `raw`, or none: when `raw` is not data, when it is longer than
// `limit` (then without decoding), or when the transport module's bounded decoder
// refuses it. An empty payload goes to the decoder like any other. Never throws an error.
std::optional<plist::Value> decode(const plist::Value& raw, int64_t limit = MAX_STATE_BYTES);
std::optional<plist::Value> decode(std::span<const uint8_t> raw, int64_t limit = MAX_STATE_BYTES);

// True when `value` is an array of at least one element and every element is an array.
bool valid_state(const plist::Value& value) noexcept;

}  // namespace detail

}  // namespace tessaloom::gridscribe
