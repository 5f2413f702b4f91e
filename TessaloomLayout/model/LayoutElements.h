// The members of a layout: item references, grid and cells, apps, folders, preserved
// items, placements and pages. Text compares by canonical equivalence.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "TessaloomLayout/model/Shared.h"

namespace tessaloom::model {

enum class PlacementOrigin { supplied, orderBasedDraft, manualDraft };
enum class PageVisibility { visible, hidden, unknown };

const char* rawValue(PlacementOrigin origin);
const char* rawValue(PageVisibility visibility);
// Exact, case-sensitive match of the raw value; none for anything else.
std::optional<PlacementOrigin> placementOriginFromRaw(std::string_view raw);
std::optional<PageVisibility> pageVisibilityFromRaw(std::string_view raw);

// Text equality under canonical equivalence, and for optional text (both absent, or
// both present and equal).
bool sameText(std::string_view a, std::string_view b);
bool sameOptionalText(const std::optional<std::string>& a, const std::optional<std::string>& b);

// A reference to one member of a layout.
struct Item {
  enum class Kind { app, folder, widget, unknown };

  Kind kind = Kind::app;
  std::string id;

  static Item app(std::string id) { return {Kind::app, std::move(id)}; }
  static Item folder(std::string id) { return {Kind::folder, std::move(id)}; }
  static Item widget(std::string id) { return {Kind::widget, std::move(id)}; }
  static Item unknown(std::string id) { return {Kind::unknown, std::move(id)}; }

  bool operator==(const Item& other) const { return kind == other.kind && sameText(id, other.id); }
};

const char* rawValue(Item::Kind kind);
std::optional<Item::Kind> itemKindFromRaw(std::string_view raw);

struct ItemHash {
  size_t operator()(const Item& item) const;
};

struct Grid {
  int64_t columns = 0;
  int64_t rows = 0;
  bool operator==(const Grid&) const = default;
};

// Cells from `column` up to but not including `column + width`, likewise for rows.
struct CellRect {
  int64_t column = 0;
  int64_t row = 0;
  int64_t width = 1;
  int64_t height = 1;

  bool fitsInGrid(const Grid& grid) const;
  bool overlaps(const CellRect& other) const;
  bool operator==(const CellRect&) const = default;
};

struct App {
  std::string id;
  std::optional<std::string> bundleIdentifier;
  std::optional<std::string> displayName;
  Bytes opaqueState;

  bool operator==(const App& other) const;
};

struct Folder {
  std::string id;
  std::optional<std::string> displayName;
  // Pages of slots; a slot names an app or is empty.
  std::vector<std::vector<std::optional<std::string>>> pages;
  Bytes opaqueState;

  bool operator==(const Folder& other) const;
};

// A widget or an unknown item, kept as captured.
struct PreservedItem {
  std::string id;
  std::optional<std::string> reportedSize;
  Bytes opaqueState;

  bool operator==(const PreservedItem& other) const;
};

struct Placement {
  Item item;
  CellRect cells;
  PlacementOrigin origin = PlacementOrigin::supplied;

  bool operator==(const Placement&) const = default;
};

struct Page {
  std::string id;
  std::optional<std::string> customName;
  PageVisibility visibility = PageVisibility::unknown;
  Shared<std::vector<Placement>> placements;
  std::vector<Item> unresolvedItems;
  Bytes opaqueState;

  Page() = default;
  Page(std::string id, PageVisibility visibility, std::vector<Placement> placements, Bytes opaqueState);
  Page(std::string id, PageVisibility visibility, std::vector<Placement> placements, std::vector<Item> unresolvedItems,
       Bytes opaqueState);

  bool isHidden() const { return visibility == PageVisibility::hidden; }
  // true hides the page; false shows it, also when its visibility was unknown.
  void setHidden(bool hidden) { visibility = hidden ? PageVisibility::hidden : PageVisibility::visible; }

  bool operator==(const Page& other) const;
};

}  // namespace tessaloom::model

template <>
struct std::hash<tessaloom::model::Item> {
  size_t operator()(const tessaloom::model::Item& item) const { return tessaloom::model::ItemHash{}(item); }
};
