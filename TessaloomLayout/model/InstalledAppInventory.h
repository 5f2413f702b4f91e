// The phone's installed-app inventory, as the installation proxy reports it, checked
// against hard limits and classified against one Layout.
//
// Every record gets exactly one disposition with a short machine-readable reason.
// Ordinary, visible, launchable user apps that the layout lacks become candidate App
// definitions for the App Bank. Only the raw inventory bytes are ever stored; the report
// is always rebuilt from them with `InstalledAppInventory::makeReport`, a pure function.
#pragma once

#include <cstdint>
#include <exception>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "TessaloomLayout/model/Layout.h"
#include "platform/errors/DomainError.h"
#include "platform/plist/PlistValue.h"
#include "platform/text/UnicodeText.h"

namespace tessaloom::model {

// What one string key of a record held.
struct InstalledAppStringEvidence {
  enum class Case {
    value,         // a string within the key's UTF-8 byte limit, kept exactly as read
    missing,       // the key is absent
    invalidType,   // something other than a string
    invalidValue,  // a string longer than the key's limit
  };

  Case which = Case::missing;
  std::string text;  // the string for Case::value; empty otherwise

  static InstalledAppStringEvidence ofValue(std::string text) { return {Case::value, std::move(text)}; }
  static InstalledAppStringEvidence missing() { return {Case::missing, {}}; }
  static InstalledAppStringEvidence invalidType() { return {Case::invalidType, {}}; }
  static InstalledAppStringEvidence invalidValue() { return {Case::invalidValue, {}}; }

  // The string when the key held a usable one, else none.
  std::optional<std::string> value() const;
  bool holds(std::string_view expected) const { return which == Case::value && text == expected; }
  // A value that is not empty once white space and newlines are trimmed.
  bool holdsNonBlank() const;

  bool operator==(const InstalledAppStringEvidence&) const = default;
};

// What one boolean key held. Only a genuine property-list boolean is a value; the
// numbers 0 and 1, strings and anything else are invalidType.
struct InstalledAppBooleanEvidence {
  enum class Case { value, missing, invalidType };

  Case which = Case::missing;
  bool flag = false;  // the boolean for Case::value; false otherwise

  static InstalledAppBooleanEvidence ofValue(bool flag) { return {Case::value, flag}; }
  static InstalledAppBooleanEvidence missing() { return {Case::missing, false}; }
  static InstalledAppBooleanEvidence invalidType() { return {Case::invalidType, false}; }

  bool holds(bool expected) const { return which == Case::value && flag == expected; }

  bool operator==(const InstalledAppBooleanEvidence&) const = default;
};

// What "SBAppTags" held: an array of at most 512 strings of at most 128 UTF-8 bytes
// each is `values`; anything else present is invalidType.
struct InstalledAppTagsEvidence {
  enum class Case { values, missing, invalidType };

  Case which = Case::missing;
  std::vector<std::string> tags;  // for Case::values; empty otherwise

  static InstalledAppTagsEvidence ofValues(std::vector<std::string> tags) { return {Case::values, std::move(tags)}; }
  static InstalledAppTagsEvidence missing() { return {Case::missing, {}}; }
  static InstalledAppTagsEvidence invalidType() { return {Case::invalidType, {}}; }

  // Whether one tag equals "hidden" ignoring case.
  bool containsHidden() const;

  bool operator==(const InstalledAppTagsEvidence&) const = default;
};

enum class InstalledAppInventoryDisposition {
  homePresent,                    // on the Home Screen of the layout
  alreadyBanked,                  // in the layout's App Bank
  candidate,                      // absent from the layout, eligible to be added
  candidateRequiresVerification,  // eligible, but its visibility evidence is incomplete
  explicitlyHidden,
  appClip,
  placeholder,
  systemOrInternal,
  unknownSystem,        // a system app whose launchability cannot be verified
  unknownUser,          // a user app whose required metadata is missing
  unclassified,         // the record cannot be classified
  malformedIdentifier,  // the bundle identifier is missing or invalid
  existingDefinition,   // the layout defines this app outside the Home Screen and App Bank
  identicalDuplicate,   // a byte-identical repetition of an earlier record
};

// The case name, e.g. "candidateRequiresVerification".
const char* rawValue(InstalledAppInventoryDisposition disposition);
// Exact, case-sensitive match of a case name; none for anything else.
std::optional<InstalledAppInventoryDisposition> installedAppInventoryDispositionFromRaw(std::string_view raw);

// The review of one record.
struct InstalledAppInventoryRecordReview {
  int64_t index = 0;  // position in the record array, from 0
  std::optional<std::string> bundleIdentifier;
  InstalledAppStringEvidence applicationType;
  InstalledAppBooleanEvidence isAppClip;
  InstalledAppBooleanEvidence isHidden;
  InstalledAppBooleanEvidence isPlaceholder;
  InstalledAppTagsEvidence appTags;
  InstalledAppStringEvidence packageType;
  InstalledAppStringEvidence executable;
  InstalledAppStringEvidence bundleName;
  // The display name chosen among "CFBundleDisplayName", "CFBundleName" and "Name";
  // `displayName.value()` is the name when there is one.
  InstalledAppStringEvidence displayName;
  InstalledAppInventoryDisposition disposition = InstalledAppInventoryDisposition::unclassified;
  // None for homePresent, alreadyBanked and candidate.
  std::optional<std::string> reason;

