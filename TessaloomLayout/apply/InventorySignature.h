// The installed-app evidence of one fresh read, reduced to what must not change between
// the reads of one approval: each installed-app record in canonical form under its bundle
// identifier, the canonical read metadata and the identifiers the phone reports as
// unavailable. Reordering the inventory or the keys of a record changes nothing; any other
// change of a record, a metadata value or the unavailable set does.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/plist/PlistValue.h"

namespace tessaloom::apply {

// At most this many installed-app records are accepted in one read.
inline constexpr size_t kMaxInventorySignatureRecords = 4096;

struct InventorySignature {
  // "CFBundleIdentifier" of each record -> the record's canonical property-list bytes.
  std::map<std::string, std::vector<uint8_t>> recordsByIdentifier;
  // Canonical bytes of the read's metadata dictionary, after the library adjustment.
  std::vector<uint8_t> metadata;
  // The unavailable bundle identifiers, after the library adjustment.
  std::set<std::string> unavailableIdentifiers;

  bool operator==(const InventorySignature&) const = default;

  // Same identifiers with byte-identical records.
  bool recordsAgree(const InventorySignature& other) const { return recordsByIdentifier == other.recordsByIdentifier; }
  // Same metadata bytes and the same unavailable set.
  bool evidenceAgrees(const InventorySignature& other) const {
    return metadata == other.metadata && unavailableIdentifiers == other.unavailableIdentifiers;
  }
};

// At most 255 UTF-8 bytes; at least two "."-separated parts, each non-empty and made only
// of ASCII letters, digits and "-".
bool isValidBundleIdentifier(std::string_view identifier);

// The record's "CFBundleIdentifier" when it is a dictionary whose "ApplicationType" is
// "System" and which the inventory classifier takes for an ordinary app; none otherwise.
std::optional<std::string> inventorySystemAppIdentifier(const plist::Value& record);

// The icon record's "bundleIdentifier" when the record is a dictionary with a
// "bundleVersion" key (any value), a string "bundleIdentifier", an equal string
// "displayIdentifier", and that identifier is in `systemAppIdentifiers`; none otherwise.
std::optional<std::string> iconRecordSystemAppIdentifier(const plist::Value& record,
                                                         const std::set<std::string>& systemAppIdentifiers);

struct NormalizedInventoryEvidence {
  plist::Dictionary metadata;
  std::set<std::string> unavailableIdentifiers;
};

// Without a library source icon state, the metadata and the set unchanged. With one (a
// list of lists of icon records): the metadata's "eligibleIconCount" must be a number,
// not a Boolean, equal to the set's size, and "selectedIconCount" the integer 0; every
// system app of the inventory lying directly on one of the lists joins the unavailable
// set, and "eligibleIconCount" becomes the enlarged set's size. Throws
// reading::DedicatedLayoutBridgeError (invalidResponse) for a state of another shape or
// counts that do not fit; parse errors pass unchanged.
NormalizedInventoryEvidence normalizeInventoryEvidence(
    const plist::Dictionary& metadata, std::set<std::string> unavailableIdentifiers,
    const plist::Array& inventoryRecords, const std::optional<std::vector<uint8_t>>& librarySourceIconState);

// The signature of one read envelope's `installedApps` bytes, `metadata` dictionary and
// `unavailableBundleIdentifiers`, adjusted for the approved proposal's library source
// icon state. Each record is encoded canonically once. Throws
// reading::DedicatedLayoutBridgeError: invalidResponse for an inventory that is not an
// array of at most 4,096 records, or unavailable identifiers repeated or invalid;
// collateralChange for a record that is not a dictionary, lacks a valid
// "CFBundleIdentifier" or repeats one. Parse and canonical-encoding errors pass unchanged.
InventorySignature makeInventorySignature(std::span<const uint8_t> installedApps, const plist::Dictionary& metadata,
                                          const std::vector<std::string>& unavailableBundleIdentifiers,
                                          const std::optional<std::vector<uint8_t>>& librarySourceIconState);

// The same, for a caller that already holds the canonical encoding of `metadata`: without
// a library source icon state it is taken as it stands instead of being encoded again.
InventorySignature makeInventorySignature(std::span<const uint8_t> installedApps, const plist::Dictionary& metadata,
                                          const std::vector<std::string>& unavailableBundleIdentifiers,
                                          const std::optional<std::vector<uint8_t>>& librarySourceIconState,
                                          const std::vector<uint8_t>& canonicalMetadata);

}  // namespace tessaloom::apply
