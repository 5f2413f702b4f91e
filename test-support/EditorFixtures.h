// Helpers for the tests of the layout editor, item moves and the item move session: the
// issues a refused change was refused for, and where an item stands afterwards.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "TessaloomLayout/editor/EditError.h"
#include "TessaloomLayout/model/Layout.h"
#include "test-support/ThrownError.h"

namespace tessaloom::testing {

// The case names of the issues of the LayoutValidationError `call` threw; none when it
// returned. Any other exception fails the test.
template <class Call>
std::optional<std::vector<std::string>> validationIssuesOf(Call&& call) {
  const std::optional<editor::LayoutValidationError> error =
      thrownError<editor::LayoutValidationError>(std::forward<Call>(call));
  if (!error) return std::nullopt;
  std::vector<std::string> codes;
  for (const auto& issue : error->issues) codes.emplace_back(editor::caseName(issue.code));
  return codes;
}

// The first placement of `item` over the pages, with its page id.
struct PlacedAt {
  std::string pageID;
  model::Placement placement;
};
inline std::optional<PlacedAt> placementOf(const model::Layout& layout, const model::Item& item) {
  for (const auto& page : layout.pages)
    for (const auto& placement : page.placements)
      if (placement.item == item) return PlacedAt{page.id, placement};
  return std::nullopt;
}

// The ids of the items of a list, in order.
inline std::vector<std::string> itemIDs(const std::vector<model::Item>& items) {
  std::vector<std::string> ids;
  for (const auto& item : items) ids.push_back(item.id);
  return ids;
}

}  // namespace tessaloom::testing
