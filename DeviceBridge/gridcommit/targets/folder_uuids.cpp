/*
 * Reduces UUID texts to one lower-case form and decides whether another identity could be taken
 * for a folder's UUID. Two paths read the same spellings: canonical_folder_uuid throws on a text
 * it refuses, while the collision tests treat such a text as naming no UUID and go on. The free
 * functions normalise each identity they reach on every question. FolderUuidCollisions does that
 * work in its constructor and afterwards only looks texts up.
 */
#include "DeviceBridge/gridcommit/targets/folder_uuids.h"

#include <algorithm>
#include <optional>

#include "DeviceBridge/common/python_uuid.h"

namespace tessaloom::gridcommit::detail {
namespace {

// Touches ASCII a to z alone, whatever the locale, so the digits and hyphens of a UUID stay as
// they are.
std::string upper(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](char c) { return c >= 'a' && c <= 'z' ? c - 32 : c; });
  return text;
}

// The normalised UUID `identity` names, one "folder:" removed first; none when it names
// none.
std::optional<std::string> named_uuid(std::string_view identity) {
  // One prefix only: with "folder:folder:" in front, the remaining "folder:" keeps the text from
  // equalling either canonical form, so it names no UUID.
  if (identity.starts_with(FOLDER_PIN_PREFIX)) identity.remove_prefix(FOLDER_PIN_PREFIX.size());
  std::optional<std::string> lower = common::python_uuid_text(identity);
  // The parser takes more spellings than the two wanted, so the text is compared with its own
  // normal form. A mixed-case UUID parses but equals neither form and counts as naming none.
  if (!lower || (identity != *lower && identity != upper(*lower))) return std::nullopt;
  return lower;
}

// An identity that names no UUID gives an empty optional, which equals no text, so it can still
// match only by the literal comparisons with the identifier as written.
bool names_folder(std::string_view identity, std::string_view identifier, std::string_view normalized_uuid) {
  if (named_uuid(identity) == normalized_uuid) return true;
  return identity == identifier ||
         (identity.starts_with(FOLDER_PIN_PREFIX) && identity.substr(FOLDER_PIN_PREFIX.size()) == identifier);
}

}  // namespace

std::string canonical_folder_uuid(std::string_view value) {
  std::optional<std::string> lower = common::python_uuid_text(value);
  if (!lower) throw ApplyBridgeError(FOLDER_UUID_INVALID_MESSAGE);
  if (value != *lower && value != upper(*lower)) throw ApplyBridgeError(FOLDER_UUID_NOT_CANONICAL_MESSAGE);
  return std::move(*lower);
}

std::string canonical_folder_uuid(const plist::Value& value) {
  const std::string* text = value.asString();
  if (text == nullptr) throw ApplyBridgeError(FOLDER_UUID_INVALID_MESSAGE);
  return canonical_folder_uuid(std::string_view(*text));
}

bool folder_uuid_collides_with_identity(std::string_view identifier, std::string_view normalized_uuid,
                                        const NameSet& identities) {
  return std::any_of(identities.begin(), identities.end(),
                     [&](const std::string& identity) { return names_folder(identity, identifier, normalized_uuid); });
}

bool folder_uuid_collides_with_identity(std::string_view identifier, std::string_view normalized_uuid,
                                        const plist::Array& identities) {
  return std::any_of(identities.begin(), identities.end(), [&](const plist::Value& identity) {
    const std::string* text = identity.asString();
    return text != nullptr && names_folder(*text, identifier, normalized_uuid);
  });
}

// The normalised UUIDs are a snapshot taken here, while the literal look-ups in collides read the
// sets as they stand then. An identity added to a set later would be seen by the second test but
// not by the first, so the sets must not change after this.
FolderUuidCollisions::FolderUuidCollisions(std::initializer_list<std::reference_wrapper<const NameSet>> identity_sets)
    : sets_(identity_sets) {
  for (const NameSet& set : sets_) {
    for (const std::string& identity : set) {
      if (std::optional<std::string> uuid = named_uuid(identity)) uuids_.insert(std::move(*uuid));
    }
  }
}

// The UUID look-up finds an identity in the other letter case, which the literal look-ups would
// miss. Those cost two look-ups for each set, one bare and one with the prefix.
bool FolderUuidCollisions::collides(std::string_view identifier, std::string_view normalized_uuid) const {
  if (uuids_.contains(normalized_uuid)) return true;
  const std::string pin = std::string(FOLDER_PIN_PREFIX) + std::string(identifier);
  return std::any_of(sets_.begin(), sets_.end(),
                     [&](const NameSet& set) { return set.contains(identifier) || set.contains(pin); });
}

}  // namespace tessaloom::gridcommit::detail
