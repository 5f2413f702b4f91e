// Helpers for validator tests: readable issue lists for failure messages, and in-place
// changes of one placement of a layout copy.
#pragma once

#include <string>
#include <vector>

#include "TessaloomLayout/editor/LayoutIssue.h"
#include "TessaloomLayout/model/Layout.h"

namespace tessaloom::testing {

// "overlap(page=p1, item=app:a, second=app:b)": the case name and every payload field
// that the case carries. Two issues describe alike exactly when they are equal (up to
// canonically equivalent text).
std::string describe(const editor::LayoutIssue& issue);
std::vector<std::string> describe(const editor::LayoutIssues& issues);

// The first placement of `item` on the layout's pages, made editable (the pages and that
// page's placements are copied first when shared). Throws std::logic_error when the item
// stands on no page.
model::Placement& editPlacement(model::Layout& layout, const model::Item& item);

// Removes the first placement of `item` from the layout's pages and returns it. Throws
// std::logic_error when the item stands on no page.
model::Placement removePlacement(model::Layout& layout, const model::Item& item);

// The page with `id`, made editable. Throws std::logic_error when there is none.
model::Page& editPage(model::Layout& layout, const std::string& id);

}  // namespace tessaloom::testing
