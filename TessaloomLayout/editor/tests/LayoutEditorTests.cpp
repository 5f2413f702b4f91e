/*
 * Checks what the editor accepts at creation, how commit, undo, reset and draft restore shape its
 * history, how it adopts new provenance, and how pages are reordered, inserted, deleted and
 * renamed. The tests start from one small captured layout, apply edits and compare whole layouts
 * or full issue lists, so an unexpected extra change or issue also fails. A change that takes
 * effect is expected to add one history entry, while a no-op or a refusal adds none. Adopting
 * provenance is the exception: it rewrites the existing entries and adds none.
 */
#include <gtest/gtest.h>

#include "TessaloomLayout/editor/LayoutEditor.h"
#include "platform/crypto/Uuid.h"
#include "test-support/EditorFixtures.h"
#include "test-support/LayoutBuilder.h"
#include "test-support/ThrownError.h"

using namespace tessaloom::editor;
using namespace tessaloom::model;
namespace fx = tessaloom::testing;
using fx::at;
using Code = EditError::Case;

namespace {

// A captured layout: p1 holds an app, a 2 x 2 widget and an unresolved unknown item; p2
// one app; p3 nothing; one app in the Dock, one in the App Bank.
Layout editorLayout() {
  // Each item occurs once across the pages, the unresolved strip, the Dock and the App Bank. Tests
  // that add a second occurrence rely on this to get occurrenceCount as the sole issue.
  return fx::LayoutBuilder()
      .apps({"a", "b", "c", "d"})
      .widget("w", "small")
      .unknown("u")
      .page("p1", {at(Item::app("a"), 0, 0), at(Item::widget("w"), 0, 1, 2, 2)}, {Item::unknown("u")})
      .page("p2", {at(Item::app("b"), 0, 0)})
      .page("p3", {})
      .dock({Item::app("c")})
      .bank({Item::app("d")})
      .captured();
}

// The ids come in page order, so comparing the result checks the order as well as the set of
// pages.
std::vector<std::string> pageIDs(const Layout& layout) {
  std::vector<std::string> ids;
  for (const auto& page : layout.pages) ids.push_back(page.id);
  return ids;
}

// Throws when the page is missing, so a wrong id fails the test and gives no reference to misuse.
// The result refers into the given layout and must not outlive it.
const Page& page(const Layout& layout, const std::string& id) {
  for (const auto& p : layout.pages)
    if (p.id == id) return p;
  throw std::logic_error("no page " + id);
}

// Takes its argument by value, so the caller's layout keeps its provenance.
Layout withoutAcquisition(Layout layout) {
  layout.acquisition.reset();
  return layout;
}

}  // namespace

// --- Creation ---

TEST(LayoutEditorCreation, ValidatesAtTheGivenStage) {
  Layout layout = editorLayout();
  LayoutEditor editor(layout);
  EXPECT_EQ(editor.original(), layout);
  EXPECT_EQ(editor.current(), layout);
  EXPECT_FALSE(editor.canUndo());

  // The App Bank holds an app: acceptable while editing, not as a finished proposal.
  EXPECT_EQ(fx::validationIssuesOf([&] { LayoutEditor::initCompleteProposal(layout); }),
            std::vector<std::string>{"bankNotEmpty"});

  // App a already stands on p1, so adding it to the App Bank makes two occurrences. That is
  // refused even at the editing stage.
  Layout twice = layout;
  twice.bank.edit().push_back(Item::app("a"));
  EXPECT_EQ(fx::validationIssuesOf([&] { LayoutEditor{twice}; }), std::vector<std::string>{"occurrenceCount"});
}

// --- History ---

TEST(LayoutEditorHistory, CommittingTheCurrentLayoutAddsNoEntry) {
  LayoutEditor editor(editorLayout());
  editor.commit(editor.current(), false);
  EXPECT_FALSE(editor.canUndo());

  editor.renamePage("p2", "Work");
  // Commits a copy this time: an equal layout counts as no change, so the single entry below is
  // the one from the rename.
  editor.commit(Layout(editor.current()), true);
  EXPECT_EQ(editor.history().size(), 1u);
}

