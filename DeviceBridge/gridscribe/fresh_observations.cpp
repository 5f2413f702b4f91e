/*
 * Tests one fresh device read against the profile and hands back its decoded parts only when every
 * test has passed. The Value and Dictionary overloads meet in checked_metadata and
 * checked_observation through a pointer, where null stands for a value that is not a dictionary.
 * checked_observation runs the metadata tests first, then looks for the payloads, decodes them,
 * tests their shape and compares them with the profile's decoded copies. The first failure ends
 * the check and picks the message, so moving a step changes what a caller is told. expected_device
 * supplies the identity to compare with, and nothing is kept between calls.
 */
#include "DeviceBridge/gridscribe/fresh_observations.h"

#include <array>
#include <optional>
#include <stdexcept>
#include <utility>

#include "DeviceBridge/common/exact_kinds.h"
#include "DeviceBridge/common/plain_equal.h"
#include "DeviceBridge/gridscribe/home_state_basics.h"
#include "DeviceBridge/transport/limits.h"

namespace tessaloom::gridscribe::detail {

namespace {

constexpr const char* INVALID_OBSERVATION = "A fresh device observation is invalid.";
constexpr const char* MISSING_METADATA = "A fresh device observation omitted device metadata.";
constexpr const char* NOT_BOUNDED_READ = "The fresh device observation did not use the bounded full-state read.";
constexpr const char* NO_INVENTORY_EVIDENCE = "The fresh device observation omitted repeated full inventory evidence.";
constexpr const char* MISSING_PAYLOAD = "A fresh device observation omitted Home, metrics, or inventory.";
constexpr const char* UNSUPPORTED_SHAPE = "A fresh device observation has an unsupported plist shape.";
constexpr const char* UNSUPPORTED_INVENTORY = "A fresh installed-app inventory has an unsupported shape.";
constexpr const char* METRICS_DIFFER = "Fresh Home Screen metrics do not match the pinned profile.";
constexpr const char* INVENTORY_DIFFERS = "Fresh installed-app inventory does not match the pinned profile.";
constexpr const char* STATE_OUTSIDE = "Fresh Home Screen state is outside the pinned profile.";

constexpr std::string_view INVENTORY_SOURCE = "installation-proxy-browse";

// The metadata keys of an observation, each with the device member it must equal.
constexpr std::array<std::pair<std::string_view, std::string_view>, 4> IDENTITY_KEYS = {{
    {"UniqueDeviceID", "identifier"},
    {"ProductType", "model"},
    {"ProductVersion", "osVersion"},
    {"BuildVersion", "osBuild"},
}};

// The baseline must stay first, because a baseline-only check looks at the first entry alone. If
// two recorded states are equal, the earlier name is the one reported.
constexpr std::array<std::string_view, 3> RECORDED_STATES = {"baselineIconState", "proposedIconState",
                                                             "hydratedIconState"};

// A member the caller relies on being there: its absence is a lookup failure.
const plist::Value& member(const plist::Dictionary& dictionary, std::string_view key) {
  const plist::Value* value = dictionary.find(key);
  if (value == nullptr) throw std::out_of_range("missing member " + std::string(key));
  return *value;
}

// The result refers into the given dictionary and is valid only as long as that dictionary is.
const plist::Dictionary& dictionary_member(const plist::Dictionary& dictionary, std::string_view key) {
  const plist::Dictionary* inner = member(dictionary, key).asDictionary();
  if (inner == nullptr) throw std::out_of_range("member " + std::string(key) + " is not a dictionary");
  return *inner;
}

// Null counts as unequal, so the result of a find can be passed in directly.
bool equals_text(const plist::Value* value, std::string_view text) {
  return value != nullptr && common::plain_equal(*value, plist::Value(std::string(text)));
}

// An absent value gives false: a missing dictionary is not taken for an empty one.
bool is_empty_dictionary(const plist::Value* value) {
  const plist::Dictionary* dictionary = value == nullptr ? nullptr : value->asDictionary();
  return dictionary != nullptr && dictionary->empty();
}

plist::Dictionary checked_metadata(const plist::Dictionary* result, const plist::Dictionary& profile) {
  if (result == nullptr) throw BridgeError(INVALID_OBSERVATION);
  const plist::Value* schema = result->find("schemaVersion");
  // An absent version stays an empty optional, which differs from 1, so a missing version and a
  // wrong one are refused by the same test.
  const std::optional<int64_t> version = schema == nullptr ? std::nullopt : common::exact_integer(*schema);
  if (version != 1) throw BridgeError(INVALID_OBSERVATION);

  const plist::Value* metadata_value = result->find("metadata");
  const plist::Dictionary* metadata = metadata_value == nullptr ? nullptr : metadata_value->asDictionary();
  if (metadata == nullptr) throw BridgeError(MISSING_METADATA);

  // This throws when the profile lacks one of the four device members, which is why the loop below
  // can dereference each lookup in it without a null test.
  const plist::Dictionary expected = expected_device(profile);
  plist::Dictionary actual;
  bool changed = false;
  for (const auto& [metadata_key, device_key] : IDENTITY_KEYS) {
    const plist::Value* value = metadata->find(metadata_key);
    // An absent key differs from every recorded value.
    if (value == nullptr || !common::plain_equal(*value, *expected.find(device_key))) {
      // The loop goes on after a difference, but the partly filled result is never returned: the
      // test after the loop throws.
      changed = true;
    } else {
      // The phone's own value is kept under the metadata key, and the order of IDENTITY_KEYS
      // becomes the order of the result.
      actual.set(std::string(metadata_key), *value);
    }
  }
  if (changed) throw BridgeError(IDENTITY_CHANGED_MESSAGE);

  const plist::Value* limit = metadata->find("iconSampleLimit");
  const std::optional<int64_t> sample_limit = limit == nullptr ? std::nullopt : common::exact_integer(*limit);
  // Both signs are needed: a limit of 5 with no icons is refused, and so is a limit of 0 when the
  // icons member is absent instead of empty.
  if (sample_limit != 0 || !is_empty_dictionary(result->find("icons"))) throw BridgeError(NOT_BOUNDED_READ);

  const plist::Value* repeat = metadata->find("installedInventoryRepeatEqual");
  // The source name and the repeat flag are both required; the null test has to come before the
  // flag is dereferenced.
  if (!equals_text(metadata->find("installedInventorySource"), INVENTORY_SOURCE) || repeat == nullptr ||
      !common::is_true_itself(*repeat)) {
    throw BridgeError(NO_INVENTORY_EVIDENCE);
  }
  return actual;
}

ValidatedObservation checked_observation(const plist::Dictionary* result, const plist::Dictionary& profile,
                                         bool baseline_only) {
  // A null result is refused in here, so it can be dereferenced from the next line on.
  plist::Dictionary metadata = checked_metadata(result, profile);

  const plist::Value* raw_state = result->find("iconState");
  const plist::Value* raw_metrics = result->find("metrics");
  const plist::Value* raw_inventory = result->find("installedApps");
  // All three payloads are looked for before one is decoded, so a missing inventory is reported as
  // missing even when the state is also undecodable.
  for (const plist::Value* raw : {raw_state, raw_metrics, raw_inventory}) {
    if (raw == nullptr || !raw->isData()) throw BridgeError(MISSING_PAYLOAD);
  }

  std::optional<plist::Value> state = decode(*raw_state);
  std::optional<plist::Value> metrics = decode(*raw_metrics);
  std::optional<plist::Value> inventory = decode(*raw_inventory);
  // Each optional is tested before it is dereferenced. State and metrics are judged before the
  // inventory, so their message wins when both are bad.
  if (!state || !valid_state(*state) || !metrics || !metrics->isDictionary()) throw BridgeError(UNSUPPORTED_SHAPE);
  // The bound is inclusive: an inventory of exactly the maximum number of records passes.
  if (!inventory || !inventory->isArray() ||
      inventory->asArray()->size() > static_cast<size_t>(transport::MAX_INSTALLED_APP_RECORDS)) {
    throw BridgeError(UNSUPPORTED_INVENTORY);
  }

  // A profile without its decoded payloads fails here with a lookup error, after the observation
  // has passed its own shape tests.
  const plist::Dictionary& recorded = dictionary_member(profile, "_decoded");
  if (!typed_equal(*metrics, member(recorded, "metrics"))) throw BridgeError(METRICS_DIFFER);
  if (!typed_equal(*inventory, member(recorded, "installedApps"))) throw BridgeError(INVENTORY_DIFFERS);

  const size_t candidates = baseline_only ? 1 : RECORDED_STATES.size();
  for (size_t index = 0; index < candidates; ++index) {
    if (typed_equal(*state, member(recorded, RECORDED_STATES[index]))) {
      // The parts can be moved out because the function returns at once and no later comparison
      // needs them. The kind tests above guarantee that both pointers dereferenced here are not
      // null.
      return ValidatedObservation{std::move(*state), std::move(*metrics->asDictionary()),
                                  std::move(*inventory->asArray()), std::move(metadata),
                                  std::string(RECORDED_STATES[index])};
    }
  }
  // With baseline_only this also refuses a state that equals the recorded proposal or hydrated
  // state.
  throw BridgeError(STATE_OUTSIDE);
}

}  // namespace

plist::Dictionary expected_device(const plist::Dictionary& profile) {
  const plist::Dictionary& device = dictionary_member(profile, "device");
  plist::Dictionary expected;
  for (const char* key : {"identifier", "model", "osVersion", "osBuild"}) expected.set(key, member(device, key));
  return expected;
}

// The form is tested before the profile is read, so a malformed identifier gets the mismatch
// message even if the profile has no device member.
void validate_udid(std::string_view udid, const plist::Dictionary& profile) {
  if (!matches_udid(udid)) throw BridgeError(UDID_MISMATCH_MESSAGE);
  const std::string* recorded = member(dictionary_member(profile, "device"), "identifier").asString();
  // A recorded identifier that is not text counts as a mismatch, while an absent one has already
  // thrown a lookup error.
  if (recorded == nullptr || *recorded != udid) throw BridgeError(UDID_MISMATCH_MESSAGE);
}

void validate_udid(const plist::Value& udid, const plist::Dictionary& profile) {
  const std::string* text = udid.asString();
  if (text == nullptr) throw BridgeError(UDID_MISMATCH_MESSAGE);
  validate_udid(std::string_view(*text), profile);
}

plist::Dictionary actual_metadata(const plist::Value& result, const plist::Dictionary& profile) {
  return checked_metadata(result.asDictionary(), profile);
}

plist::Dictionary actual_metadata(const plist::Dictionary& result, const plist::Dictionary& profile) {
  return checked_metadata(&result, profile);
}

ValidatedObservation validated_observation(const plist::Value& result, const plist::Dictionary& profile,
                                           bool baseline_only) {
  return checked_observation(result.asDictionary(), profile, baseline_only);
}

ValidatedObservation validated_observation(const plist::Dictionary& result, const plist::Dictionary& profile,
                                           bool baseline_only) {
  return checked_observation(&result, profile, baseline_only);
}

}  // namespace tessaloom::gridscribe::detail
