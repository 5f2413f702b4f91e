/*
 * Turns validator issues into text and edits single placements or pages of a layout in place. The
 * placement helpers first locate the item by a read-only search, then go through edit() at each
 * level, so that a layout sharing its pages with another does not change the other one.
 */
#include "test-support/ValidatorFixtures.h"

#include <stdexcept>

namespace tessaloom::testing {

using namespace model;
using namespace editor;

namespace {

std::string describe(const Item& item) { return std::string(rawValue(item.kind)) + ":" + item.id; }

struct PageAndIndex {
  size_t page;
  size_t placement;
};

// Answers indices rather than a reference, because edit() may copy shared pages and a reference
// found before that would point into the old ones. Pages and placements are searched in order, so
// of duplicates the first wins.
PageAndIndex find(const Layout& layout, const Item& item) {
  for (size_t p = 0; p < layout.pages.size(); ++p) {
    const auto& placements = layout.pages[p].placements.get();
    for (size_t i = 0; i < placements.size(); ++i) {
      if (placements[i].item == item) return {p, i};
    }
  }
  throw std::logic_error("no placement of " + describe(item));
}

}  // namespace

std::string describe(const LayoutIssue& issue) {
  std::string fields;
  const auto add = [&](const char* label, const std::string& value) {
    if (!fields.empty()) fields += ", ";
    fields += std::string(label) + "=" + value;
  };
  if (!issue.kind.empty()) add("kind", issue.kind);
  // An empty id is itself the finding for this code, so it is still printed, as
  // "invalidIdentifier(id='')"; elsewhere an empty id means the field is unused.
  if (!issue.id.empty() || issue.code == LayoutIssue::Code::invalidIdentifier) add("id", "'" + issue.id + "'");
  if (!issue.page.empty()) add("page", issue.page);
  if (!issue.folderID.empty()) add("folderID", issue.folderID);
  if (issue.item) add("item", describe(*issue.item));
  if (issue.second) add("second", describe(*issue.second));
  if (!issue.container.empty()) add("container", issue.container);
  // Zero normally means the field is unused, but an occurrence count of 0 is a real value and is
  // shown as "count=0".
  if (issue.count != 0 || issue.code == LayoutIssue::Code::occurrenceCount) add("count", std::to_string(issue.count));
  if (issue.maximum != 0 || issue.code == LayoutIssue::Code::folderPageLimitExceeded)
    add("maximum", std::to_string(issue.maximum));
  return std::string(caseName(issue.code)) + "(" + fields + ")";
}

std::vector<std::string> describe(const LayoutIssues& issues) {
  std::vector<std::string> out;
  for (const LayoutIssue& issue : issues) out.push_back(describe(issue));
  return out;
}

Placement& editPlacement(Layout& layout, const Item& item) {
  const auto [p, i] = find(layout, item);
  return layout.pages.edit()[p].placements.edit()[i];
}

Placement removePlacement(Layout& layout, const Item& item) {
  const auto [p, i] = find(layout, item);
  auto& placements = layout.pages.edit()[p].placements.edit();
  // Copied out before the erase, which shifts the later placements down over this slot.
  Placement removed = placements[i];
  placements.erase(placements.begin() + static_cast<std::ptrdiff_t>(i));
  return removed;
}

Page& editPage(Layout& layout, const std::string& id) {
  for (Page& page : layout.pages.edit()) {
    if (page.id == id) return page;
  }
  throw std::logic_error("no page " + id);
}

}  // namespace tessaloom::testing
