/*
 * Classifies the entries of a Home state and checks page identity lists. structural_app_identifier
 * is the base: it gives an identity for a direct app, nothing for other kinds of entry, and throws
 * for a record that presents itself as an app but is malformed. The set builders and
 * split_structural_container call it entry by entry, so one bad app record stops the whole call.
 */
#include "DeviceBridge/gridcommit/state/structural_identities.h"

#include <exception>
#include <new>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "DeviceBridge/common/exact_kinds.h"
#include "DeviceBridge/gridcommit/entry/module_constants.h"
#include "DeviceBridge/gridcommit/state/app_identities.h"
#include "DeviceBridge/gridcommit/state/bounded_identity.h"
#include "DeviceBridge/gridcommit/state/record_fields.h"

namespace tessaloom::gridcommit::detail {

namespace {

constexpr int64_t MAX_HOME_PAGES = 64;

}  // namespace

std::optional<std::string> structural_app_identifier(const plist::Value& node) {
  const plist::Dictionary* record = node.asDictionary();
  if (record == nullptr) return std::nullopt;
  const plist::Value* iconType = record->find("iconType");
  const bool hasListType = record->contains("listType");
  const bool appType = is_text(iconType, "app");
  if (appType && hasListType) throw ApplyBridgeError(DIRECT_APP_CONTAINER_TYPE_MESSAGE);
  std::optional<std::string> identity;
  // Handlers are tried in order, so the rethrowing ones must precede std::exception. bad_alloc
  // derives from it and would otherwise be reported as an invalid app record.
  try {
    identity = direct_app_identifier(node);
  } catch (const ApplyBridgeError&) {
    throw;
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception&) {
    throw ApplyBridgeError(DIRECT_APP_INVALID_MESSAGE);
  }
  // A record with "displayIdentifier" but neither "iconType" nor "listType" counts as an app even
  // if that value is a number, and then throws for lack of an identity.
  const bool claimsApp = appType || (iconType == nullptr && !hasListType && record->contains("displayIdentifier"));
  if (claimsApp && !identity) throw ApplyBridgeError(DIRECT_APP_INVALID_IDENTIFIER_MESSAGE);
  return identity;
}

NameSet structural_app_identifiers(const plist::Array& container) {
  NameSet identities;
  for (const plist::Value& entry : container) {
    if (std::optional<std::string> identity = structural_app_identifier(entry)) identities.insert(std::move(*identity));
  }
  return identities;
}

NameSet structural_home_app_identifiers(const plist::Value& state) {
  const plist::Array& lists = *state.asArray();
  NameSet identities;
  // Starts at 1 to skip the Dock. The caller must pass an array whose later elements are arrays,
  // as both asArray results are dereferenced directly.
  for (size_t position = 1; position < lists.size(); ++position) {
    NameSet page = structural_app_identifiers(*lists[position].asArray());
    // An app found on two pages is kept once; a repeat is not refused here.
    identities.merge(page);
  }
  return identities;
}

SplitContainer split_structural_container(const plist::Array& container, std::string_view side) {
  SplitContainer split;
  for (const plist::Value& entry : container) {
    // A malformed app record throws here, so it cannot end up in `others` as an opaque entry.
    if (std::optional<std::string> identity = structural_app_identifier(entry)) {
      if (!split.apps.add(std::move(*identity), &entry)) {
        throw ApplyBridgeError("The " + std::string(side) + DUPLICATE_DIRECT_APP_SUFFIX);
      }
    } else if (common::is_false_itself(entry)) {
      ++split.false_padding;
    } else {
      split.others.push_back(&entry);
    }
  }
  return split;
}

const plist::Value& structural_page_ids(const plist::Value& value, int64_t page_count, std::string_view label) {
  const plist::Array* ids = value.asArray();
  // The range test precedes the cast, so a negative count is refused before it could become a huge
  // size_t.
  bool valid = ids != nullptr && page_count >= 1 && page_count <= MAX_HOME_PAGES &&
               ids->size() == static_cast<size_t>(page_count);
  std::set<std::string_view> seen;
  for (size_t index = 0; valid && index < ids->size(); ++index) {
    const std::string* id = (*ids)[index].asString();
    // The identity test comes first, so *id is read only once it has passed; insert then exposes a
    // repeat, as in [p1, p1].
    valid = is_bounded_identity(id) && seen.insert(*id).second;
  }
  if (!valid) throw ApplyBridgeError("The " + std::string(label) + PAGE_IDENTITIES_INVALID_SUFFIX);
  return value;
}

}  // namespace tessaloom::gridcommit::detail
