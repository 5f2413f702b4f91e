// The App Library side of an authored target: which installed apps are off the baseline
// Home Screen and must keep a conservative Library representation, when an inventory
// record is a normal Library app, and the check that the modern payload's "ignored" list
// and every app moved between the Home Screen and the Library conserve the source.
#pragma once

#include <string>
#include <vector>

#include "DeviceBridge/gridcommit/entry/module_constants.h"
#include "platform/plist/PlistValue.h"

namespace tessaloom::gridcommit::detail {

inline constexpr const char* HOME_ABSENT_NOT_REPRESENTABLE_MESSAGE =
    "A Home-absent record has no conservative app representation.";
inline constexpr const char* IGNORED_INVALID_MESSAGE = "The ignored app representations are invalid.";
inline constexpr const char* LIBRARY_MEMBERSHIP_CONTEXT_MESSAGE =
    "App omission needs explicit Library membership context.";
inline constexpr const char* IGNORED_NOT_CONSERVED_MESSAGE =
    "The ignored app representations do not conserve the source.";
inline constexpr const char* CAPTURED_RECORDS_INVALID_MESSAGE = "Captured Home app records are invalid.";
inline constexpr const char* CAPTURED_IDENTITY_DUPLICATED_MESSAGE = "A captured app identity is duplicated.";
inline constexpr const char* LIBRARY_TRANSITION_NOT_NORMAL_MESSAGE =
    "A Library transition has no normal captured app record.";
inline constexpr const char* LIBRARY_TRANSITION_CHANGED_MESSAGE =
    "A Library transition changed its captured app record.";

// Bounds of the inventory fields read here (UTF-8 bytes) and of the "ignored" list.
inline constexpr size_t MAX_APP_TAGS = 512;
inline constexpr size_t MAX_APP_TAG_BYTES = 128;
inline constexpr size_t MAX_APP_NAME_BYTES = 1024;
inline constexpr size_t MAX_IGNORED_APPS = 4096;

// True when the inventory record is a normal App Library app: ApplicationType "System" or
// "User", CFBundlePackageType "APPL", IsAppClip the boolean false, IsHidden and
// IsPlaceholder absent or false, at most 512 tags of at most 128 bytes none of which folds
// to "hidden", an executable name and a display name (CFBundleDisplayName, CFBundleName or
// Name, the first with non-blank text) of at most 1024 bytes. Text that is not valid UTF-8
// makes the record not normal. Never throws an ApplyBridgeError.
bool normal_library_record(const plist::Dictionary& record);

// The identifiers of the installed apps that are nowhere in `baseline` (Dock, pages,
// folders) and must be preserved in the Library, sorted ascending. Passed over: apps that
// ask to stay hidden (IsHidden, IsPlaceholder or IsAppClip true, or a tag folding to
// "hidden") and the listed hidden system apps whose ApplicationType is "System".
// ApplyBridgeError HOME_ABSENT_NOT_REPRESENTABLE_MESSAGE for the first other app that is
// not normal, or is a System app without a primary icon dictionary; the inventory's and
// the walk's own refusals pass through. `device` (the request's checked device
// description) is not read.
std::vector<std::string> validate_ordinary_authored_target_source(const plist::Dictionary& device,
                                                                  const plist::Value& baseline,
                                                                  const plist::Value& inventory);

// The Library check of an authored target. `modern` is the decoded modern payload (a
// dictionary; anything else is a caller's fault: std::invalid_argument); `captured_raw`
// the profile's "capturedHomeIconState" as given, null when the profile has none, read
// only when apps move between the Home Screen and the Library; `operations` the profile's
// operation names. "ignored" must be the strictly ascending list of exactly the preserved
// apps plus those leaving the Home Screen minus those arriving, none of them in
// `expected`; every app moving either way needs "appLibraryMembership", a normal
// inventory record, a captured record of only the five captured keys, and a record on
// the Home side equal to it (typed). Apps are visited in code-point order. `device` is
// only passed on to the source check. ApplyBridgeError with the first failing sentence.
void validate_library_preservation(const plist::Dictionary& device, const plist::Value& baseline,
                                   const plist::Value& expected, const plist::Value& inventory,
                                   const plist::Value& modern, const plist::Value* captured_raw,
                                   const NameSet& operations);

}  // namespace tessaloom::gridcommit::detail
