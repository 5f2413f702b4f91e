/*
 * Defines what counts as a raw app record, a plain folder record and a list of app children, and
 * converts a direction to and from text. The tests answer nullopt or false instead of throwing, so
 * callers can filter with them as well as refuse.
 */
#include "TessaloomLayout/projections/FolderIntakeOnlyProjection.h"
#include "TessaloomLayout/projections/FolderIntakeSupport.h"

namespace tessaloom::projections::FolderIntakeOnlyProjection {

using detail::stringAt;

const char* rawValue(Direction direction) {
  switch (direction) {
    case Direction::homeToFolder: return "homeToFolder";
    case Direction::folderToHome: return "folderToHome";
  }
  return "homeToFolder";
}

std::optional<Direction> directionFromRaw(std::string_view raw) {
  if (raw == "homeToFolder") return Direction::homeToFolder;
  if (raw == "folderToHome") return Direction::folderToHome;
  return std::nullopt;
}

// A listType key of any value rules a record out. iconType may be absent but must otherwise be
// "app".
std::optional<std::string> rawAppIdentifier(const plist::Value& record) {
  const plist::Dictionary* d = record.asDictionary();
  if (!d || d->contains("listType")) return std::nullopt;
  if (const plist::Value* iconType = d->find("iconType")) {
    if (!iconType->asString() || *iconType->asString() != "app") return std::nullopt;
  }
  const std::string* identifier = stringAt(*d, "displayIdentifier");
  if (!identifier || identifier->empty() || identifier->size() > 255) return std::nullopt;
  const std::string* bundle = stringAt(*d, "bundleIdentifier");
  if (!bundle || *bundle != *identifier) return std::nullopt;
  const std::string* version = stringAt(*d, "bundleVersion");
  if (!version || version->empty()) return std::nullopt;
  return *identifier;
}

bool isPlainFolderRecord(const plist::Dictionary& record) {
  // Three entries and three required keys leave no room for another key.
  if (record.size() != 3) return false;
  if (!record.contains("displayName") || !record.contains("iconLists")) return false;
  const std::string* listType = stringAt(record, "listType");
  return listType && *listType == "folder";
}

std::optional<plist::Array> appChildren(const plist::Array& records, bool dropTrailingPlaceholders) {
  plist::Array children = records;
  // Drops false values from the end only: [app, false] becomes [app], while [false, app] still
  // gives nullopt.
  if (dropTrailingPlaceholders) {
    while (!children.empty() && children.back().asBoolean() && !*children.back().asBoolean()) children.pop_back();
  }
  if (children.empty()) return std::nullopt;
  for (const plist::Value& child : children) {
    if (!rawAppIdentifier(child)) return std::nullopt;
  }
  return children;
}

}  // namespace tessaloom::projections::FolderIntakeOnlyProjection
