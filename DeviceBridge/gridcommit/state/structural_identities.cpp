#include "DeviceBridge/gridcommit/state/structural_identities.h"

#include <exception>
#include <new>
#include <set>
#include <string_view>

#include "DeviceBridge/common/exact_kinds.h"
#include "DeviceBridge/gridcommit/entry/module_constants.h"
#include "DeviceBridge/gridcommit/state/app_identities.h"
#include "DeviceBridge/gridcommit/state/bounded_identity.h"

namespace tessaloom::gridcommit::detail {

namespace {

constexpr int64_t MAX_HOME_PAGES = 64;

bool isText(const plist::Value* value, std::string_view text) {
  const std::string* string = value ? value->asString() : nullptr;
  return string != nullptr && *string == text;
}

}  // namespace

std::optional<std::string> structural_app_identifier(const plist::Value& node) {
  const plist::Dictionary* record = node.asDictionary();
  if (record == nullptr) return std::nullopt;
  const plist::Value* iconType = record->find("iconType");
  const bool hasListType = record->contains("listType");
  const bool appType = isText(iconType, "app");
  if (appType && hasListType) throw ApplyBridgeError(DIRECT_APP_CONTAINER_TYPE_MESSAGE);
  std::optional<std::string> identity;
  try {
    identity = direct_app_identifier(node);
  } catch (const ApplyBridgeError&) {
    throw;
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception&) {
    throw ApplyBridgeError(DIRECT_APP_INVALID_MESSAGE);
  }
  const bool claimsApp = appType || (iconType == nullptr && !hasListType && record->contains("displayIdentifier"));
  if (claimsApp && !identity) throw ApplyBridgeError(DIRECT_APP_INVALID_IDENTIFIER_MESSAGE);
  return identity;
}

SplitContainer split_structural_container(const plist::Array& container, std::string_view side) {
  SplitContainer split;
  for (const plist::Value& entry : container) {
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
  bool valid = ids != nullptr && page_count >= 1 && page_count <= MAX_HOME_PAGES &&
               ids->size() == static_cast<size_t>(page_count);
  std::set<std::string_view> seen;
  for (size_t index = 0; valid && index < ids->size(); ++index) {
    const std::string* id = (*ids)[index].asString();
    valid = is_bounded_identity(id) && seen.insert(*id).second;
  }
  if (!valid) throw ApplyBridgeError("The " + std::string(label) + PAGE_IDENTITIES_INVALID_SUFFIX);
  return value;
}

}  // namespace tessaloom::gridcommit::detail
