/*
 * Both kinds share one map of variants, so a key holds a single value, and storing a Bool over a
 * String replaces it for both readers.
 */
#include "platform/defaults/UserDefaultsStore.h"

namespace tessaloom::defaults {

std::optional<bool> InMemoryUserDefaultsStore::boolValue(const std::string& key) const {
  const auto found = values_.find(key);
  if (found == values_.end()) return std::nullopt;
  // get_if gives null for the other kind instead of throwing: after setString("a", "true"),
  // boolValue("a") is none, not true.
  if (const bool* value = std::get_if<bool>(&found->second)) return *value;
  return std::nullopt;
}

std::optional<std::string> InMemoryUserDefaultsStore::stringValue(const std::string& key) const {
  const auto found = values_.find(key);
  if (found == values_.end()) return std::nullopt;
  if (const std::string* value = std::get_if<std::string>(&found->second)) return *value;
  return std::nullopt;
}

void InMemoryUserDefaultsStore::setBool(const std::string& key, bool value) { values_[key] = value; }

void InMemoryUserDefaultsStore::setString(const std::string& key, const std::string& value) { values_[key] = value; }

void InMemoryUserDefaultsStore::remove(const std::string& key) { values_.erase(key); }

}  // namespace tessaloom::defaults
