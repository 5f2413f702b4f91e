// A per-user preferences store: Bool and String values under string keys, the way every
// part of the application keeps its settings. The application's standard store and the
// practice sessions' suites are property-list files; tests use the one in memory.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace tessaloom::defaults {

class UserDefaultsStore {
 public:
  virtual ~UserDefaultsStore() = default;

  // Whether `key` holds a value of any kind.
  virtual bool contains(const std::string& key) const = 0;
  // The Bool stored under `key`; none when the key is missing or holds another kind.
  virtual std::optional<bool> boolValue(const std::string& key) const = 0;
  // The String stored under `key`; none when the key is missing or holds another kind.
  virtual std::optional<std::string> stringValue(const std::string& key) const = 0;
  // Store `value` under `key`, replacing whatever the key held.
  virtual void setBool(const std::string& key, bool value) = 0;
  virtual void setString(const std::string& key, const std::string& value) = 0;
  // Remove `key`; a missing key is fine.
  virtual void remove(const std::string& key) = 0;

  // The Bool stored under `key`, or `defaultValue` when the key holds no Bool.
  bool boolValue(const std::string& key, bool defaultValue) const { return boolValue(key).value_or(defaultValue); }

  // Told, on the thread that made the change, of each change that could not be saved (the
  // key changed or removed); the store then still holds what it held before. A store
  // that cannot fail never calls it.
  using SaveFailureHandler = std::function<void(const std::string& key)>;
  void setSaveFailureHandler(SaveFailureHandler handler) { saveFailureHandler_ = std::move(handler); }

 protected:
  void reportSaveFailure(const std::string& key) const {
    if (saveFailureHandler_) saveFailureHandler_(key);
  }

 private:
  SaveFailureHandler saveFailureHandler_;
};

// Values kept in memory for the life of the object.
class InMemoryUserDefaultsStore final : public UserDefaultsStore {
 public:
  using UserDefaultsStore::boolValue;

  bool contains(const std::string& key) const override { return values_.contains(key); }
  std::optional<bool> boolValue(const std::string& key) const override;
  std::optional<std::string> stringValue(const std::string& key) const override;
  void setBool(const std::string& key, bool value) override;
  void setString(const std::string& key, const std::string& value) override;
  void remove(const std::string& key) override;

 private:
  std::map<std::string, std::variant<bool, std::string>, std::less<>> values_;
};

}  // namespace tessaloom::defaults
