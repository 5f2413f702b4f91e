// Helpers for the tests of the layout editor, item moves and the item move session: what
// an edit threw, and where an item stands afterwards.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "TessaloomLayout/editor/EditError.h"
#include "TessaloomLayout/model/Layout.h"

namespace tessaloom::testing {

// The EditError `call` threw; none when it returned. Any other exception fails the test.
template <class Call>
std::optional<editor::EditError> editErrorOf(Call&& call) {
  try {
    call();
  } catch (const editor::EditError& error) {
    return error;
  } catch (const std::exception& error) {
    ADD_FAILURE() << "unexpected exception: " << error.what();
  }
  return std::nullopt;
}

// The case names of the issues of the LayoutValidationError `call` threw; none when it
// returned. Any other exception fails the test.
template <class Call>
std::optional<std::vector<std::string>> validationIssuesOf(Call&& call) {
  try {
    call();
  } catch (const editor::LayoutValidationError& error) {
    std::vector<std::string> codes;
    for (const auto& issue : error.issues) codes.emplace_back(editor::caseName(issue.code));
    return codes;
  } catch (const std::exception& error) {
    ADD_FAILURE() << "unexpected exception: " << error.what();
  }
  return std::nullopt;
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
