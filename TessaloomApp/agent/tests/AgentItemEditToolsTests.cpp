// The single-edit tools through the real dispatcher and workspace model: where each edit
// lands, what each refusal says, and that a refusal leaves the draft, its Undo history and
// the revision exactly as they were.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "TessaloomApp/agent/tests/AgentEditToolsFixture.h"
#include "TessaloomApp/workspace/WorkspaceDraft.h"
#include "test-support/LayoutBuilder.h"

namespace tessaloom::testing {
namespace {

using agent::JSONArray;
using agent::JSONObject;
using agent::JSONValue;
using model::Item;

// Builders for the typed JSON arguments of move_item. The kind field decides which other fields go
// with it: a folder destination carries folderID, page and slot, a page destination pageID, column
// and row.
JSONValue itemRef(const char* kind, const char* id) { return JSONObject{{"kind", kind}, {"id", id}}; }
JSONValue folderSlot(const char* folderID, int page, int slot) {
  return JSONObject{{"kind", "folder"}, {"folderID", folderID}, {"page", page}, {"slot", slot}};
}
JSONValue pageCell(const char* pageID, int column, int row) {
  return JSONObject{{"kind", "page"}, {"pageID", pageID}, {"column", column}, {"row", row}};
}

// The returned reference points into the layout passed in and must not outlive it. An unknown id
// throws, so a check on a missing folder fails with its id instead of reading something invalid.
const model::Folder& folderOf(const model::Layout& layout, const std::string& id) {
  for (const model::Folder& folder : layout.folders) {
    if (folder.id == id) return folder;
  }
  throw std::logic_error("no folder " + id);
}

// One sentence covers several causes, so a match on this text does not tell which of them led to
// the refusal.
constexpr const char* kFolderSlot = "That folder slot is occupied, past the page, or not available for this item.";
// Shared by both Dock kinds: dock swaps with an item already there, while dockInsertion adds one
// and so needs room.
constexpr const char* kDock =
    "That Dock destination is not valid: dock needs an occupied Dock index (it swaps), and dockInsertion needs index 0 "
    "through the current Dock count plus spare Dock capacity.";
constexpr const char* kPageOrder = "The page order or insertion index is not valid.";
constexpr const char* kDisallowedNameCharacters =
    "Page and folder names can't contain control characters or text-direction controls.";

struct EditRefusalCase {
  // Becomes part of the test's name, so it must be unique within the list and made of letters and
  // digits, as gtest requires.
  const char* name;
  const char* tool;
  // A function, so the JSON is built inside the running test and not while the cases are being
  // registered.
  std::function<JSONObject()> arguments;
  const char* code;
  const char* message;  // none: only the code is checked
};

// A class of its own, so that the TEST_F tests further down can use the plain fixture without a
// parameter.
class ItemEditRefusalTest : public AgentEditToolsTest, public ::testing::WithParamInterface<EditRefusalCase> {};

TEST_P(ItemEditRefusalTest, RefusesAndLeavesTheDraftHistoryAndRevision) {
  loadEditRead();
  // Without this step the Undo history could be empty, and a refusal that cleared it would go
  // unnoticed. The step also matters to the cases: the layout read has the three pages p1, p2 and
  // p3, so each refused call meets a draft of four pages.
  ASSERT_EQ(call("create_page", {{"index", 3}}).member("error"), JSONValue()) << "one Undo step to keep";
  // A copy of the editor, not the pointer, because comparing through the pointer afterwards would
  // compare the editor with itself.
  const editor::LayoutEditor editorBefore = *model->draft().editor().get();
  // Read after create_page, which raises the revision itself. Taken earlier, it would differ even
  // when the refusal changed nothing.
  const uint64_t revision = model->sessionRevision();

  const JSONValue reply = call(GetParam().tool, GetParam().arguments());

  // The whole reply is printed on a mismatch, since the code alone seldom shows which check
  // answered.
  EXPECT_EQ(text(reply.member("error").member("code")), GetParam().code) << text(reply);
  if (GetParam().message != nullptr) {
    EXPECT_EQ(text(reply.member("error").member("message")), GetParam().message);
  }
  EXPECT_TRUE(*model->draft().editor().get() == editorBefore);
  EXPECT_EQ(model->sessionRevision(), revision);
  // A refusal still reports the current revision, so the caller can go on from it without reading
  // the layout again.
  EXPECT_EQ(reply.member("revision"), JSONValue(revision));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ItemEditRefusalTest,
    ::testing::Values(
        EditRefusalCase{"FullFolderPage", "move_item",
                        [] {
                          return JSONObject{{"item", itemRef("app", "a")}, {"destination", folderSlot("full", 0, 0)}};
                        },
                        "EDIT_REFUSED", kFolderSlot},
        EditRefusalCase{"EmptyDockPosition", "move_item",
                        [] {
                          // A dock destination swaps with the item at that index. Nothing sits at
                          // index 4, so there is nothing to swap with.
                          return JSONObject{{"item", itemRef("app", "a")},
                                            {"destination", JSONObject{{"kind", "dock"}, {"index", 4}}}};
                        },
                        "EDIT_REFUSED", kDock},
        EditRefusalCase{"InsertionIntoFullDock", "move_item",
                        [] {
                          // Index 0 lies within the range the message gives, which leaves the lack
                          // of spare Dock capacity as the reason.
                          return JSONObject{{"item", itemRef("app", "a")},
                                            {"destination", JSONObject{{"kind", "dockInsertion"}, {"index", 0}}}};
                        },
                        "EDIT_REFUSED", kDock},
        EditRefusalCase{"WidgetOffAnchor", "move_item",
                        [] {
                          // The same widget is accepted at column 2, row 4 of p1 in the edit cases
                          // below. Here the start cell is refused with a code of its own, so a
                          // caller can tell a bad widget position from other refusals.
                          return JSONObject{{"item", itemRef("widget", "w")}, {"destination", pageCell("p3", 0, 1)}};
                        },
                        "WIDGET_POSITION_REFUSED", nullptr},
        EditRefusalCase{"FolderMoveOfAnItemNowhere", "move_item",
                        [] {
                          // An app that is nowhere in the layout is answered as a bad argument,
                          // unlike an unknown page or folder, which gives EDIT_REFUSED and names
                          // the id.
                          return JSONObject{{"item", itemRef("app", "zz")}, {"destination", folderSlot("f", 0, 0)}};
                        },
                        "INVALID_ARGUMENT", "Supply the required typed identifiers and destination fields."},
        EditRefusalCase{"PageMissingFromOrder", "reorder_pages",
                        [] {
                          // These are all the pages that were read, but the draft also holds the
                          // one created at the start of the test. An order must name each page of
                          // the draft, so three ids for four pages are refused.
                          return JSONObject{{"pageIDs", JSONArray{"p2", "p1", "p3"}}};
                        },
                        "EDIT_REFUSED", kPageOrder},
        EditRefusalCase{"PageIndexPastTheEnd", "create_page",
                        [] {
                          // With four pages in the draft, indexes 0 to 4 are insertion points, 4
                          // being the end. Index 6 lies beyond them.
                          return JSONObject{{"index", 6}};
                        },
                        "EDIT_REFUSED", kPageOrder},
        EditRefusalCase{"BlankFolderName", "create_folder",
                        [] {
                          // Names are trimmed, so three spaces leave an empty name. A folder
                          // cannot be created with one, whereas an empty name given to rename_page
                          // clears the custom name.
                          return JSONObject{{"name", "   "}, {"pageID", "p3"}, {"column", 0}, {"row", 0}};
                        },
                        "EDIT_REFUSED", "The name is empty or too long."},
        EditRefusalCase{"PageNameTooLong", "rename_page",
                        [] {
                          // One character over the limit of 64, the shortest name that is too
                          // long. Length is refused as INVALID_ARGUMENT, while a blank folder name
                          // gets EDIT_REFUSED.
                          return JSONObject{{"pageID", "p1"}, {"name", std::string(65, 'x')}};
                        },
                        "INVALID_ARGUMENT", "Page and folder names can be at most 64 characters."},
        EditRefusalCase{"FolderNameWithControlCharacters", "create_folder",
                        [] {
                          // The explicit length keeps the embedded NUL, since a plain literal
                          // would end after "A". The 9 bytes are A, NUL, B, newline and C, then
                          // three for U+202E in UTF-8, and D. The length must be changed along
                          // with the literal.
                          return JSONObject{
                              {"name", std::string("A\0B\nC\u202eD", 9)}, {"pageID", "p3"}, {"column", 0}, {"row", 0}};
                        },
                        "INVALID_ARGUMENT", kDisallowedNameCharacters},
        EditRefusalCase{"PageNameWithControlCharacters", "rename_page",
                        [] {
                          // Counted the same way: P, NUL and newline are three bytes and U+202E
                          // another three, which makes 6.
                          return JSONObject{{"pageID", "p1"}, {"name", std::string("P\0\n\u202e", 6)}};
                        },
                        "INVALID_ARGUMENT", kDisallowedNameCharacters},
        EditRefusalCase{"FolderRenameWithAnIsolate", "rename_folder",
                        [] {
                          // U+2066 is a direction isolate, not an override like U+202E, and the
                          // name holds no control character. The case shows that isolates are
                          // refused on their own.
                          return JSONObject{{"folderID", "full"}, {"name", "Work\u2066"}};
                        },
                        "INVALID_ARGUMENT", kDisallowedNameCharacters},
        EditRefusalCase{"UnknownPage", "delete_page",
                        [] {
                          // The refusal repeats the id it was given, so the caller can see which
                          // one failed. The two unknown folder cases below expect the same.
                          return JSONObject{{"pageID", "zz"}};
                        },
                        "EDIT_REFUSED", "Page zz was not found in the working layout."},
        EditRefusalCase{"UnknownFolder", "rename_folder",
                        [] {
                          return JSONObject{{"folderID", "zz"}, {"name", "X"}};
                        },
                        "EDIT_REFUSED", "Folder zz was not found in the working layout."},
        EditRefusalCase{"UnknownFolderToDelete", "delete_folder",
                        [] {
                          return JSONObject{{"folderID", "zz"}};
                        },
                        "EDIT_REFUSED", "Folder zz was not found in the working layout."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AgentEditToolsTest, EveryEditWithoutAReadIsNotLoaded) {
  const uint64_t revision = model->sessionRevision();
  // The arguments are complete and well formed, so the missing layout is the only thing left to
  // refuse. A new editing tool needs a row here to be covered.
  const std::vector<std::pair<const char*, JSONObject>> calls = {
      {"move_item", {{"item", itemRef("app", "a")}, {"destination", JSONObject{{"kind", "bank"}}}}},
      {"reorder_pages", {{"pageIDs", JSONArray{"p1"}}}},
      {"create_page", {{"index", 0}}},
      {"rename_page", {{"pageID", "p1"}, {"name", "X"}}},
      {"delete_page", {{"pageID", "p1"}}},
      {"create_folder", {{"name", "X"}, {"pageID", "p1"}, {"column", 0}, {"row", 0}}},
      {"rename_folder", {{"folderID", "f"}, {"name", "X"}}},
      {"delete_folder", {{"folderID", "f"}}},
  };
  for (const auto& [tool, arguments] : calls) {
    SCOPED_TRACE(tool);
    expectError(call(tool, arguments), "NOT_LOADED", "No iPhone layout is loaded in this session.");
  }
  EXPECT_EQ(model->sessionRevision(), revision);
  // A refused call must not create an editor as a side effect either.
  EXPECT_FALSE(model->draft().editor().get());
}

// Where each accepted edit puts things.
struct EditCase {
  const char* name;
  const char* tool;
  std::function<JSONObject()> arguments;
  // Gets the reply as well as the draft, because ids of new pages and folders are made by the tool
  // and can be learned only from the reply.
  std::function<void(const model::Layout& draft, const JSONValue& reply)> check;
};

class ItemEditTest : public AgentEditToolsTest, public ::testing::WithParamInterface<EditCase> {};

// Checks what each accepted edit has in common, then leaves the position to the case: the reply
// says changed and undoable, and the revision moves by exactly one.
TEST_P(ItemEditTest, LandsWhereTheToolSays) {
  loadEditRead();
  const uint64_t revision = model->sessionRevision();
  const JSONValue reply = call(GetParam().tool, GetParam().arguments());
  // Stops here on an error, since the checks below assume the edit took place and would read pages
  // or folders that are not there.
  ASSERT_EQ(reply.member("error"), JSONValue()) << text(reply);
  EXPECT_EQ(reply.member("changed"), JSONValue(true));
  EXPECT_EQ(reply.member("canUndo"), JSONValue(true));
  EXPECT_EQ(model->sessionRevision(), revision + 1);
  EXPECT_EQ(reply.member("revision"), JSONValue(revision + 1));
  GetParam().check(draft(), reply);
}

using Slots = std::vector<std::optional<std::string>>;

// The slots up to the last app.
Slots occupied(Slots slots) {
  while (!slots.empty() && !slots.back()) slots.pop_back();
  // Only empty slots at the end are dropped, so a gap between apps still shows: c, empty, d, empty
  // becomes c, empty, d. A page without apps gives an empty list.
  return slots;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ItemEditTest,
    ::testing::Values(
        EditCase{"AppFromAPageFillsTheFirstVacancy", "move_item",
                 [] {
                   // Slot 7 is asked for, but an app coming from a page goes to the first free
                   // slot. Folder f holds c, d and e in slots 0 to 2, so b lands in slot 3.
                   return JSONObject{{"item", itemRef("app", "b")}, {"destination", folderSlot("f", 0, 7)}};
                 },
                 [](const model::Layout& draft, const JSONValue&) {
                   EXPECT_EQ(occupied(folderOf(draft, "f").pages[0]), (Slots{"c", "d", "e", "b"}));
                 }},
        EditCase{"AppInAFolderGoesToTheNamedSlot", "move_item",
                 [] {
                   // n9 comes from another folder, and here the slot is honoured: n9 takes slot 1,
                   // while d and e each move one slot along.
                   return JSONObject{{"item", itemRef("app", "n9")}, {"destination", folderSlot("f", 0, 1)}};
                 },
                 [](const model::Layout& draft, const JSONValue&) {
                   EXPECT_EQ(occupied(folderOf(draft, "f").pages[0]), (Slots{"c", "n9", "d", "e"}));
                 }},
        EditCase{"WidgetToAnotherAnchor", "move_item",
                 [] {
                   // The rectangle is column, row, width and height. The move changes the first
                   // two and leaves the widget's size at 2 by 2.
                   return JSONObject{{"item", itemRef("widget", "w")}, {"destination", pageCell("p1", 2, 4)}};
                 },
                 [](const model::Layout& draft, const JSONValue&) {
                   const model::Placement* placed = placementOn(draft, "p1", Item::widget("w"));
                   ASSERT_NE(placed, nullptr);
                   EXPECT_EQ(placed->cells, (model::CellRect{2, 4, 2, 2}));
                 }},
        EditCase{"OccupiedDockIndexSwaps", "move_item",
                 [] {
                   // A swap must lose neither item: a takes Dock index 1, and k2, which gives it
                   // up, must turn up on page p1.
                   return JSONObject{{"item", itemRef("app", "a")},
                                     {"destination", JSONObject{{"kind", "dock"}, {"index", 1}}}};
                 },
                 [](const model::Layout& draft, const JSONValue&) {
                   EXPECT_EQ(draft.dock->at(1), Item::app("a"));
                   EXPECT_NE(placementOn(draft, "p1", Item::app("k2")), nullptr);
                 }},
        EditCase{"ToTheBank", "move_item",
                 [] {
                   // The bank is compared as a whole, so this also shows that it held nothing
                   // before the edit.
                   return JSONObject{{"item", itemRef("app", "a")}, {"destination", JSONObject{{"kind", "bank"}}}};
                 },
                 [](const model::Layout& draft, const JSONValue&) {
                   EXPECT_EQ(*draft.bank, std::vector<Item>{Item::app("a")});
                 }},
        EditCase{"ReorderPages", "reorder_pages",
                 [] {
                   return JSONObject{{"pageIDs", JSONArray{"p3", "p1", "p2"}}};
                 },
                 [](const model::Layout& draft, const JSONValue&) { EXPECT_EQ(draft.pages->front().id, "p3"); }},
        EditCase{"CreatePageAtTheEnd", "create_page",
                 [] {
                   // An index equal to the page count is allowed and appends. The reply must carry
                   // the id of that last page.
                   return JSONObject{{"index", 3}};
                 },
                 [](const model::Layout& draft, const JSONValue& reply) {
                   ASSERT_EQ(draft.pages->size(), 4u);
                   EXPECT_EQ(reply.member("pageID"), JSONValue(draft.pages->back().id));
                 }},
        EditCase{"RenamePage", "rename_page",
                 [] {
                   // The spaces around the name are trimmed before it is stored.
                   return JSONObject{{"pageID", "p2"}, {"name", " Work "}};
                 },
                 [](const model::Layout& draft, const JSONValue&) {
                   EXPECT_EQ(draft.pages->at(1).customName, std::optional<std::string>("Work"));
                 }},
        EditCase{"DeletePage", "delete_page",
                 [] {
                   // Apps on a deleted page are not lost: b moves from p2 to the bank.
                   return JSONObject{{"pageID", "p2"}};
                 },
                 [](const model::Layout& draft, const JSONValue&) {
                   EXPECT_EQ(draft.pages->size(), 2u);
                   EXPECT_EQ(*draft.bank, std::vector<Item>{Item::app("b")});
                 }},
        EditCase{"CreateFolder", "create_folder",
                 [] {
                   // The new folder takes a single cell at the given column and row. Its id comes
                   // from the reply and is used to find both the folder and its placement.
                   return JSONObject{{"name", " Games "}, {"pageID", "p3"}, {"column", 1}, {"row", 2}};
                 },
                 [](const model::Layout& draft, const JSONValue& reply) {
                   const std::string id = text(reply.member("folderID"));
                   EXPECT_EQ(folderOf(draft, id).displayName, std::optional<std::string>("Games"));
                   const model::Placement* placed = placementOn(draft, "p3", Item::folder(id));
                   ASSERT_NE(placed, nullptr);
                   EXPECT_EQ(placed->cells, (model::CellRect{1, 2, 1, 1}));
                 }},
        EditCase{"RenameFolder", "rename_folder",
                 [] {
                   return JSONObject{{"folderID", "f"}, {"name", "Utilities"}};
                 },
                 [](const model::Layout& draft, const JSONValue&) {
                   EXPECT_EQ(folderOf(draft, "f").displayName, std::optional<std::string>("Utilities"));
                 }},
        EditCase{"DeleteFolderBanksItsApps", "delete_folder",
                 [] {
                   // The apps reach the bank in their slot order, c, d, e, and the comparison
                   // depends on that order.
                   return JSONObject{{"folderID", "f"}};
                 },
                 [](const model::Layout& draft, const JSONValue&) {
                   EXPECT_EQ(*draft.bank, (std::vector<Item>{Item::app("c"), Item::app("d"), Item::app("e")}));
                 }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AgentEditToolsTest, RenamingAPageWithAnEmptyNameClearsItsCustomName) {
  loadEditRead();
  // Gives the page a custom name first, otherwise a rename that did nothing would pass as well.
  ASSERT_EQ(call("rename_page", {{"pageID", "p2"}, {"name", "Work"}}).member("error"), JSONValue());
  const JSONValue reply = call("rename_page", {{"pageID", "p2"}, {"name", ""}});
  ASSERT_EQ(reply.member("error"), JSONValue()) << text(reply);
  EXPECT_EQ(draft().pages->at(1).customName, std::nullopt);
}

TEST_F(AgentEditToolsTest, DetailsAreFoldedIntoASummaryUnlessAskedFor) {
  loadEditRead();
  const JSONValue detailed = call("create_page", {{"index", 0}, {"includeDetails", true}});
  // Keys are compared in byte order, which is why changeSummary comes before changed in the second
  // list: a capital S sorts before a small d.
  EXPECT_EQ(keysOf(detailed),
            (std::vector<std::string>{"canUndo", "changed", "diff", "pageID", "revision", "sessionID", "workspace"}));
  EXPECT_EQ(detailed.member("workspace").member("view"), JSONValue("working"));

  const JSONValue compact = call("create_page", {{"index", 0}});
  EXPECT_EQ(keysOf(compact), (std::vector<std::string>{"canUndo", "changeSummary", "changed", "detailsAvailable",
                                                       "nextAction", "pageID", "revision", "sessionID"}));
  // Inserting at index 0 shifts the pages behind it, yet the summary counts only one page as
  // changed.
  EXPECT_EQ(compact.member("changeSummary").member("changedPageCount"), JSONValue(1));
}

TEST_F(AgentEditToolsTest, CancelEditingClosesGesturesAndKeepsTheDraft) {
  loadEditRead();
  ASSERT_EQ(call("create_page", {{"index", 3}}).member("error"), JSONValue());
  // Opens a rename without finishing it, so that cancel_editing has a gesture to close.
  model->draft().beginPageRename("p1");
  ASSERT_TRUE(model->draft().pageRenameID().get());
  // Taken while the rename is open, after the page was created, so the later comparison covers the
  // created page and its Undo step.
  const editor::LayoutEditor editorBefore = *model->draft().editor().get();

  const JSONValue reply = call("cancel_editing");

  EXPECT_EQ(reply.member("cancelled"), JSONValue(true));
  // The Undo step from create_page is still there: cancelling closes what is open but does not
  // take back finished edits.
  EXPECT_EQ(reply.member("canUndo"), JSONValue(true));
  EXPECT_FALSE(model->draft().pageRenameID().get());
  EXPECT_TRUE(*model->draft().editor().get() == editorBefore);
}

}  // namespace
}  // namespace tessaloom::testing
