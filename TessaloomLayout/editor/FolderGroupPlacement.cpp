// Laying several apps into a folder at once: filling free slots from the drop position
// onwards, or sliding them in among the drop page's apps.
#include <algorithm>
#include <string_view>

#include "TessaloomLayout/editor/EditError.h"
#include "TessaloomLayout/editor/FolderAppIntake.h"
#include "TessaloomLayout/editor/ItemGroupMoveSession.h"

namespace tessaloom::editor {

using namespace model;

namespace {

using Slots = std::vector<std::optional<std::string>>;

constexpr int64_t kLastSlot = FolderAppIntake::slotsPerPage - 1;

[[noreturn]] void refuseDestination() { throw EditError(EditError::Case::invalidFolderDestination); }

// Puts each app into the first free slot from (page, slot) onwards, opening pages at the
// end while the limit allows. A given slot is checked only on an existing page.
void fill(std::vector<Item>::const_iterator first, std::vector<Item>::const_iterator last, FolderGroupPlacement& out,
          int64_t page, std::optional<int64_t> givenSlot, int64_t pageLimit) {
  // The search position (p, s) carries over from app to app, so each later search starts behind
  // the slot chosen before it.
  int64_t p = page;
  int64_t s = givenSlot.value_or(0);
  bool atGivenSlot = givenSlot.has_value();
  for (auto item = first; item != last; ++item) {
    // Counted again for each app, because the previous placement may have opened a page.
    const int64_t pageCount = static_cast<int64_t>(out.folder.pages.size());
    std::optional<int64_t> chosen;
    if (p >= 0 && p < pageCount) {
      // Only the first app can start at the caller's slot. Later starts are computed below and
      // stay within 0 to 8.
      if (atGivenSlot && (s < 0 || s > kLastSlot)) refuseDestination();
      for (; p < pageCount && !chosen; ++p, s = 0) {
        const Slots& slots = out.folder.pages[static_cast<size_t>(p)];
        for (int64_t t = s; t <= kLastSlot; ++t) {
          // A page may store fewer than nine slots, and positions past its stored end count as
          // free. On [A, none, B] a search from slot 0 chooses 1, and one from slot 2 chooses 3.
          if (t >= static_cast<int64_t>(slots.size()) || !slots[static_cast<size_t>(t)]) {
            chosen = t;
            break;
          }
        }
        // Leaves before the loop's ++p runs, so p still names the page of the chosen slot.
        if (chosen) break;
      }
    }
    if (!chosen) {
      // A search that ran through the last page ends with p equal to the page count, which asks
      // for a new page. A negative page or one further past the end is refused.
      if (p != pageCount) refuseDestination();
      if (pageCount >= pageLimit) throw EditError::folderPageLimitExceeded(pageLimit);
      chosen = 0;
    }
    out.folder = FolderAppIntake::intakePlacement(item->id, out.folder, p, *chosen, pageLimit);
    out.placements.push_back(ItemGroupPlacement::inFolder(*item, p, *chosen));
    // After slot 7 the next search starts at slot 8 of the same page; after slot 8 it starts at
    // slot 0 of the next page.
    if (*chosen < kLastSlot) {
      s = *chosen + 1;
    } else {
      ++p;
      s = 0;
    }
    atGivenSlot = false;
  }
}

}  // namespace

// Works on a copy of the folder and returns it with one placement per item, in the order of the
// items. A refusal leaves the caller's folder untouched.
FolderGroupPlacement ItemGroupMoveSession::folderPlacement(const std::vector<Item>& items, const Folder& folder,
                                                           int64_t page, std::optional<int64_t> slot, int64_t pageLimit,
                                                           bool insertMode) {
  for (const Item& item : items)
    if (item.kind != Item::Kind::app) refuseDestination();
  for (const Slots& slots : folder.pages)
    if (static_cast<int64_t>(slots.size()) > FolderAppIntake::slotsPerPage) refuseDestination();

  FolderGroupPlacement out{folder, {}};
  out.placements.reserve(items.size());
  const int64_t pageCount = static_cast<int64_t>(folder.pages.size());
  // Insertion needs an existing page to slide into; any other page index goes to fill, which opens
  // a new page or refuses.
  if (!insertMode || page < 0 || page >= pageCount) {
    fill(items.begin(), items.end(), out, page, slot, pageLimit);
    return out;
  }

  // Insertion writes ids straight into the page without going through intakePlacement, so an app
  // already in the folder has to be refused here.
  for (const Slots& slots : folder.pages) {
    for (const auto& id : slots) {
      if (id && std::any_of(items.begin(), items.end(), [&](const Item& item) { return sameText(item.id, *id); }))
        refuseDestination();
    }
  }
  if (slot && *slot < 0) refuseDestination();

  Slots& dropPage = out.folder.pages[static_cast<size_t>(page)];
  // Gaps are removed first, so that the page size is the number of apps and positions run without
  // holes.
  std::erase_if(dropPage, [](const auto& id) { return !id.has_value(); });
  const int64_t appCount = static_cast<int64_t>(dropPage.size());
  const int64_t room = std::max<int64_t>(0, FolderAppIntake::slotsPerPage - appCount);
  // With 7 apps on the page and 4 items dropped at slot 2, there is room for 2: they take slots 2
  // and 3, and the other 2 items go on to the next page.
  const int64_t inserted = std::min(room, static_cast<int64_t>(items.size()));
  const int64_t at = slot ? std::min(appCount, *slot) : appCount;

  for (int64_t i = 0; i < inserted; ++i) {
    const Item& item = items[static_cast<size_t>(i)];
    dropPage.insert(dropPage.begin() + at + i, item.id);
    out.placements.push_back(ItemGroupPlacement::inFolder(item, page, at + i));
  }
  // Apps already on the drop page are never pushed off it; only new items overflow. If none are
  // left over, fill does nothing, even when the next page does not exist.
  fill(items.begin() + inserted, items.end(), out, page + 1, std::nullopt, pageLimit);
  return out;
}

}  // namespace tessaloom::editor
