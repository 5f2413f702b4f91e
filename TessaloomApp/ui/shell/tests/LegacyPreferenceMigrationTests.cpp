/*
 * Runs the page order migration over a small in-memory preference store and checks what is left in
 * it. A case fills the legacy and the current key, migrates twice, and compares the current key
 * after both runs.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "TessaloomApp/ui/shell/LegacyPreferenceMigration.h"

namespace tessaloom::ui::shell {
namespace {

using Stored = std::variant<std::monostate, bool, std::string>;

// An empty value writes nothing, so the key stays absent instead of holding a default.
void put(defaults::UserDefaultsStore& store, const char* key, const Stored& value) {
  if (const bool* flag = std::get_if<bool>(&value)) store.setBool(key, *flag);
  if (const std::string* text = std::get_if<std::string>(&value)) store.setString(key, *text);
}

Stored read(const defaults::UserDefaultsStore& store, const char* key) {
  if (std::optional<bool> flag = store.boolValue(key)) return *flag;
  if (std::optional<std::string> text = store.stringValue(key)) return *text;
  return std::monostate{};
}

// The new preference is the inverse of the legacy one: legacy true with no current value must give
// false. A current value of either kind wins over the legacy one.
TEST(LegacyPreferenceMigration, CarriesTheLegacyPageOrderOverOnceAndRemovesIt) {
  struct Case {
    const char* name;
    Stored legacy;
    Stored current;
    Stored expected;
  };
  const std::vector<Case> cases = {
      {"most used first becomes no swipe order", true, {}, false},
      {"legacy off becomes swipe order", false, {}, true},
      {"a stored page order stays", true, true, true},
      {"a stored page order of another kind stays", false, std::string("no"), std::string("no")},
      {"a legacy value that is no Bool writes nothing", std::string("yes"), {}, {}},
      {"no legacy value leaves the store alone", {}, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    defaults::InMemoryUserDefaultsStore store;
    put(store, kLegacyPutMostUsedScreenFirstKey, c.legacy);
    put(store, kPageOrderMinimizesSwipesKey, c.current);
    store.setBool("com.tessaloom.showOptimizationPanel", false);
    migrateLegacyPageOrderPreference(store);
    EXPECT_EQ(read(store, kPageOrderMinimizesSwipesKey), c.expected);
    // The legacy key goes even when its value was a string that could not be carried over.
    EXPECT_FALSE(store.contains(kLegacyPutMostUsedScreenFirstKey));
    // An empty optional is unequal to false, so this also fails if the unrelated key was removed.
    EXPECT_EQ(store.boolValue("com.tessaloom.showOptimizationPanel"), false);
    // A second run finds nothing left to do.
    migrateLegacyPageOrderPreference(store);
    EXPECT_EQ(read(store, kPageOrderMinimizesSwipesKey), c.expected);
  }
}

}  // namespace
}  // namespace tessaloom::ui::shell
