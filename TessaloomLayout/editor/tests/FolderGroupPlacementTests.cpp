/*
 * Table-driven checks of where a group of items lands when dropped into a folder, and of what the
 * folder's pages look like afterwards. Each row gives the starting pages, the items, the drop
 * position, a page limit and a mode flag; one shared runner calls the placement function and
 * compares either the error or the placements and resulting folder. With the flag off, items fill
 * free slots and the apps already there stay where they are. With it on, the drop page is
 * compacted and items go in among its apps. Pages and slots count from 0, and a page holds nine
 * slots.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "TessaloomLayout/editor/EditError.h"
#include "TessaloomLayout/editor/ItemGroupMoveSession.h"
#include "test-support/ThrownError.h"

namespace {

using namespace tessaloom::editor;
using namespace tessaloom::model;
using Slots = std::vector<std::optional<std::string>>;
using Pages = std::vector<Slots>;
using Code = EditError::Case;

// An empty slot inside a page, as opposed to a slot that holds an app id.
const std::optional<std::string> gap;

std::vector<Item> apps(const std::vector<std::string>& ids) {
  std::vector<Item> items;
  for (const auto& id : ids) items.push_back(Item::app(id));
  return items;
}

// `count` apps named prefix0, prefix1, ...
Slots appsNamed(const std::string& prefix, int count) {
  Slots slots;
  for (int i = 0; i < count; ++i) slots.push_back(prefix + std::to_string(i));
  return slots;
}

// A page padded with empty slots to 9.
Slots padded(Slots slots) {
  // resize adds empty optionals up to nine, but would also cut off anything beyond nine, so pass
  // at most nine slots.
  slots.resize(9);
  return slots;
}

// Short form of one expected placement; run() turns it into an in-folder placement of an app item,
// so rows can't expect a widget or folder to land.
struct Landing {
  std::string app;
  int64_t page;
  int64_t slot;
};

// Rows are filled by position, so the order of the fields matters and a new field belongs at the
// end with a default. When error is set, run() looks at neither landings nor result.
struct Case {
  const char* name;
  Pages pages;
  std::vector<Item> items;
  int64_t page;
  std::optional<int64_t> slot;
  int64_t pageLimit;
  bool insertMode;
  std::vector<Landing> landings;               // expected when no error
  std::optional<Pages> result = std::nullopt;  // the folder's pages afterwards, when checked
  std::optional<EditError> error = std::nullopt;
};

// Runs each row against a fresh folder. The folder is const, so changed pages are read from the
// returned value.
void run(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Folder folder{"F", "Folder", c.pages, {}};
    if (c.error) {
      // The result is empty when nothing was thrown, so a call that wrongly succeeds fails the
      // comparison and is reported as "no error".
      const auto error = tessaloom::testing::thrownError<EditError>(
          [&] { ItemGroupMoveSession::folderPlacement(c.items, folder, c.page, c.slot, c.pageLimit, c.insertMode); });
      EXPECT_EQ(error, c.error) << "expected " << caseName(c.error->errorCase()) << ", got "
                                << (error ? caseName(error->errorCase()) : "no error");
      // Skips the success checks, whose unguarded call would throw again for this row.
      continue;
    }
    const auto placed =
        ItemGroupMoveSession::folderPlacement(c.items, folder, c.page, c.slot, c.pageLimit, c.insertMode);
    std::vector<ItemGroupPlacement> expected;
    for (const auto& landing : c.landings)
      expected.push_back(ItemGroupPlacement::inFolder(Item::app(landing.app), landing.page, landing.slot));
    // Vector equality also checks order: placements must come back in the order of the items
    // passed in.
    EXPECT_EQ(placed.placements, expected);
    if (c.result) {
      EXPECT_EQ(placed.folder.pages, *c.result);
    }
    // Placement may change the pages but must keep the folder's id and display name.
    EXPECT_EQ(placed.folder.id, "F");
    EXPECT_EQ(placed.folder.displayName, "Folder");
  }
}

// Shared by the rows with a bad page, slot, item or folder. Page-limit errors are built in their
// own rows because they carry the limit.
const EditError kInvalid(Code::invalidFolderDestination);

TEST(FolderGroupPlacementTest, FillMode) {
  // Slots 0 to 6 are taken and 7 and 8 are free. Starting at slot 7, x and y take those two and w
  // moves to the next page, where p holds slot 0, so w gets slot 1.
  Slots sevenThenGaps = appsNamed("a", 7);
  sevenThenGaps.push_back(gap);
  sevenThenGaps.push_back(gap);
  const Slots full = appsNamed("a", 9);
  // With two pages, index 2 is the one new page that may be opened; 3 and -1 are invalid.
  const Pages twoPages = {appsNamed("a", 9), {"b0", "b1"}};

  run({
      {"free slots from the first, others stay",
       {{"a", "b", gap, "d"}},
       apps({"x", "y", "z"}),
       0,
       std::nullopt,
       15,
       false,
       {{"x", 0, 2}, {"y", 0, 4}, {"z", 0, 5}},
       Pages{{"a", "b", "x", "d", "y", "z", gap, gap, gap}}},
      {"from a slot, on to the next page",
       {sevenThenGaps, {"p"}},
       apps({"x", "y", "w"}),
       0,
       7,
       15,
       false,
       {{"x", 0, 7}, {"y", 0, 8}, {"w", 1, 1}},
       Pages{{"a0", "a1", "a2", "a3", "a4", "a5", "a6", "x", "y"}, padded({"p", "w"})}},
      {"full page at the page limit",
       {full},
       apps({"x"}),
       0,
       std::nullopt,
       1,
       false,
       {},
       std::nullopt,
       EditError::folderPageLimitExceeded(1)},
      {"full page below the page limit",
       {full},
       apps({"x"}),
       0,
       std::nullopt,
       2,
       false,
       {{"x", 1, 0}},
       Pages{full, padded({"x"})}},
      {"one past the last page opens it",
       twoPages,
       apps({"x", "y"}),
       2,
       std::nullopt,
       15,
       false,
       {{"x", 2, 0}, {"y", 2, 1}}},
      {"a slot on a new page is not used", twoPages, apps({"x"}), 2, 5, 15, false, {{"x", 2, 0}}},
      {"two past the last page", twoPages, apps({"x"}), 3, std::nullopt, 15, false, {}, std::nullopt, kInvalid},
      {"negative page", twoPages, apps({"x"}), -1, std::nullopt, 15, false, {}, std::nullopt, kInvalid},
      {"slot 9", {{"a"}}, apps({"x"}), 0, 9, 15, false, {}, std::nullopt, kInvalid},
      {"slot -1", {{"a"}}, apps({"x"}), 0, -1, 15, false, {}, std::nullopt, kInvalid},
      {"no page and no room for one",
       {},
       apps({"x"}),
       0,
       std::nullopt,
       0,
       false,
       {},
       std::nullopt,
       EditError::folderPageLimitExceeded(0)},
      {"a widget", {{"a"}}, {Item::widget("w")}, 0, std::nullopt, 15, false, {}, std::nullopt, kInvalid},
      {"a page of ten slots",
       {appsNamed("a", 10)},
       apps({"x"}),
       0,
       std::nullopt,
       15,
       false,
       {},
       std::nullopt,
       kInvalid},
  });
}

// The drop page is compacted before the slot is applied: a, gap, b, c becomes a, b, c, and
// inserting x and y at 1 gives a, x, y, b, c. Apps already on the page are not pushed off it. With
// eight apps only x fits, even at slot 0, while y and z go to page 1. The drop page comes back
// without trailing gaps, whereas the overflow page is padded to nine. A slot past the last app
// appends, but a negative one is an error.
TEST(FolderGroupPlacementTest, InsertMode) {
  run({
      {"among the apps, closing gaps",
       {{"a", gap, "b", "c"}},
       apps({"x", "y"}),
       0,
       1,
       15,
       true,
       {{"x", 0, 1}, {"y", 0, 2}},
       Pages{{"a", "x", "y", "b", "c"}}},
      {"a slot past the apps appends",
       {{"a", "b", "c"}},
       apps({"x"}),
       0,
       7,
       15,
       true,
       {{"x", 0, 3}},
       Pages{{"a", "b", "c", "x"}}},
      {"no slot appends",
       {{"a", gap, "b"}},
       apps({"x"}),
       0,
       std::nullopt,
       15,
       true,
       {{"x", 0, 2}},
       Pages{{"a", "b", "x"}}},
      {"what does not fit fills the next pages",
       {appsNamed("a", 8)},
       apps({"x", "y", "z"}),
       0,
       0,
       15,
       true,
       {{"x", 0, 0}, {"y", 1, 0}, {"z", 1, 1}},
       Pages{{"x", "a0", "a1", "a2", "a3", "a4", "a5", "a6", "a7"}, padded({"y", "z"})}},
      {"a full drop page sends everything on", {appsNamed("a", 9)}, apps({"x"}), 0, 3, 15, true, {{"x", 1, 0}}},
      {"no items still closes the gaps", {{"a", gap, "b"}}, {}, 0, std::nullopt, 15, true, {}, Pages{{"a", "b"}}},
      {"page count falls back to fill", {{"a"}}, apps({"x"}), 1, std::nullopt, 15, true, {{"x", 1, 0}}},
      {"an app already in the folder", {{"a"}, {"x"}}, apps({"x"}), 0, 0, 15, true, {}, std::nullopt, kInvalid},
      {"negative slot", {{"a"}}, apps({"x"}), 0, -1, 15, true, {}, std::nullopt, kInvalid},
      {"a folder", {{"a"}}, {Item::folder("G")}, 0, 0, 15, true, {}, std::nullopt, kInvalid},
  });
}

}  // namespace