TEST(LayoutEditorHistory, UndoStepsBackOneEditAtATime) {
  Layout start = editorLayout();
  LayoutEditor editor(start);
  editor.renamePage("p2", "Work");
  // A copy of the state between the two edits, which the first undo must reproduce.
  Layout renamed = editor.current();
  editor.moveItem(Item::app("b"), MoveDestination::page("p2", 1, 0));
  EXPECT_EQ(editor.history().size(), 2u);

  EXPECT_TRUE(editor.undo());
  EXPECT_EQ(editor.current(), renamed);
  EXPECT_TRUE(editor.undo());
  EXPECT_EQ(editor.current(), start);
  // With the history used up, undo reports false and leaves the current layout alone.
  EXPECT_FALSE(editor.undo());
  EXPECT_EQ(editor.current(), start);
  EXPECT_EQ(editor.original(), start);
}

TEST(LayoutEditorHistory, RefusedCommitLeavesTheEditorUnchanged) {
  LayoutEditor editor(editorLayout());
  editor.renamePage("p2", "Work");
  // Taken after the rename, so the editor has an entry in its history that a refused commit could
  // disturb.
  LayoutEditor before = editor;
  Layout candidate = editor.current();
  // A display name belongs to the app's definition, which a commit must carry over unchanged.
  // Nothing else differs from the current layout, so one issue is expected.
  candidate.apps.edit()[0].displayName = "Renamed";
  EXPECT_EQ(fx::validationIssuesOf([&] { editor.commit(candidate, true); }),
            std::vector<std::string>{"appDefinitionsChanged"});
  EXPECT_EQ(editor, before);
}

TEST(LayoutEditorHistory, ResetIsOneUndoableStep) {
  Layout start = editorLayout();
  LayoutEditor editor(start);
  // The current layout still equals the original, so this reset has nothing to do and adds no
  // entry.
  editor.resetToOriginal();
  EXPECT_FALSE(editor.canUndo());

  editor.renamePage("p2", "Work");
  Layout edited = editor.current();
  // A reset is recorded like an edit and does not clear the history. The rename and the reset make
  // two entries, and one undo brings the rename back.
  editor.resetToOriginal();
  EXPECT_EQ(editor.current(), start);
  EXPECT_EQ(editor.history().size(), 2u);
  EXPECT_TRUE(editor.undo());
  EXPECT_EQ(editor.current(), edited);
}

TEST(LayoutEditorHistory, RestoreDraftChecksAgainstTheOriginal) {
  Layout start = editorLayout();
  // The saved draft renamed p2 and left the captured app b where the phone had it.
  Layout draft = start;
  draft.pages.edit()[1].customName = "Work";

  LayoutEditor editor(start);
  // The move marks b as placed by hand, so the current layout differs from the draft in both the
  // cell and the origin of b.
  editor.moveItem(Item::app("b"), MoveDestination::page("p2", 1, 0));
  Layout moved = editor.current();

  // Against the moved draft, b back at its captured cell with its captured origin looks
  // like a move that forgot to mark itself; against the read layout it is unchanged.
  EXPECT_EQ(fx::validationIssuesOf([&] { editor.replaceCurrentAllowingFolderChanges(draft); }),
            std::vector<std::string>{"invalidDraftOrigin"});
  editor.restoreDraft(draft);
  EXPECT_EQ(editor.current(), draft);
  // One entry for the move and one for the restore. Restoring the same draft again changes nothing
  // and leaves the count at two.
  EXPECT_EQ(editor.history().size(), 2u);
  editor.restoreDraft(draft);
  EXPECT_EQ(editor.history().size(), 2u);
  EXPECT_TRUE(editor.undo());
  EXPECT_EQ(editor.current(), moved);
}

TEST(LayoutEditorHistory, RestoreOnAFreshEditorUndoesToTheRead) {
  Layout start = editorLayout();
  Layout draft = start;
  draft.pages.edit()[1].customName = "Work";
  LayoutEditor editor(start);
  // On a fresh editor the restore is the only history entry, so one undo returns to the layout as
  // read and empties the history.
  editor.restoreDraft(draft);
  EXPECT_TRUE(editor.undo());
  EXPECT_EQ(editor.current(), start);
  EXPECT_FALSE(editor.canUndo());
}

