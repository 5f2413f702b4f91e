// Icon states and Home Screen metrics with exact control over every record, for the
// SpringBoard import's tests and fuzzing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/plist/PlistValue.h"

namespace tessaloom::testing::springboard {

// An app record: "displayIdentifier", "bundleIdentifier" (the same text) and
// "displayName".
plist::Dictionary app(const std::string& displayIdentifier, const std::string& displayName = "App");

// A widget record: "iconType" "custom" and, when given, "gridSize".
plist::Dictionary widget(const std::optional<std::string>& gridSize);

// A folder record: "listType" "folder", "iconLists" holding the pages and, when given,
// "displayName".
plist::Dictionary folder(const std::vector<plist::Array>& pages,
                         const std::optional<std::string>& displayName = std::nullopt);

// An empty slot.
inline plist::Value placeholder() { return plist::Value(false); }

// The root array: the Dock, then the pages.
plist::Value iconState(const plist::Array& dock, const std::vector<plist::Array>& pages);

// Metrics with the three required integers and, when given, the folder grid.
plist::Dictionary metrics(int64_t columns = 4, int64_t rows = 6, int64_t dockMax = 4,
                          std::optional<int64_t> folderColumns = std::nullopt,
                          std::optional<int64_t> folderRows = std::nullopt);

std::vector<uint8_t> binary(const plist::Value& value);
std::vector<uint8_t> xml(const plist::Value& value);

// The XML form of `value` followed by white space up to exactly `size` bytes. `size`
// must be at least the size of the plain XML form.
std::vector<uint8_t> xmlOfSize(const plist::Value& value, size_t size);

// `levels` arrays, one inside the other, around `false`: levels 0 is `false` itself.
// As a root, its deepest value sits at depth `levels`.
plist::Value nested(size_t levels);

}  // namespace tessaloom::testing::springboard
