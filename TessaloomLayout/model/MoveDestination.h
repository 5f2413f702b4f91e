// Where a single carried item is dropped.
#pragma once

#include <cstdint>
#include <string>

#include "TessaloomLayout/model/LayoutElements.h"

namespace tessaloom::model {

struct MoveDestination {
  enum class Kind {
    page,           // the cell (column, row) of the Home page `pageID`; a wider item's top-left cell
    dock,           // onto the Dock item at `index`: the two exchange places
    dockInsertion,  // into the gap before the Dock item at `index` (the Dock's length: the end)
    bank,           // the App Bank
  };

  Kind kind = Kind::bank;
  std::string pageID;
  int64_t column = 0;
  int64_t row = 0;
  int64_t index = 0;

  static MoveDestination page(std::string id, int64_t column, int64_t row) {
    return {Kind::page, std::move(id), column, row, 0};
  }
  static MoveDestination dock(int64_t index) { return {Kind::dock, {}, 0, 0, index}; }
  static MoveDestination dockInsertion(int64_t index) { return {Kind::dockInsertion, {}, 0, 0, index}; }
  static MoveDestination bank() { return {Kind::bank, {}, 0, 0, 0}; }

  // Same case and equal payloads.
  bool operator==(const MoveDestination& o) const {
    if (kind != o.kind) return false;
    switch (kind) {
      case Kind::page: return sameText(pageID, o.pageID) && column == o.column && row == o.row;
      case Kind::dock:
      case Kind::dockInsertion: return index == o.index;
      case Kind::bank: return true;
    }
    return false;
  }
};

}  // namespace tessaloom::model
