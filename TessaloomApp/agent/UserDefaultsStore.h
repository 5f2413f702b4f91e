// The per-user preferences the agent integration keeps across launches: Bool and String
// values under string keys. The shell supplies the store over the window's settings file;
// tests and tools use the one in memory.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <variant>

namespace tessaloom::agent {

class UserDefaultsStore {
 public:
  virtual ~UserDefaultsStore() = default;

  // The Bool stored under `key`; none when the key is missing or holds a String.
  virtual std::optional<bool> boolValue(const std::string& key) const = 0;
  // The String stored under `key`; none when the key is missing or holds a Bool.
  virtual std::optional<std::string> stringValue(const std::string& key) const = 0;
  // Store `value` under `key`, replacing whatever the key held.
  virtual void setBool(const std::string& key, bool value) = 0;
  virtual void setString(const std::string& key, const std::string& value) = 0;
  // Remove `key`; a missing key is fine.
  virtual void remove(const std::string& key) = 0;
};

// Values kept in memory for the life of the object.
class InMemoryUserDefaultsStore final : public UserDefaultsStore {
 public:
  std::optional<bool> boolValue(const std::string& key) const override;
  std::optional<std::string> stringValue(const std::string& key) const override;
  void setBool(const std::string& key, bool value) override;
  void setString(const std::string& key, const std::string& value) override;
  void remove(const std::string& key) override;

  bool contains(const std::string& key) const { return values_.contains(key); }

 private:
  std::map<std::string, std::variant<bool, std::string>, std::less<>> values_;
};

}  // namespace tessaloom::agent
