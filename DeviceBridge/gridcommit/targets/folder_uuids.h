// What a folder UUID is and when it clashes with another identity. A folder record may
// carry its UUID under "uniqueIdentifier"; the checks that bind folders by it reduce it to
// one lower-case form first, accepting it only when written canonically in lower or upper
// case, and refuse a UUID that an app or widget identity could be taken for.
#pragma once

#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "DeviceBridge/gridcommit/entry/module_constants.h"
#include "platform/plist/PlistValue.h"

namespace tessaloom::gridcommit::detail {

inline constexpr const char* FOLDER_UUID_INVALID_MESSAGE = "A structural folder UUID is invalid.";
inline constexpr const char* FOLDER_UUID_NOT_CANONICAL_MESSAGE = "A structural folder UUID is not canonical.";

// Marks a folder identity written among app and widget identities.
inline constexpr std::string_view FOLDER_PIN_PREFIX = "folder:";

// The lower-case 8-4-4-4-12 form of the folder UUID `value`. ApplyBridgeError
// FOLDER_UUID_INVALID_MESSAGE when `value` is not a string or not a UUID at all (the
// interpreter's `uuid.UUID` refuses it), FOLDER_UUID_NOT_CANONICAL_MESSAGE when it is a
// UUID written in any other form than the canonical one all in lower or all in upper case
// (mixed case, no hyphens, braces, "urn:uuid:" and so on).
std::string canonical_folder_uuid(const plist::Value& value);
std::string canonical_folder_uuid(std::string_view value);

// True when one of `identities`, with one leading "folder:" removed, is a folder UUID that
// `canonical_folder_uuid` accepts and normalises to `normalized_uuid`, or when one equals
// `identifier` or "folder:" + `identifier`. `identifier` is the folder UUID as written and
// `normalized_uuid` its normalised form. Never fails; an empty collection never collides.
bool folder_uuid_collides_with_identity(std::string_view identifier, std::string_view normalized_uuid,
                                        const NameSet& identities);
// The same over property-list values: elements that are not strings are passed over.
bool folder_uuid_collides_with_identity(std::string_view identifier, std::string_view normalized_uuid,
                                        const plist::Array& identities);

// `folder_uuid_collides_with_identity` against one fixed collection (the union of the
// sets given), asked many times: each identity is normalised once, when it is built, so
// a question costs a few hash look-ups. The sets must outlive it.
class FolderUuidCollisions {
 public:
  explicit FolderUuidCollisions(std::initializer_list<std::reference_wrapper<const NameSet>> identity_sets);

  // The answer of `folder_uuid_collides_with_identity` over the union of the sets.
  bool collides(std::string_view identifier, std::string_view normalized_uuid) const;

 private:
  struct TextHash {
    using is_transparent = void;
    size_t operator()(std::string_view key) const noexcept { return std::hash<std::string_view>{}(key); }
  };
  std::vector<std::reference_wrapper<const NameSet>> sets_;
  // The normalised UUID of every identity that names one.
  std::unordered_set<std::string, TextHash, std::equal_to<>> uuids_;
};

}  // namespace tessaloom::gridcommit::detail