TEST(LayoutEditorHistory, RefusedRestoreLeavesTheEditorUnchanged) {
  LayoutEditor editor(editorLayout());
  editor.renamePage("p2", "Work");
  LayoutEditor before = editor;
  Layout draft = editor.original();
  // App a now occurs both on p1 and in the Dock, so the draft is refused for its own structure,
  // whatever it is compared with.
  draft.dock.edit().push_back(Item::app("a"));
  EXPECT_EQ(fx::validationIssuesOf([&] { editor.restoreDraft(draft); }), std::vector<std::string>{"occurrenceCount"});
  EXPECT_EQ(editor, before);
}

// --- Provenance adoption ---

TEST(LayoutEditorAcquisition, AdoptionChangesProvenanceEverywhereAndKeepsTheHistory) {
  Layout start = editorLayout();
  LayoutEditor editor(start);
  // Two edits give two history entries, so the adoption has to reach entries older than the latest
  // one.
  editor.renamePage("p2", "Work");
  editor.moveItem(Item::app("b"), MoveDestination::page("p2", 1, 0));
  Layout draftBefore = editor.current();

  // Differs from the original in provenance fields alone, which is the condition for adopting it.
  Layout refreshed = start;
  refreshed.acquisition->installedAppInventory = Bytes::fromString("newer inventory");
  refreshed.acquisition->inventoryAppIDs = std::vector<std::string>{"a", "b"};
  editor.adoptAcquisition(refreshed);

  EXPECT_EQ(editor.original(), refreshed);
  EXPECT_EQ(editor.current().acquisition, refreshed.acquisition);
  // With the provenance taken out on both sides, the user's edits must be exactly what they were.
  EXPECT_EQ(withoutAcquisition(editor.current()), withoutAcquisition(draftBefore));
  ASSERT_EQ(editor.history().size(), 2u);
  // The entries need the new provenance too, or an undo would bring the old one back.
  for (const auto& entry : editor.history()) EXPECT_EQ(entry.acquisition, refreshed.acquisition);
  EXPECT_TRUE(editor.undo());
  EXPECT_TRUE(editor.undo());
  // Two undos lead to the refreshed layout and not to the one the editor was created with.
  EXPECT_EQ(editor.current(), refreshed);
}

TEST(LayoutEditorAcquisition, AnyOtherDifferenceIsRefusedAsAcquisitionChanged) {
  Layout start = editorLayout();
  LayoutEditor editor(start);
  editor.renamePage("p2", "Work");
  LayoutEditor before = editor;

  Layout renamedApp = start;
  renamedApp.apps.edit()[1].displayName = "Other name";
  Layout movedApp = start;
  movedApp.pages.edit()[1].placements.edit()[0].cells.column = 2;
  // This one comes from the edited layout, so it carries the rename of p2 besides its new capture
  // id. Adoption compares with the original, which makes the rename a refused difference.
  Layout draftNotOriginal = editor.current();
  draftNotOriginal.acquisition->captureID = "another capture";

  for (const Layout* layout : {&renamedApp, &movedApp, &draftNotOriginal}) {
    EXPECT_EQ(fx::validationIssuesOf([&] { editor.adoptAcquisition(*layout); }),
              std::vector<std::string>{"acquisitionChanged"});
    EXPECT_EQ(editor, before);
  }
}

// --- Pages ---

TEST(LayoutEditorPages, ReorderTakesAPermutationOfThePageIDs) {
  LayoutEditor editor(editorLayout());
  // The order the pages already have is accepted as a no-op.
  editor.reorderPages({"p1", "p2", "p3"});
  EXPECT_FALSE(editor.canUndo());

  // The first row has the right length but a repeated id, and the last has the right length
  // without repeats but a foreign id. Neither a length check nor a duplicate check would be enough
  // alone.
  const std::vector<std::vector<std::string>> refused = {
      {"p1", "p1", "p2"},        // repeated id
      {"p1", "p2"},              // missing id
      {"p1", "p2", "p3", "p4"},  // one id too many
      {"p1", "p2", "p4"},        // unknown id
  };
  for (const auto& order : refused) {
    auto error = fx::thrownError<EditError>([&] { editor.reorderPages(order); });
    EXPECT_EQ(error, EditError(Code::invalidPageOrder)) << ::testing::PrintToString(order);
  }
  EXPECT_FALSE(editor.canUndo());

  Layout before = editor.current();
  editor.reorderPages({"p3", "p1", "p2"});
  EXPECT_EQ(pageIDs(editor.current()), (std::vector<std::string>{"p3", "p1", "p2"}));
  // Reordering moves a page as a whole, so its contents and state stay equal.
  EXPECT_EQ(page(editor.current(), "p1"), page(before, "p1"));
  EXPECT_EQ(editor.history().size(), 1u);
}

