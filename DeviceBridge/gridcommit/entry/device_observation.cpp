/*
 * Turns the plist value of one full device read into a checked Observation and compares it with an
 * expected identity, a saved baseline or a second Observation. validated_observation does the
 * central work: it proves the envelope's keys, schema, identity and read evidence before it
 * decodes anything, because the later steps dereference lookups without a null test. read_action
 * performs a read and passes it through that function, while expected_device checks a request's
 * device, which has the same four keys. Malformed data ends in ApplyBridgeError; a well-formed
 * read of another phone or another state ends in ApplyConsistencyError with a stage.
 */
#include "DeviceBridge/gridcommit/entry/device_observation.h"

#include <array>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "DeviceBridge/common/exact_kinds.h"
#include "DeviceBridge/common/plain_equal.h"
#include "DeviceBridge/common/python_datetime.h"
#include "DeviceBridge/common/truthiness.h"
#include "DeviceBridge/common/typed_equal.h"
#include "DeviceBridge/gridcommit/entry/command_line.h"
#include "DeviceBridge/gridcommit/entry/module_constants.h"
#include "DeviceBridge/gridcommit/state/state_basics.h"
#include "DeviceBridge/gridcommit/state/state_projections.h"
#include "DeviceBridge/transport/customization_read.h"
#include "DeviceBridge/transport/transport_error.h"

