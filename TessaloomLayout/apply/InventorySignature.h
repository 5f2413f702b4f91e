// The installed-app evidence of one fresh read, reduced to what the reads of one approval
// must agree on: each installed-app record in canonical form under its bundle identifier,
// the canonical read metadata (the device, the inventory source, the sampling) and what the
// read reports of the Home Screen it shows (its icon counts and the identifiers the phone
// reports as unavailable). Reordering the inventory or the keys of a record changes nothing;
// any other change of a record, a metadata value, a count or the unavailable set does.
//
// The records and the metadata must agree across every read. The Home Screen evidence
// follows the Home Screen: a write that takes apps off it changes the counts and the set, so
// it is compared only between reads that show the same Home Screen.
#pragma once

#include <compare>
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

// What one read reports of the Home Screen it shows, after the library adjustment.
struct HomeScreenInventoryEvidence {
  // Canonical bytes of a dictionary of the metadata's "eligibleIconCount" and
  // "selectedIconCount", those of the two that it holds.
  std::vector<uint8_t> counts;
  // The unavailable bundle identifiers.
  std::set<std::string> unavailableIdentifiers;

  bool operator==(const HomeScreenInventoryEvidence&) const = default;
};

struct InventorySignature {
  // "CFBundleIdentifier" of each record -> the record's canonical property-list bytes.
  std::map<std::string, std::vector<uint8_t>> recordsByIdentifier;
  // Canonical bytes of the read's metadata dictionary without the Home Screen counts.
  std::vector<uint8_t> metadata;
  HomeScreenInventoryEvidence homeScreen;

  bool operator==(const InventorySignature&) const = default;

  // Same identifiers with byte-identical records.
  bool recordsAgree(const InventorySignature& other) const { return recordsByIdentifier == other.recordsByIdentifier; }
  // Same metadata bytes, the Home Screen counts aside.
  bool metadataAgrees(const InventorySignature& other) const { return metadata == other.metadata; }
};

// The Home Screen a read shows, in the form the fresh reads compare icon states in, and the
// library source state its evidence was adjusted with: reads with equal keys must report
// equal Home Screen evidence.
struct HomeScreenEvidenceKey {
  std::vector<uint8_t> iconState;
  std::optional<std::vector<uint8_t>> librarySourceIconState;

  auto operator<=>(const HomeScreenEvidenceKey&) const = default;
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

}  // namespace tessaloom::apply
