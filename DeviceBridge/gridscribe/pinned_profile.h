// The pinned change profile: the one approved change gridscribe may apply when it runs by
// itself, read from a private file whose bytes must match the approved digest before
// anything in them is parsed.
//
// The file is a property list (XML or binary) whose root dictionary holds exactly the
// twelve keys of PROFILE_KEYS: the schema version 1, the target Home page index 4, the one
// operation "inventoryAppAddition" of the app "com.google.photos", `restoreValidated`
// false, a 32-digit lower-case hexadecimal `evidenceDispatchID`, the `device` identity to
// expect, and five payloads, each the encoded property list of a recorded Home state
// (baseline, proposal, hydrated proposal), of the Home Screen metrics or of the installed-app
// inventory.
//
// The loaded profile is the parsed dictionary itself, the payloads still encoded, with
// one member added last: `_decoded`, the five payloads decoded, in the order of
// PROFILE_PAYLOAD_KEYS. Nothing writes to it after loading.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "DeviceBridge/gridscribe/module_constants.h"
#include "DeviceBridge/gridscribe/pinned_profile_digest.h"
#include "platform/plist/PlistValue.h"

namespace tessaloom::gridscribe {

// PINNED_PROFILE_SHA256 comes from the generated pinned_profile_digest.h: the SHA-256, as 64
// lower-case hexadecimal digits, of the profile file that the build ships beside the worker.
// It is an integrity allow-list fixed at build time, never a setting.

// The twelve keys of the profile file.
extern const NameSet PROFILE_KEYS;

// The five payload keys, in the order they are checked, decoded and kept under `_decoded`.
inline constexpr std::array<std::string_view, 5> PROFILE_PAYLOAD_KEYS = {
    "baselineIconState", "proposedIconState", "hydratedIconState", "metrics", "installedApps"};
inline constexpr std::string_view PROFILE_DECODED_KEY = "_decoded";

// The approved change.
inline constexpr int64_t PROFILE_SCHEMA_VERSION = 1;
inline constexpr int64_t PROFILE_TARGET_PAGE_INDEX = 4;
inline constexpr std::string_view PROFILE_OPERATION = "inventoryAppAddition";
inline constexpr std::string_view PROFILE_ADDED_BUNDLE_IDENTIFIER = "com.google.photos";

inline constexpr const char* PROFILE_DIGEST_MISMATCH_MESSAGE =
    "The pinned private profile did not match its approved digest.";
inline constexpr const char* PROFILE_INVALID_MESSAGE = "The private profile is invalid.";
inline constexpr const char* PROFILE_SCHEMA_INVALID_MESSAGE = "The private profile schema is invalid.";
inline constexpr const char* PROFILE_SCHEMA_UNSUPPORTED_MESSAGE = "The private profile schema is unsupported.";
inline constexpr const char* PROFILE_TARGET_INVALID_MESSAGE = "The private profile target is invalid.";
inline constexpr const char* PROFILE_OPERATION_INVALID_MESSAGE = "The private profile operation is invalid.";
inline constexpr const char* PROFILE_EVIDENCE_INVALID_MESSAGE = "The private profile evidence identifier is invalid.";
inline constexpr const char* PROFILE_DEVICE_INVALID_MESSAGE = "The private profile device identity is invalid.";
inline constexpr const char* PROFILE_PAYLOAD_INVALID_MESSAGE = "A pinned profile payload is invalid.";
inline constexpr const char* PROFILE_PAYLOAD_UNDECODABLE_MESSAGE =
    "A pinned profile payload failed bounded plist validation.";
inline constexpr const char* PROFILE_STATE_INVALID_MESSAGE = "The private profile Home Screen state is invalid.";
inline constexpr const char* PROFILE_METRICS_INVALID_MESSAGE = "The private profile metrics payload is invalid.";
inline constexpr const char* PROFILE_INVENTORY_INVALID_MESSAGE = "The private profile inventory payload is invalid.";

// Loads the profile at `path`: the path must be absolute (else BridgeError "A required
// absolute path is invalid."); the file is read as a private input (regular, the real
// user's, one link, mode exactly 0600, 1 byte to MAX_PRIVATE_FILE_BYTES, unchanged while
// read; those refusals pass through); its digest must equal PINNED_PROFILE_SHA256; then
// every field is checked and the payloads decoded (checked_profile). Throws BridgeError.
plist::Dictionary load_profile(const std::string& path = DEFAULT_PROFILE);

namespace detail {

// load_profile with another approved digest (64 lower-case hexadecimal digits): for the
// tests and the benchmark, whose files are not the shipped one.
plist::Dictionary load_profile_approved_as(const std::string& path, std::string_view approved_sha256);

// Everything load_profile does after the digest has matched: parses `bytes` (XML or
// binary by content), checks every field in order, decodes the five payloads and returns
// the loaded profile. Throws BridgeError with the first failed check's sentence.
plist::Dictionary checked_profile(std::span<const uint8_t> bytes);

// Decodes one payload's bytes; none refuses it.
using PayloadDecoder = std::function<std::optional<plist::Value>(std::span<const uint8_t> payload)>;

// checked_profile with `decode_payload` in place of the bounded decode (with its default
// limit), for the tests that watch which payloads are decoded.
plist::Dictionary checked_profile(std::span<const uint8_t> bytes, const PayloadDecoder& decode_payload);

}  // namespace detail

}  // namespace tessaloom::gridscribe