namespace tessaloom::gridcommit {

namespace {

// Comparing the resulting set with a fixed one tests exactly which keys are present, whatever
// their order in the dictionary.
NameSet keysOf(const plist::Dictionary& dictionary) {
  NameSet keys;
  for (const auto& [key, value] : dictionary) keys.insert(key);
  return keys;
}

// Folds three cases into null: no value, a value that is not a string, and an empty string.
const std::string* nonEmptyString(const plist::Value* value) {
  const std::string* text = value ? value->asString() : nullptr;
  return text != nullptr && !text->empty() ? text : nullptr;
}

// The identity a read must report, metadata key against the device key it must equal.
constexpr std::array<std::pair<std::string_view, std::string_view>, 4> IDENTITY_KEYS = {{
    {"UniqueDeviceID", "identifier"},
    {"ProductType", "model"},
    {"ProductVersion", "osVersion"},
    {"BuildVersion", "osBuild"},
}};

// The envelope's evidence that the read was bounded and its inventory complete.
bool hasReadEvidence(const plist::Dictionary& envelope, const plist::Dictionary& metadata) {
  // The limit must be present and the integer 0, which matches the 0 that read_action passes to
  // the read.
  const plist::Value* sampleLimit = metadata.find("iconSampleLimit");
  const plist::Integer* limit = sampleLimit ? sampleLimit->asInteger() : nullptr;
  if (limit == nullptr || *limit != plist::Integer::fromSigned(0)) return false;
  const plist::Value* source = metadata.find("installedInventorySource");
  if (source == nullptr || !common::plain_equal(*source, plist::Value(transport::INVENTORY_SOURCE))) return false;
  const plist::Value* repeatEqual = metadata.find("installedInventoryRepeatEqual");
  if (repeatEqual == nullptr || !common::is_true_itself(*repeatEqual)) return false;
  // The lookup is dereferenced unchecked, so this function may run only after the envelope's key
  // set has been matched. An "icons" value that is not a dictionary fails just as a non-empty one
  // does.
  const plist::Dictionary* icons = envelope.find("icons")->asDictionary();
  return icons != nullptr && icons->empty();
}

// The stage of the first way the observation differs from the baseline: its Home state or
// metrics ("layout consistency"), then its installed apps ("inventory consistency"); none
// when it equals the baseline.
std::optional<std::string_view> baselineDifference(const Observation& observation, const plist::Dictionary& baseline) {
  // A baseline without its state, metrics or inventory counts as different at that part's stage,
  // so an incomplete baseline cannot match. The one optional key is "allowLegacyAppIconDates",
  // whose absence means false. Since the layout is compared first, a phone that differs in both
  // layout and apps is reported under layout.
  const plist::Value* state = baseline.find("baselineIconState");
  const plist::Value* metrics = baseline.find("metrics");
  const plist::Value* inventory = baseline.find("installedApps");
  const plist::Value* allow = baseline.find("allowLegacyAppIconDates");
  if (state == nullptr ||
      !detail::apply_state_equal(observation.state, *state, allow != nullptr && common::truthy(*allow))) {
    return detail::LAYOUT_CONSISTENCY_STAGE;
  }
  if (metrics == nullptr || !common::typed_equal(plist::Value(observation.metrics), *metrics)) {
    return detail::LAYOUT_CONSISTENCY_STAGE;
  }
  if (inventory == nullptr || !detail::inventory_equal(observation.inventory, *inventory)) {
    return detail::INVENTORY_CONSISTENCY_STAGE;
  }
  return std::nullopt;
}

}  // namespace

namespace detail {

// The returned reference points into `device`, which must outlive it.
const plist::Dictionary& expected_device(const plist::Value& device, const CommandLineIdentity& command_line) {
  const plist::Dictionary* fields = device.asDictionary();
  if (fields == nullptr || keysOf(*fields) != DEVICE_KEYS) throw ApplyBridgeError(DEVICE_SHAPE_MESSAGE);
  // This loop has to finish before the lookups below: together with the key check above it proves
  // that each of them finds a string, so they are dereferenced without a test.
  for (const auto& [key, value] : *fields) {
    if (nonEmptyString(&value) == nullptr) throw ApplyBridgeError(DEVICE_INCOMPLETE_MESSAGE);
  }
  const std::string& identifier = *fields->find("identifier")->asString();
  if (!matches_udid(identifier)) throw ApplyBridgeError(DEVICE_IDENTIFIER_MESSAGE);
  // The comparison is exact, so identifiers that differ only in letter case count as different.
  if (command_line.udid && identifier != *command_line.udid) throw ApplyBridgeError(DEVICE_UDID_DIFFERS_MESSAGE);
  if (command_line.model && *fields->find("model")->asString() != *command_line.model) {
    throw ApplyBridgeError(DEVICE_MODEL_DIFFERS_MESSAGE);
  }
  if (command_line.os_version && *fields->find("osVersion")->asString() != *command_line.os_version) {
    throw ApplyBridgeError(DEVICE_OS_DIFFERS_MESSAGE);
  }
  return *fields;
}

Observation validated_observation(const plist::Value& result, const plist::Dictionary& device,
                                  const plist::Dictionary* baseline) {
  const plist::Dictionary* envelope = result.asDictionary();
  // One missing or one extra key is enough to refuse the envelope. Once this has passed, the
  // envelope lookups below, and the one in hasReadEvidence, rely on their keys being present.
  if (envelope == nullptr || keysOf(*envelope) != ENVELOPE_KEYS) throw ApplyBridgeError(UNSUPPORTED_ENVELOPE_MESSAGE);
  const plist::Integer* schema = envelope->find("schemaVersion")->asInteger();
  if (schema == nullptr || *schema != plist::Integer::fromSigned(1)) throw ApplyBridgeError(UNSUPPORTED_SCHEMA_MESSAGE);
  const plist::Dictionary* metadata = envelope->find("metadata")->asDictionary();
  if (metadata == nullptr) throw ApplyBridgeError(MISSING_METADATA_MESSAGE);
  // Identity is settled before evidence and decoding, so a read of the wrong phone is reported as
  // that even when it has other defects too.
  for (const auto& [metadataKey, deviceKey] : IDENTITY_KEYS) {
    const plist::Value* reported = metadata->find(metadataKey);
    const plist::Value* expected = device.find(deviceKey);
    // A device value that is missing matches nothing.
    if (reported == nullptr || expected == nullptr || !common::plain_equal(*reported, *expected)) {
      throw ApplyConsistencyError(IDENTITY_DIFFERS_MESSAGE, DEVICE_IDENTITY_STAGE);
    }
  }
  if (!hasReadEvidence(*envelope, *metadata)) throw ApplyBridgeError(MISSING_EVIDENCE_MESSAGE);

  Observation observation;
  observation.state = decode(*envelope->find("iconState"), "device Home state");
  plist::Value metrics = decode(*envelope->find("metrics"), "device metrics");
  observation.inventory = decode(*envelope->find("installedApps"), "device installed-app inventory");
  // The metrics must be known to be a dictionary before the next line moves the dictionary out of
  // them.
  if (!valid_state(observation.state) || !metrics.isDictionary()) throw ApplyBridgeError(INVALID_SHAPE_MESSAGE);
  observation.metrics = std::move(*metrics.asDictionary());
  observation.inventoryByID = inventory_by_identifier(observation.inventory);
  observation.unavailable = unique_unavailable_ids(envelope->find("unavailableBundleIdentifiers"));
  // The envelope is kept with its parts still undecoded; read_action answers with these entries
  // rather than with the decoded copies.
  observation.envelope = *envelope;
  observation.metadata = *metadata;
  // The baseline comes last because it is compared with the decoded state, metrics and inventory.
  // Without one, the read only has to be valid in itself.
  if (baseline != nullptr) {
    if (const std::optional<std::string_view> stage = baselineDifference(observation, *baseline)) {
      throw ApplyConsistencyError(BASELINE_DIFFERS_MESSAGE, std::string(*stage));
    }
  }
  return observation;
}

// Defined through observations_difference, so the yes-or-no answer and the reported stage cannot
// disagree.
bool observations_equal(const Observation& first, const Observation& second, bool allow_icon_dates) {
  return !observations_difference(first, second, allow_icon_dates);
}

std::optional<std::string_view> observations_difference(const Observation& first, const Observation& second,
                                                        bool allow_icon_dates) {
  if (!apply_state_equal(first.state, second.state, allow_icon_dates)) return LAYOUT_CONSISTENCY_STAGE;
  if (!common::typed_equal(plist::Value(first.metrics), plist::Value(second.metrics))) return LAYOUT_CONSISTENCY_STAGE;
  if (!inventory_equal(first.inventory, second.inventory)) return INVENTORY_CONSISTENCY_STAGE;
  if (!common::typed_equal(plist::Value(first.metadata), plist::Value(second.metadata))) {
    return METADATA_CONSISTENCY_STAGE;
  }
  // The unavailable sets come after the metadata, so when both differ the stage returned is the
  // metadata one, although this check shares its stage with the inventories.
  if (first.unavailable != second.unavailable) return INVENTORY_CONSISTENCY_STAGE;
  // Both observations must come from validated_observation, whose key check these unchecked
  // lookups rely on.
  if (!common::typed_equal(*first.envelope.find("icons"), *second.envelope.find("icons"))) {
    return METADATA_CONSISTENCY_STAGE;
  }
  return std::nullopt;
}

}  // namespace detail

plist::Dictionary read_action(const std::string& udid, const std::string& model, const std::string& os_version,
                              const common::LibraryPaths& libraries, const DeviceReadFunction& read_fn) {
  // Runs before the read, so a malformed identity is refused without contacting the phone.
  detail::validate_cli_identity(udid, model, os_version);
  plist::Value result;
  try {
    result = read_fn ? read_fn(udid, libraries, 0, true) : transport_device_read(udid, libraries, 0, true);
  } catch (const transport::TransportError&) {
    // Its stage and native code are what the failure response classifies.
    throw;
  } catch (const std::exception&) {
    // A fresh error in its place: nothing of the read's own error is kept.
    throw ApplyBridgeError(detail::READ_FAILED_MESSAGE);
  }
  // The result is not validated yet, so each step down to the build tolerates a missing or wrongly
  // typed value and passes null on.
  const plist::Dictionary* envelope = result.asDictionary();
  const plist::Value* metadataValue = envelope ? envelope->find("metadata") : nullptr;
  const plist::Dictionary* metadata = metadataValue ? metadataValue->asDictionary() : nullptr;
  const plist::Value* buildValue = metadata ? metadata->find("BuildVersion") : nullptr;
  const std::string* build = buildValue ? buildValue->asString() : nullptr;
  // The build is taken from the read itself, so validated_observation compares "BuildVersion" with
  // its own value here. The identifier, model and OS version are the entries that test the phone
  // against the command line.
  const plist::Dictionary device{{"identifier", plist::Value(udid)},
                                 {"model", plist::Value(model)},
                                 {"osVersion", plist::Value(os_version)},
                                 {"osBuild", plist::Value(build ? *build : std::string())}};
  // Stands ahead of the full validation, so a result that is not even a dictionary also ends with
  // this sentence, not with the one about an unsupported envelope.
  if (build == nullptr || build->empty()) throw ApplyBridgeError(detail::MISSING_OS_BUILD_MESSAGE);
  const Observation observation = detail::validated_observation(result, device);
  plist::Dictionary response = observation.envelope;
  response.set("observedAtUTC",
               plist::Value(common::python_datetime::isoformat(common::python_datetime::now_microseconds(), true)));
  return response;
}

}  // namespace tessaloom::gridcommit
