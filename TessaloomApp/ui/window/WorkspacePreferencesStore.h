// The store the owner's window settings live in: the standard one in the owner's window,
// the practice session's own in the practice window.
#pragma once

#include <map>
#include <string>

namespace tessaloom::ui::window {

class WorkspacePreferencesStore {
 public:
  virtual ~WorkspacePreferencesStore() = default;
  // The stored value of `key`, or `defaultValue` when none is stored.
  virtual bool boolValue(const std::string& key, bool defaultValue) const = 0;
  virtual void setBool(const std::string& key, bool value) = 0;
};

// A store that keeps its values in memory only.
class InMemoryWorkspacePreferencesStore final : public WorkspacePreferencesStore {
 public:
  bool boolValue(const std::string& key, bool defaultValue) const override;
  void setBool(const std::string& key, bool value) override;

 private:
  std::map<std::string, bool> values_;
};

}  // namespace tessaloom::ui::window