TEST(LayoutEditorPages, InsertPage) {
  struct Case {
    int64_t index;
    std::string id;
    // Empty means that the insertion must succeed.
    std::optional<EditError> error;
    std::vector<std::string> pages;
  };
  // The index counts positions before the insertion. With three pages 0 to 3 are valid and 3
  // appends, so 4 and -1 are just outside. An id is kept as given, spaces included, and refused
  // when it holds nothing but whitespace or is already taken.
  const Case cases[] = {
      {3, "new", {}, {"p1", "p2", "p3", "new"}},
      {0, "new", {}, {"new", "p1", "p2", "p3"}},
      {1, " spaced ", {}, {"p1", " spaced ", "p2", "p3"}},
      {4, "new", EditError(Code::invalidPageInsertionIndex), {}},
      {-1, "new", EditError(Code::invalidPageInsertionIndex), {}},
      {1, "   ", EditError(Code::invalidPageIdentifier), {}},
      {1, "\n\t", EditError(Code::invalidPageIdentifier), {}},
      {1, "p2", EditError::duplicatePageIdentifier("p2"), {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.index << " '" << c.id << "'");
    LayoutEditor editor(editorLayout());
    std::string id;
    // The assignment happens only if insertPage returns, so id stays empty after a refusal.
    auto error = fx::thrownError<EditError>([&] { id = editor.insertPage(c.index, c.id); });
    EXPECT_EQ(error, c.error);
    if (c.error) {
      EXPECT_FALSE(editor.canUndo());
      continue;
    }
    EXPECT_EQ(id, c.id);
    EXPECT_EQ(pageIDs(editor.current()), c.pages);
    EXPECT_EQ(editor.history().size(), 1u);
    const Page& added = page(editor.current(), c.id);
    EXPECT_EQ(added, Page(c.id, PageVisibility::visible, {}, {}));
    EXPECT_FALSE(added.customName);
  }
}

TEST(LayoutEditorPages, InsertPageWithoutIDMakesAFreshUUID) {
  LayoutEditor editor(editorLayout());
  std::string first = editor.insertPage(0);
  // Also inserted at index 0, so the second page ends up in front of the first.
  std::string second = editor.insertPage(0);
  for (const auto& id : {first, second}) {
    // The text form of a UUID has 32 hexadecimal digits and 4 hyphens.
    ASSERT_EQ(id.size(), 36u);
    auto uuid = tessaloom::crypto::Uuid::parse(id);
    ASSERT_TRUE(uuid);
    EXPECT_EQ(uuid->text(), id);  // upper-case form
  }
  EXPECT_NE(first, second);
  EXPECT_EQ(pageIDs(editor.current()), (std::vector<std::string>{second, first, "p1", "p2", "p3"}));
}

TEST(LayoutEditorPages, DeletePageBanksItsItemsInOrder) {
  LayoutEditor editor(editorLayout());
  editor.deletePage("p1");
  const Layout& now = editor.current();
  EXPECT_EQ(pageIDs(now), (std::vector<std::string>{"p2", "p3"}));
  // App d was there before. Then come the placements of p1 in order, a and w, and last u from its
  // unresolved strip.
  EXPECT_EQ(fx::itemIDs(now.bank), (std::vector<std::string>{"d", "a", "w", "u"}));
  ASSERT_EQ(now.bankedWidgetPlacements->size(), 1u);
  // The widget's old cells and size are remembered, because its entry in the App Bank holds no
  // size.
  EXPECT_EQ(now.bankedWidgetPlacements->at("w"), at(Item::widget("w"), 0, 1, 2, 2));
  EXPECT_EQ(editor.history().size(), 1u);

  // The banked widget keeps its size when it comes back.
  editor.moveItem(Item::widget("w"), MoveDestination::page("p3", 2, 2));
  EXPECT_EQ(fx::placementOf(editor.current(), Item::widget("w"))->placement, at(Item::widget("w"), 2, 2, 2, 2));
  EXPECT_TRUE(editor.current().bankedWidgetPlacements->empty());
}

TEST(LayoutEditorPages, DeleteUnknownPage) {
  LayoutEditor editor(editorLayout());
  EXPECT_EQ(fx::thrownError<EditError>([&] { editor.deletePage("nope"); }), EditError::pageNotFound("nope"));
  // Renaming looks the page up by id as well and must report the same error.
  EXPECT_EQ(fx::thrownError<EditError>([&] { editor.renamePage("nope", "x"); }), EditError::pageNotFound("nope"));
  EXPECT_FALSE(editor.canUndo());
}

TEST(LayoutEditorPages, RenamePage) {
  const std::string a64(64, 'a');
  const std::string a65(65, 'a');
  // "e" with a combining acute accent: two scalars, one character on screen.
  const std::string accented64 = "e\u0301" + std::string(62, 'a');
  // This has 1 + 1 + 63 = 65 scalars but only 64 characters on screen. Its refusal shows that the
  // limit counts scalars.
  const std::string accented65 = "e\u0301" + std::string(63, 'a');
  struct Case {
    const char* label;
    // The name p2 already has when the editor is created; empty means none.
    std::optional<std::string> existing;
    std::string name;
    std::optional<std::string> expected;  // the custom name afterwards
    std::optional<EditError> error;
  };
  // The rows fix the order of the checks. The name is trimmed first, and nothing left clears it. A
  // name equal to the present one then passes whatever its length or characters. After that come
  // the disallowed characters, and the length last, so a65 with a control character is refused for
  // the character.
  const Case cases[] = {
      {"trimmed", std::nullopt, "  Work \n", "Work", {}},
      {"blank clears", "Work", "  ", std::nullopt, {}},
      {"64 scalars", std::nullopt, a64, a64, {}},
      {"65 scalars", std::nullopt, a65, {}, EditError::nameTooLong(64)},
      {"65 scalars, different long name", a65 + "b", a65, {}, EditError::nameTooLong(64)},
      {"65 scalars kept", a65, "  " + a65, a65, {}},
      // Canonically equal to the present name: passes, and changes nothing.
      {"65 scalars kept, other normal form",
       "\u00e9" + std::string(64, 'a'),
       "e\u0301" + std::string(64, 'a'),
       "\u00e9" + std::string(64, 'a'),
       {}},
      {"64 scalars with combining mark", std::nullopt, accented64, accented64, {}},
      {"65 scalars with combining mark", std::nullopt, accented65, {}, EditError::nameTooLong(64)},
      // Control and text-direction characters: refused in a new name, kept in the phone's.
      {"NUL, line feed and override",
       std::nullopt,
       std::string("P\0\n\u202e", 6),
       {},
       EditError::nameHasDisallowedCharacters()},
      {"isolate inside", "Work", "Wo\u2067rk", {}, EditError::nameHasDisallowedCharacters()},
      {"control characters before the length",
       std::nullopt,
       a65 + "\x01",
       {},
       EditError::nameHasDisallowedCharacters()},
      {"the phone's own name kept", "A\u202eB", " A\u202eB ", "A\u202eB", {}},
      {"edge line breaks trimmed first", std::nullopt, "\nWork\n", "Work", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Layout layout = editorLayout();
    // The old name is part of the layout as read. Creation must accept names that a rename would
    // refuse, or the rows about kept names could not run.
    layout.pages.edit()[1].customName = c.existing;
    LayoutEditor editor(layout);
    auto error = fx::thrownError<EditError>([&] { editor.renamePage("p2", c.name); });
    EXPECT_EQ(error, c.error);
    if (c.error) {
      EXPECT_EQ(editor.current(), layout);
      continue;
    }
    EXPECT_EQ(page(editor.current(), "p2").customName, c.expected);
  }
}
