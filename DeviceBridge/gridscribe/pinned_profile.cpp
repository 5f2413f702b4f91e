/*
 * Turns the profile file into a checked dictionary with its payloads decoded, or throws.
 * load_profile passes the pinned digest to load_profile_approved_as, which reads the file, proves
 * the bytes and only then gives them to checked_profile. There the key set is tested first,
 * because the later tests dereference their lookups without a null test. Small members are judged
 * before the payloads, and the decoded values are attached at the end.
 */
#include "DeviceBridge/gridscribe/pinned_profile.h"

#include <algorithm>
#include <exception>
#include <optional>
#include <utility>
#include <vector>

#include "DeviceBridge/common/exact_kinds.h"
#include "DeviceBridge/common/plistlib.h"
#include "DeviceBridge/gridscribe/home_state_basics.h"
#include "DeviceBridge/gridscribe/private_files.h"
#include "DeviceBridge/gridscribe/request_directory.h"
#include "DeviceBridge/transport/limits.h"
#include "platform/crypto/Sha256.h"
#include "platform/plist/PlistCodec.h"

namespace tessaloom::gridscribe {

// The file must hold these twelve keys and no others. A new member has to be added here too, or
// every profile that has it is refused.
const NameSet PROFILE_KEYS = {"schemaVersion",     "targetPageIndex",    "operations", "addedBundleIdentifier",
                              "restoreValidated",  "evidenceDispatchID", "device",     "baselineIconState",
                              "proposedIconState", "hydratedIconState",  "metrics",    "installedApps"};

namespace detail {

namespace {

// The profile's parse bounds: the file's own limit, a million values, nesting 64.
constexpr size_t PROFILE_MAX_VALUES = 1'000'000;
constexpr size_t PROFILE_MAX_DEPTH = 64;

constexpr size_t EVIDENCE_DIGITS = 32;

// Size and membership are both needed: eleven known keys out of twelve fail on size, and twelve
// keys with one unknown name fail on membership.
bool has_exactly_keys(const plist::Dictionary& dictionary, const NameSet& keys) {
  return dictionary.size() == keys.size() && std::all_of(dictionary.begin(), dictionary.end(),
                                                         [&](const auto& entry) { return keys.contains(entry.first); });
}

// Exactly the integer `expected`; a boolean or a real never counts.
bool is_integer(const plist::Value& value, int64_t expected) { return common::exact_integer(value) == expected; }

// A value of another kind is simply unequal, not an error.
bool is_text(const plist::Value& value, std::string_view expected) {
  const std::string* text = common::exact_string(value);
  return text != nullptr && *text == expected;
}

bool is_non_empty_text(const plist::Value& value) {
  const std::string* text = common::exact_string(value);
  return text != nullptr && !text->empty();
}

bool is_lower_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

// Call this only after the key test, since each lookup is dereferenced directly. The operations
// array must hold exactly one entry, and restoreValidated must be false: a profile that says true
// is refused.
bool valid_operation(const plist::Dictionary& profile) {
  const plist::Array* operations = common::exact_array(*profile.find("operations"));
  if (operations == nullptr || operations->size() != 1 || !is_text(operations->front(), PROFILE_OPERATION)) {
    return false;
  }
  if (!is_text(*profile.find("addedBundleIdentifier"), PROFILE_ADDED_BUNDLE_IDENTIFIER)) return false;
  return common::is_false_itself(*profile.find("restoreValidated"));
}

// The text must be 32 lowercase hexadecimal digits, so 31 digits or a single capital A is refused.
bool valid_evidence(const plist::Value& value) {
  const std::string* text = common::exact_string(value);
  return text != nullptr && text->size() == EVIDENCE_DIGITS &&
         std::all_of(text->begin(), text->end(), is_lower_hex_digit);
}

// With the key set proved first, the value test covers the four identity members and nothing else.
bool valid_device(const plist::Value& value) {
  const plist::Dictionary* device = common::exact_dictionary(value);
  if (device == nullptr || !has_exactly_keys(*device, DEVICE_KEYS)) return false;
  return std::all_of(device->begin(), device->end(), [](const auto& entry) { return is_non_empty_text(entry.second); });
}

// The size is tested before the decoder is called, so a decoder passed in by a caller never
// receives an empty or oversized payload. A payload of exactly MAX_STATE_BYTES is accepted.
plist::Value decoded_payload(const plist::Value& value, const PayloadDecoder& decode_payload) {
  const plist::Data* payload = common::exact_data(value);
  if (payload == nullptr || payload->empty() || payload->size() > static_cast<uint64_t>(MAX_STATE_BYTES)) {
    throw BridgeError(PROFILE_PAYLOAD_INVALID_MESSAGE);
  }
  std::optional<plist::Value> decoded = decode_payload(std::span<const uint8_t>(*payload));
  if (!decoded) throw BridgeError(PROFILE_PAYLOAD_UNDECODABLE_MESSAGE);
  return std::move(*decoded);
}

}  // namespace

plist::Dictionary checked_profile(std::span<const uint8_t> bytes) {
  // The lambda picks the span overload of decode with its default limit. That function answers
  // failure with none, which decoded_payload turns into the undecodable message.
  return checked_profile(bytes, [](std::span<const uint8_t> payload) { return decode(payload); });
}

plist::Dictionary checked_profile(std::span<const uint8_t> bytes, const PayloadDecoder& decode_payload) {
  plist::Value parsed;
  try {
    parsed = common::plistlib::loads(
        bytes, plist::ReadLimits::forInput(MAX_PRIVATE_FILE_BYTES, PROFILE_MAX_VALUES, PROFILE_MAX_DEPTH));
  } catch (const std::exception&) {
    throw BridgeError(PROFILE_INVALID_MESSAGE);
  }
  plist::Dictionary* root = parsed.asDictionary();
  // Every unchecked lookup in the profile below relies on this test.
  if (root == nullptr || !has_exactly_keys(*root, PROFILE_KEYS)) throw BridgeError(PROFILE_SCHEMA_INVALID_MESSAGE);
  plist::Dictionary& profile = *root;

  if (!is_integer(*profile.find("schemaVersion"), PROFILE_SCHEMA_VERSION)) {
    throw BridgeError(PROFILE_SCHEMA_UNSUPPORTED_MESSAGE);
  }
  if (!is_integer(*profile.find("targetPageIndex"), PROFILE_TARGET_PAGE_INDEX)) {
    throw BridgeError(PROFILE_TARGET_INVALID_MESSAGE);
  }
  if (!valid_operation(profile)) throw BridgeError(PROFILE_OPERATION_INVALID_MESSAGE);
  if (!valid_evidence(*profile.find("evidenceDispatchID"))) throw BridgeError(PROFILE_EVIDENCE_INVALID_MESSAGE);
  if (!valid_device(*profile.find("device"))) throw BridgeError(PROFILE_DEVICE_INVALID_MESSAGE);

  // One payload after another, in key order: the first refused payload ends the load, and
  // no payload after it is tested or decoded.
  plist::Dictionary decoded;
  // The key list must include the three states, metrics and installedApps, because the lookups
  // after this loop dereference their results without a null test.
  for (std::string_view key : PROFILE_PAYLOAD_KEYS) {
    decoded.set(std::string(key), decoded_payload(*profile.find(key), decode_payload));
  }

  // Shapes are judged only after every payload has decoded, so an undecodable inventory is
  // reported ahead of a misshapen baseline state.
  for (std::string_view key : {"baselineIconState", "proposedIconState", "hydratedIconState"}) {
    if (!valid_state(*decoded.find(key))) throw BridgeError(PROFILE_STATE_INVALID_MESSAGE);
  }
  if (!decoded.find("metrics")->isDictionary()) throw BridgeError(PROFILE_METRICS_INVALID_MESSAGE);
  const plist::Array* inventory = decoded.find("installedApps")->asArray();
  if (inventory == nullptr || inventory->size() > static_cast<uint64_t>(transport::MAX_INSTALLED_APP_RECORDS)) {
    throw BridgeError(PROFILE_INVENTORY_INVALID_MESSAGE);
  }

  // Added last, so a refused profile is never handed on in part.
  profile.set(std::string(PROFILE_DECODED_KEY), plist::Value(std::move(decoded)));
  // The name is a reference into the local parsed value, so without the move the whole dictionary
  // would be copied on return.
  return std::move(profile);
}

// The digest is compared as text, so the approved one must be written in the same form and letter
// case as sha256Hex produces.
plist::Dictionary load_profile_approved_as(const std::string& path, std::string_view approved_sha256) {
  const std::string absolute = absolute_path(path, "profile");
  const std::vector<uint8_t> bytes =
      open_readonly(absolute, ReadonlyOptions{.limit = MAX_PRIVATE_FILE_BYTES, .required_mode = PRIVATE_MODE});
  // Nothing is parsed before the bytes are proved to be the approved file.
  if (crypto::sha256Hex(bytes) != approved_sha256) throw BridgeError(PROFILE_DIGEST_MISMATCH_MESSAGE);
  // The bytes parsed are the same buffer that was hashed. Reading the file again here would let
  // its content change after the digest test.
  return checked_profile(bytes);
}

}  // namespace detail

plist::Dictionary load_profile(const std::string& path) {
  // Any edit to the profile file, even one that keeps its meaning, needs a new pinned digest
  // before it loads.
  return detail::load_profile_approved_as(path, PINNED_PROFILE_SHA256);
}

}  // namespace tessaloom::gridscribe
