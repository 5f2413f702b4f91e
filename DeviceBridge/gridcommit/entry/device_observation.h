// Everything the worker knows about the connected phone comes from full device reads.
// This file turns one read envelope into a validated observation, compares two
// observations, checks an Apply request's device against the command line, and answers
// a read request.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "DeviceBridge/common/library_paths.h"
#include "DeviceBridge/gridcommit/state/app_identities.h"
#include "DeviceBridge/gridcommit/state/inventory_checks.h"
#include "DeviceBridge/gridscribe/read_and_apply.h"
#include "platform/plist/PlistValue.h"

namespace tessaloom::gridcommit {

// One full device read, and the transport module's, as gridscribe's actions take them.
using gridscribe::DeviceReadFunction;
using gridscribe::transport_device_read;

// One validated full device read with its decoded parts.
struct Observation {
  plist::Dictionary envelope;
  plist::Value state;         // the decoded Home state
  plist::Dictionary metrics;  // the decoded SpringBoard metrics
  plist::Value inventory;     // the decoded installed-app inventory
  detail::InventoryMap inventoryByID;
  plist::Dictionary metadata;  // the envelope's metadata
  detail::UnavailableSet unavailable;
};

// Answers a read request: checks the command-line identity, reads the phone once
// through `read_fn` (the transport module's read when empty) with no icons and with the
// inventory, validates the read against that identity and the read's own OS build, and
// returns the envelope's entries followed by "observedAtUTC", the time validation
// finished in the interpreter's ISO form with "+00:00". A transport error of the read
// passes unchanged, so that the failure response can say at which stage and with which
// native code the phone's conversation failed; every other ordinary error of the read
// becomes ApplyBridgeError "The bounded device read failed."; an interruption passes
// unchanged; failures after the read keep their own sentences.
plist::Dictionary read_action(const std::string& udid, const std::string& model, const std::string& os_version,
                              const common::LibraryPaths& libraries, const DeviceReadFunction& read_fn = {});

namespace detail {

inline constexpr const char* DEVICE_SHAPE_MESSAGE = "The expected device identity has an invalid shape.";
inline constexpr const char* DEVICE_INCOMPLETE_MESSAGE = "The expected device identity is incomplete.";
inline constexpr const char* DEVICE_IDENTIFIER_MESSAGE = "The expected device identifier is invalid.";
inline constexpr const char* DEVICE_UDID_DIFFERS_MESSAGE = "The request and command-line device identifiers differ.";
inline constexpr const char* DEVICE_MODEL_DIFFERS_MESSAGE = "The request and command-line device models differ.";
inline constexpr const char* DEVICE_OS_DIFFERS_MESSAGE = "The request and command-line OS versions differ.";

inline constexpr const char* UNSUPPORTED_ENVELOPE_MESSAGE = "A full device read returned an unsupported envelope.";
inline constexpr const char* UNSUPPORTED_SCHEMA_MESSAGE = "A full device read returned an unsupported schema.";
inline constexpr const char* MISSING_METADATA_MESSAGE = "A full device read omitted identity metadata.";
inline constexpr const char* IDENTITY_DIFFERS_MESSAGE = "The connected device identity differs from the request.";
inline constexpr const char* MISSING_EVIDENCE_MESSAGE =
    "The full device read omitted bounded state or inventory evidence.";
inline constexpr const char* INVALID_SHAPE_MESSAGE = "The full device read has an invalid Home or metrics shape.";
inline constexpr const char* BASELINE_DIFFERS_MESSAGE = "The fresh device state differs from the saved baseline.";
inline constexpr const char* READ_FAILED_MESSAGE = "The bounded device read failed.";
inline constexpr const char* MISSING_OS_BUILD_MESSAGE = "The full device read omitted its OS build identity.";

// The values of the command line an Apply request's device is compared with; a value
// left out is not compared.
struct CommandLineIdentity {
  std::optional<std::string> udid;
  std::optional<std::string> model;
  std::optional<std::string> os_version;
};

// `device` itself when it is a dictionary of exactly "identifier", "model", "osVersion"
// and "osBuild", each a non-empty string, the identifier a device identifier, agreeing
// with each value of `command_line` given. ApplyBridgeError with the first failing
// check's sentence otherwise.
const plist::Dictionary& expected_device(const plist::Value& device, const CommandLineIdentity& command_line = {});

// The observation of one read envelope `result` for the expected `device` (of which
// only its four values are used) and, when `baseline` is given, equal to that request
// baseline ("baselineIconState", "metrics", "installedApps", "allowLegacyAppIconDates").
// ApplyBridgeError with the first failing check's sentence otherwise; failures of the
// decoder and of the inventory and unavailable-list checks keep their own sentences. A
// read of another identity, and one that differs from the baseline, are
// ApplyConsistencyError at "device identity", and at "layout consistency" (Home state,
// metrics) or "inventory consistency" (installed apps).
Observation validated_observation(const plist::Value& result, const plist::Dictionary& device,
                                  const plist::Dictionary* baseline = nullptr);

// True when the two observations show the same phone state: Home states (icon dates
// ignored only with `allow_icon_dates`), metrics, inventories, whole metadata,
// unavailable sets and icons.
bool observations_equal(const Observation& first, const Observation& second, bool allow_icon_dates = false);

// The stage of the first difference that observations_equal finds, in its order: "layout
// consistency" for the Home states and metrics, "inventory consistency" for the
// inventories and unavailable sets, "device metadata consistency" for the metadata and
// icons; none when the observations are equal.
std::optional<std::string_view> observations_difference(const Observation& first, const Observation& second,
                                                        bool allow_icon_dates = false);

// The stages an ApplyConsistencyError names.
inline constexpr const char* LAYOUT_CONSISTENCY_STAGE = "layout consistency";
inline constexpr const char* INVENTORY_CONSISTENCY_STAGE = "inventory consistency";
inline constexpr const char* METADATA_CONSISTENCY_STAGE = "device metadata consistency";
inline constexpr const char* DEVICE_IDENTITY_STAGE = "device identity";

}  // namespace detail

}  // namespace tessaloom::gridcommit
