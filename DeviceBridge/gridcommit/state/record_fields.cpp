/*
 * Tests fields of decoded property-list records by exact kind, answering with a bool, a pointer
 * into the caller's record or an optional, so a mismatch is an ordinary result and not an error.
 * The text test is the base: the list, folder and app version checks go through it, and it accepts
 * the null pointer a failed lookup gives. Nothing is copied or kept, so a returned pointer lives
 * as long as the record it came from.
 */
#include "DeviceBridge/gridcommit/state/record_fields.h"

#include "DeviceBridge/common/exact_kinds.h"

namespace tessaloom::gridcommit::detail {

namespace {

const NameSet MINIMAL_FOLDER_KEYS = {"listType", "displayName", "iconLists"};

}  // namespace

bool has_exact_keys(const plist::Dictionary& dictionary, const NameSet& keys) {
  // Equal sizes let one loop decide: if each key here is known, none of `keys` can be missing.
  if (dictionary.size() != keys.size()) return false;
  for (const auto& [key, value] : dictionary) {
    if (!keys.contains(key)) return false;
  }
  return true;
}

bool has_exact_keys(const plist::Dictionary& dictionary, const NameSet& keys, std::string_view optional_key) {
  // The optional key raises the expected size by one just when it is present and not already
  // required. With two required keys, a dictionary of three passes if the third is `optional_key`,
  // and fails for another third key.
  const bool extra = dictionary.contains(optional_key) && !keys.contains(optional_key);
  if (dictionary.size() != keys.size() + (extra ? 1 : 0)) return false;
  for (const auto& [key, value] : dictionary) {
    if (!keys.contains(key) && key != optional_key) return false;
  }
  return true;
}

bool is_text(const plist::Value* value, std::string_view text) {
  const std::string* string = value != nullptr ? common::exact_string(*value) : nullptr;
  return string != nullptr && *string == text;
}

bool is_text_list(const plist::Value* value, const std::vector<std::string_view>& texts) {
  const plist::Array* list = value != nullptr ? common::exact_array(*value) : nullptr;
  // The size test also keeps the index below inside both lists.
  if (list == nullptr || list->size() != texts.size()) return false;
  for (size_t index = 0; index < texts.size(); ++index) {
    if (!is_text(&(*list)[index], texts[index])) return false;
  }
  return true;
}

bool is_folder_record(const plist::Dictionary& record) { return is_text(record.find("listType"), "folder"); }

bool is_folder_record(const plist::Value& value) {
  const plist::Dictionary* record = common::exact_dictionary(value);
  return record != nullptr && is_folder_record(*record);
}

const plist::Array* minimal_folder_page(const plist::Value& record, std::string_view name) {
  const plist::Dictionary* fields = common::exact_dictionary(record);
  // The key set is tested first, which is why "iconLists" can be dereferenced further down without
  // a null test.
  if (fields == nullptr || !has_exact_keys(*fields, MINIMAL_FOLDER_KEYS) || !is_folder_record(*fields) ||
      !is_text(fields->find("displayName"), name)) {
    return nullptr;
  }
  const plist::Array* pages = common::exact_array(*fields->find("iconLists"));
  return pages != nullptr && pages->size() == 1 ? common::exact_array(pages->front()) : nullptr;
}

std::optional<int64_t> exact_integer_field(const plist::Dictionary& dictionary, std::string_view key) {
  const plist::Value* value = dictionary.find(key);
  return value != nullptr ? common::exact_integer(*value) : std::nullopt;
}

std::optional<uint64_t> non_negative_integer(const plist::Value* value) {
  const plist::Integer* integer = value != nullptr ? value->asInteger() : nullptr;
  return integer != nullptr ? integer->asUint64() : std::nullopt;
}

const std::string* complete_app_version(const plist::Value& record, std::string_view identity) {
  const plist::Dictionary* fields = common::exact_dictionary(record);
  if (fields == nullptr || !is_text(fields->find("displayIdentifier"), identity) ||
      !is_text(fields->find("bundleIdentifier"), identity)) {
    return nullptr;
  }
  const plist::Value* version = fields->find("bundleVersion");
  const std::string* text = version != nullptr ? common::exact_string(*version) : nullptr;
  return text != nullptr && !text->empty() ? text : nullptr;
}

}  // namespace tessaloom::gridcommit::detail
