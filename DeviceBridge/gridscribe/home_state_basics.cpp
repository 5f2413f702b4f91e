/*
 * Decodes property list payloads under a size limit and tests the shape of a Home state, an array
 * of arrays with the Dock first. Decoding answers a failure with none, while
 * require_populated_home_pages throws, after using valid_state to make its unchecked array access
 * possible.
 */
#include "DeviceBridge/gridscribe/home_state_basics.h"

#include <algorithm>
#include <exception>

#include "DeviceBridge/transport/bounded_decode.h"

namespace tessaloom::gridscribe {

namespace detail {

std::optional<plist::Value> decode(std::span<const uint8_t> raw, int64_t limit) {
  try {
    // The negative test comes first because the cast would turn -1 into a huge limit that every
    // payload fits.
    if (limit < 0 || raw.size() > static_cast<uint64_t>(limit)) return std::nullopt;
    return transport::detail::decode_bounded_plist(raw);
  } catch (const std::exception&) {
    // Every failure is answered with none; the caller chooses the message.
    return std::nullopt;
  }
}

std::optional<plist::Value> decode(const plist::Value& raw, int64_t limit) {
  const plist::Data* data = raw.asData();
  if (data == nullptr) return std::nullopt;
  return decode(std::span<const uint8_t>(*data), limit);
}

bool valid_state(const plist::Value& value) noexcept {
  const plist::Array* state = value.asArray();
  if (state == nullptr || state->empty()) return false;
  return std::all_of(state->begin(), state->end(), [](const plist::Value& element) { return element.isArray(); });
}

}  // namespace detail

void require_populated_home_pages(const plist::Value& state) {
  if (!detail::valid_state(state)) throw BridgeError(BLANK_HOME_PAGE_MESSAGE);
  const plist::Array& lists = *state.asArray();
  if (lists.size() < 2) throw BridgeError(BLANK_HOME_PAGE_MESSAGE);
  // Index 0 is the Dock, so pages start at 1.
  for (size_t index = 1; index < lists.size(); ++index) {
    const plist::Array& page = *lists[index].asArray();
    // An empty page is blank too, since all_of is true for an empty range; one entry other than
    // false is enough to pass.
    const bool blank = std::all_of(page.begin(), page.end(), [](const plist::Value& entry) {
      const bool* flag = entry.asBoolean();
      return flag != nullptr && !*flag;
    });
    if (blank) throw BridgeError(BLANK_HOME_PAGE_MESSAGE);
  }
}

}  // namespace tessaloom::gridscribe
