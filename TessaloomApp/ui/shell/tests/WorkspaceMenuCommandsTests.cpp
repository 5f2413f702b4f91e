/*
 * Checks the menu bar's File, Edit and Help menus and the routing behind Undo and Redo. The menus
 * are built by plain functions from the focused window's published values plus an application
 * struct, so the tests fill those structs by hand, call the builders and compare the result as
 * short strings or run the items' closures. The closures write into a local log or counter, which
 * shows what ran and in which order. The Undo tests use the same pattern on a focus struct: first
 * they ask whether the command is available, then they perform it.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "TessaloomApp/ui/shell/WorkspaceMenuCommands.h"
#include "TessaloomApp/ui/shell/WorkspaceUndoCommands.h"

namespace tessaloom::ui::shell {
namespace {

// One item as the owner sees it: "-" for a hidden item, "(title)" for a disabled one, the
// title with its shortcut after a tab otherwise; "---" for a divider.
std::vector<std::string> seen(const WorkspaceMenuBarMenu& menu) {
  std::vector<std::string> items;
  for (const WorkspaceMenuBarItem& item : menu.items) {
    // The checks run from strongest to weakest. A divider is settled before anything else, and a
    // hidden item gives "-" whether or not it is enabled.
    if (item.separator) {
      items.push_back("---");
    } else if (!item.shown) {
      items.push_back("-");
    } else {
      // "Undo" with "Ctrl+Z" gives "Undo\tCtrl+Z". When the item is disabled the parentheses go
      // round title and shortcut together, as "(Undo\tCtrl+Z)".
      const std::string text = item.shortcut.empty() ? item.title : item.title + "\t" + item.shortcut;
      items.push_back(item.enabled ? text : "(" + text + ")");
    }
  }
  return items;
}

// What a window in use publishes: navigation with a replay closure, an idle recovery and
// an Undo with an edit to revert.
WorkspaceFocusedValues ownersWindow(std::vector<std::string>& log) {
  WorkspaceFocusedValues values;
  // The entry is copied into the closure but the log is held by reference, so the caller's log
  // must outlive the returned values and any copy of them. Copies go on writing to the same log.
  const auto record = [&log](std::string entry) { return [&log, entry] { log.push_back(entry); }; };
  // The closures are matched by position. This order differs from the Help menu's, where the guide
  // and the walkthrough come before support and privacy.
  values.navigation =
      window::WorkspaceNavigationActions{record("settings"), record("support"),        record("privacy"),
                                         record("guide"),    record("ai integration"), record("walkthrough")};
  // The two flags say that a restore is possible and that no write is running, which enables
  // Restore and hides the cancel item.
  values.recovery = window::WorkspaceRecoveryActions{true, record("restore"), false, record("cancel write")};
  values.undo.actions = window::WorkspaceUndoActions{true, record("undo")};
  return values;
}

// Compares whole menus, so a missing, extra or moved item fails as surely as a wrong state does.
TEST(WorkspaceMenuCommands, ItemsFollowTheFocusedWindowsValues) {
  std::vector<std::string> log;
  const WorkspaceFocusedValues owner = ownersWindow(log);
  // The variants are changed copies, which leaves `owner` intact for its own case.
  WorkspaceFocusedValues writing = owner;
  writing.recovery->isWriting = true;
  writing.recovery->canRestore = false;
  WorkspaceFocusedValues withoutReplay = owner;
  // Without its closure the walkthrough item is expected to stay in place, disabled rather than
  // hidden, so the items below it keep their positions.
  withoutReplay.navigation->replayWalkthrough = nullptr;
  // A practice or a suspended window publishes nothing.
  const WorkspaceFocusedValues nothing;
  // No closures or update item are set here, yet Quit, Check for Updates and About are expected
  // enabled in all four cases: their state does not depend on the focused window.
  WorkspaceMenuBarApplication application;

  struct Case {
    const char* name;
    // This is a reference to one of the locals above, so those must stay alive for as long as the
    // table is used.
    const WorkspaceFocusedValues& values;
    std::vector<std::string> file;
    std::vector<std::string> edit;
    std::vector<std::string> help;
  };
  // Five window items, a divider at index 5 and two application items. The update item therefore
  // sits at index 6.
  const std::vector<std::string> fullHelp = {"How to use Tessaloom",    "Interactive Walkthrough\u2026",
                                             "Help & Support\u2026",    "Privacy\u2026",
                                             "AI Integration\u2026",    "---",
                                             "Check for Updates\u2026", "About Tessaloom"};
  const std::vector<Case> cases = {
      {"the owner's window",
       owner,
       {"Restore\u2026", "-", "---", "Quit\tCtrl+Q"},
       {"Undo\tCtrl+Z", "(Redo\tCtrl+Shift+Z)", "---", "Settings\u2026\tCtrl+,"},
       fullHelp},
      {"during an Apply",
       writing,
       {"(Restore\u2026)", "Cancel iPhone Change", "---", "Quit\tCtrl+Q"},
       {"Undo\tCtrl+Z", "(Redo\tCtrl+Shift+Z)", "---", "Settings\u2026\tCtrl+,"},
       fullHelp},
      {"a window that cannot replay the walkthrough",
       withoutReplay,
       {"Restore\u2026", "-", "---", "Quit\tCtrl+Q"},
       {"Undo\tCtrl+Z", "(Redo\tCtrl+Shift+Z)", "---", "Settings\u2026\tCtrl+,"},
       {"How to use Tessaloom", "(Interactive Walkthrough\u2026)", "Help & Support\u2026", "Privacy\u2026",
        "AI Integration\u2026", "---", "Check for Updates\u2026", "About Tessaloom"}},
      {"a practice or suspended window",
       nothing,
       {"(Restore\u2026)", "-", "---", "Quit\tCtrl+Q"},
       {"(Undo\tCtrl+Z)", "(Redo\tCtrl+Shift+Z)", "---", "(Settings\u2026\tCtrl+,)"},
       {"(How to use Tessaloom)", "(Interactive Walkthrough\u2026)", "(Help & Support\u2026)", "(Privacy\u2026)",
        "(AI Integration\u2026)", "---", "Check for Updates\u2026", "About Tessaloom"}},
  };
  for (const Case& c : cases) {
    // Names the case in a failure message, since the expectations are shared by all rows.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(seen(workspaceFileMenu(c.values, application)), c.file);
    EXPECT_EQ(seen(workspaceEditMenu(c.values)), c.edit);
    EXPECT_EQ(seen(workspaceHelpMenu(c.values, application)), c.help);
    EXPECT_EQ(workspaceFileMenu(c.values, application).title, "File");
    EXPECT_EQ(workspaceEditMenu(c.values).title, "Edit");
    EXPECT_EQ(workspaceHelpMenu(c.values, application).title, "Help");
  }
}

TEST(WorkspaceMenuCommands, EachItemRunsItsOwnAction) {
  std::vector<std::string> log;
  WorkspaceFocusedValues values = ownersWindow(log);
  // `canRestore` stays true, so Restore and the cancel item are both shown and enabled, and one
  // pass over the menus can run both.
  values.recovery->isWriting = true;
  WorkspaceMenuBarApplication application;
  application.quit = [&] { log.push_back("quit"); };
  application.panels.runAbout = [&] { log.push_back("about"); };
  application.panels.presentUpdateMessage = [&](const std::string& message) { log.push_back(message); };

  // File, Edit, Help is also the order in which the log fills up. The list of menus lives until
  // the loop ends, so the references into it stay valid.
  for (const WorkspaceMenuBarMenu& menu :
       {workspaceFileMenu(values, application), workspaceEditMenu(values), workspaceHelpMenu(values, application)}) {
    for (const WorkspaceMenuBarItem& item : menu.items) {
      // Runs what a user could click. Redo is disabled here because no editable text is focused,
      // so it leaves no entry.
      if (item.shown && item.enabled && item.action) item.action();
    }
  }
  // The entries follow the menus' order, not the order in which the window listed its closures. A
  // closure wired to the wrong item would show up as a swapped pair.
  EXPECT_EQ(log, (std::vector<std::string>{"restore", "cancel write", "quit", "undo", "settings", "guide",
                                           "walkthrough", "support", "privacy", "ai integration",
                                           "In-app updates are not configured for this development build.", "about"}));
}

TEST(WorkspaceMenuCommands, TheUpdateItemIsTheControllersWhenThereIsOne) {
  int checks = 0;
  WorkspaceMenuBarApplication application;
  // A disabled item with its own help text differs from the default one, which is enabled, so the
  // test can tell which of the two the menu used.
  application.updates = chrome::WorkspaceUpdateMenuItem{"Check for Updates\u2026", false,
                                                        "Updates are checked already.", [&] { ++checks; }};
  // Kept in a local because `update` below refers into its items.
  const WorkspaceMenuBarMenu help = workspaceHelpMenu({}, application);
  const WorkspaceMenuBarItem& update = help.items[6];
  EXPECT_EQ(update.title, "Check for Updates\u2026");
  EXPECT_FALSE(update.enabled);
  EXPECT_EQ(update.help, "Updates are checked already.");
  // Called directly although the item is disabled: this checks that the closure was carried over,
  // taking the count from 0 to 1.
  update.action();
  EXPECT_EQ(checks, 1);
}

TEST(WorkspaceMenuCommands, TheControllersItemNamesWhyUpdatesAreUnavailableAndAsksForACheck) {
  std::vector<std::string> messages;
  // The controller gets the reason as text, a flag set to false, a closure that collects messages
  // and no third collaborator.
  const auto updates = std::make_shared<AppUpdateController>(
      AppUpdateConfiguration{"In-app updates are not configured for this development build.", false},
      [&](const std::string& message) { messages.push_back(message); }, nullptr);
  const chrome::WorkspaceUpdateMenuItem item = workspaceUpdateMenuItem(updates);
  EXPECT_EQ(item.title, "Check for Updates\u2026");
  // The item stays enabled although updates are unavailable, so that choosing it can show the
  // reason as a message.
  EXPECT_TRUE(item.enabled);
  EXPECT_EQ(item.help, "In-app updates are not configured for this development build.");
  item.action();
  EXPECT_EQ(messages, std::vector<std::string>{"In-app updates are not configured for this development build."});
}

// ---- Undo ----

TEST(WorkspaceUndoCommands, UndoGoesToEditableTextElseToTheWorkspaceUnlessAPanelOrSheetIsInvolved) {
  struct Case {
    const char* name;
    // Three states matter: no text focused, text with something to undo, and text with nothing to
    // undo. A plain bool would merge the first and the last.
    std::optional<bool> textCanUndo;  // none: no editable text has the keyboard
    bool modal;
    bool sheet;
    std::optional<bool> workspaceCanUndo;  // none: the window publishes no Undo actions
    bool available;
    std::vector<std::string> undone;
  };
  // Text is decided first: with it focused, its own flag is the whole answer, even in a sheet.
  // Otherwise the workspace needs published actions with an edit to undo, no modal panel and no
  // sheet.
  const std::vector<Case> cases = {
      {"workspace edit to undo", std::nullopt, false, false, true, true, {"workspace"}},
      {"nothing to undo", std::nullopt, false, false, false, false, {}},
      {"practice or suspended window", std::nullopt, false, false, std::nullopt, false, {}},
      {"a modal panel runs", std::nullopt, true, false, true, false, {}},
      {"a sheet is involved", std::nullopt, false, true, true, false, {}},
      {"typing to undo in a rename field", true, false, false, true, true, {"text"}},
      // The field keeps Ctrl+Z even when it has nothing to undo: the workspace stays.
      {"a rename field with nothing to undo", false, false, false, true, false, {}},
      {"text in a sheet", true, false, true, true, true, {"text"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> undone;
    WorkspaceUndoFocus focus;
    // Tests whether a value is present, not what it is. A case of `false` still focuses a text
    // field, one with nothing to undo.
    if (c.textCanUndo) {
      focus.editableText = WorkspaceUndoFocus::EditableText{*c.textCanUndo, false, [&] { undone.push_back("text"); },
                                                            [&] { undone.push_back("text redo"); }};
    }
    focus.modalWindowRunning = c.modal;
    focus.sheetInvolved = c.sheet;
    if (c.workspaceCanUndo) {
      focus.actions = window::WorkspaceUndoActions{*c.workspaceCanUndo, [&] { undone.push_back("workspace"); }};
    }
    EXPECT_EQ(WorkspaceUndoCommands::isUndoAvailable(focus), c.available);
    // Called for unavailable cases too, where it must do nothing and leave `undone` empty.
    WorkspaceUndoCommands::performUndo(focus);
    EXPECT_EQ(undone, c.undone);
  }
}

TEST(WorkspaceUndoCommands, RedoIsForEditableTextOnly) {
  struct Case {
    const char* name;
    std::optional<bool> textCanRedo;
    bool available;
  };
  for (const Case& c : {Case{"no editable text", std::nullopt, false}, Case{"text with nothing to redo", false, false},
                        Case{"text to redo", true, true}}) {
    SCOPED_TRACE(c.name);
    int redone = 0;
    WorkspaceUndoFocus focus;
    // The workspace has an edit to undo in all three cases, which must not make Redo available.
    focus.actions = window::WorkspaceUndoActions{true, [] {}};
    if (c.textCanRedo) {
      focus.editableText = WorkspaceUndoFocus::EditableText{false, *c.textCanRedo, [] {}, [&] { ++redone; }};
    }
    EXPECT_EQ(WorkspaceUndoCommands::isRedoAvailable(focus), c.available);
    WorkspaceUndoCommands::performRedo(focus);
    // Redo runs exactly once when available and is a no-op otherwise.
    EXPECT_EQ(redone, c.available ? 1 : 0);
  }
}

}  // namespace
}  // namespace tessaloom::ui::shell