  bool operator==(const InstalledAppInventoryRecordReview&) const = default;
};

struct InstalledAppInventoryReport {
  // One new App per candidate or candidateRequiresVerification record, in record order.
  std::vector<App> candidateApps;
  // The ids of candidateApps, same order.
  std::vector<std::string> homeAbsentCandidateIDs;
  int64_t unknownUserAppCount = 0;
  int64_t unknownSystemAppCount = 0;
  // Bundle identifiers of Home Screen apps that no record names, ascending.
  std::vector<std::string> missingHomeInventoryIDs;
  // The inventory bytes, unchanged.
  Bytes rawInventory;
  std::vector<InstalledAppInventoryRecordReview> records;
  // A disposition that no record received has no entry.
  std::map<InstalledAppInventoryDisposition, int64_t> dispositionCounts;
  std::vector<std::string> requiresPlacementVerificationIDs;
  // The layout the inventory was classified against, unchanged.
  Layout matchingLayout;

  // The reviews classified unknownSystem, unknownUser, unclassified or
  // malformedIdentifier, in record order.
  std::vector<InstalledAppInventoryRecordReview> unresolvedRecords() const;

  bool operator==(const InstalledAppInventoryReport&) const = default;
};

enum class InstalledAppInventoryImportErrorCase {
  dataTooLarge,
  malformedPropertyList,
  unsupportedEnvelope,
  excessiveTree,
  tooManyRecords,
  conflictingDuplicateBundleIdentifier,
  augmentationConflict,
  foreignLayout,
};

class InstalledAppInventoryImportError : public DomainError<InstalledAppInventoryImportErrorCase> {
 public:
  explicit InstalledAppInventoryImportError(Case errorCase) noexcept : DomainError(errorCase) {}

  // The sentence for the owner, e.g. "The installed-app inventory is malformed."
  const char* description() const noexcept { return description(errorCase()); }
  static const char* description(Case errorCase) noexcept;
  const char* what() const noexcept override { return description(); }

  bool operator==(const InstalledAppInventoryImportError& other) const noexcept {
    return errorCase() == other.errorCase();
  }
};

// The case's name as written above, e.g. "foreignLayout".
std::string_view caseName(InstalledAppInventoryImportError::Case errorCase) noexcept;

namespace InstalledAppInventory {

inline constexpr size_t kMaxInventoryBytes = 8 * 1024 * 1024;
inline constexpr size_t kMaxTreeDepth = 32;
inline constexpr size_t kMaxTreeValues = 100'000;
inline constexpr size_t kMaxKeyBytes = 1024;
inline constexpr size_t kMaxRecords = 4096;
inline constexpr size_t kMaxBundleIdentifierBytes = 255;
inline constexpr size_t kMaxTags = 512;
inline constexpr size_t kMaxTagBytes = 128;

// App ids compared by canonical equivalence, as the layout compares them.
using AppIDSet = std::unordered_set<std::string, text::CanonicalHash, text::CanonicalEqual>;

// The typed evidence of one record.
struct Evidence {
  // The "CFBundleIdentifier" string when it is one of at most 255 UTF-8 bytes.
  std::optional<std::string> bundleIdentifier;
  InstalledAppStringEvidence applicationType;  // "ApplicationType", 128 bytes
  InstalledAppBooleanEvidence isAppClip;       // "IsAppClip"
  InstalledAppBooleanEvidence isHidden;        // "IsHidden"
  InstalledAppBooleanEvidence isPlaceholder;   // "IsPlaceholder"
  InstalledAppTagsEvidence appTags;            // "SBAppTags"
  InstalledAppStringEvidence packageType;      // "CFBundlePackageType", 32 bytes
  InstalledAppStringEvidence executable;       // "CFBundleExecutable", 1024 bytes
  InstalledAppStringEvidence bundleName;       // "CFBundleName", 1024 bytes
  // The first non-blank value of "CFBundleDisplayName", "CFBundleName", "Name" (1024
  // bytes each); failing that, the first of them that is not missing, as it is.
  InstalledAppStringEvidence displayName;

  bool operator==(const Evidence&) const = default;
};

// Checks the bytes against the size and shape limits, reads every record's evidence
// and classifies it against the layout. Throws InstalledAppInventoryImportError
// (dataTooLarge, malformedPropertyList, unsupportedEnvelope, excessiveTree,
// tooManyRecords, conflictingDuplicateBundleIdentifier), or plist::PlistError when a
// candidate record cannot be written as a binary property list.
InstalledAppInventoryReport makeReport(const Bytes& inventory, const Layout& layout);

Evidence readEvidence(const plist::Dictionary& record);

// 1 to 255 UTF-8 bytes; at least two dot-separated pieces, each non-empty and made only
// of ASCII letters, digits and "-".
bool isValidBundleIdentifier(std::string_view identifier);

// Not empty once white space and newlines are trimmed from both ends.
bool isNonBlank(std::string_view text);

// Ids of the apps on the Home Screen: app items of every page's placements and
// unresolved items and of the Dock, and the children of folders found there unless the
// folder is also an App Bank item.
AppIDSet homeAppIDs(const Layout& layout);

// Ids of the apps in the App Bank: its app items and the children of its folder items.
AppIDSet bankedAppIDs(const Layout& layout);

// Whether the record describes a placeable app: a "System" or "User" application of
// package type "APPL", not an App Clip, neither hidden nor a placeholder, with a
// non-blank executable and display name.
bool classifyEntry(const plist::Dictionary& record);

// Walks the whole tree without recursion. Throws excessiveTree (deeper than 32, more
// than 100,000 values, a key over 1024 UTF-8 bytes) or malformedPropertyList (a value
// of a kind a property list of records never holds).
void checkTree(const plist::Value& root);

// The records: a top-level array, or the array under a top-level dictionary's
// "CurrentList". Throws unsupportedEnvelope for anything else.
const plist::Array& recordArray(const plist::Value& root);

}  // namespace InstalledAppInventory

}  // namespace tessaloom::model
