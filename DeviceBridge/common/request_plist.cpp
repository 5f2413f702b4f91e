/*
 * Decodes a request's bytes and hands out the root dictionary, turning both a decoding exception
 * and a root of another kind into an empty result, so the caller has one refusal to handle.
 */
#include "DeviceBridge/common/request_plist.h"

#include <exception>
#include <utility>

#include "DeviceBridge/common/plistlib.h"
#include "platform/plist/PlistCodec.h"

namespace tessaloom::common {
namespace {

constexpr size_t kRequestMaxValues = 1'000'000;
constexpr size_t kRequestMaxDepth = 64;

}  // namespace

std::optional<plist::Dictionary> request_dictionary(std::span<const uint8_t> bytes, int64_t max_bytes) {
  plist::Value root;
  try {
    root = plistlib::loads(
        bytes, plist::ReadLimits::forInput(static_cast<size_t>(max_bytes), kRequestMaxValues, kRequestMaxDepth));
  } catch (const std::exception&) {
    return std::nullopt;
  }
  plist::Dictionary* dictionary = root.asDictionary();
  if (dictionary == nullptr) return std::nullopt;
  // Moved, not copied, since root ends here.
  return std::move(*dictionary);
}

}  // namespace tessaloom::common
