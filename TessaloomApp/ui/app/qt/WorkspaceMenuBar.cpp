/*
 * Builds the menu bar's actions once and afterwards only rewrites them in place. build() gathers
 * the focused window's values, the keyboard's undo target and the application's values into File,
 * Edit and Help models; refresh() copies those onto the existing actions, matched by menu and item
 * position alone. A triggered action carries just its two positions to choose(), which looks the
 * item up in the newest model. Every build must therefore give the same menus with the same items
 * in the same order, varying only their contents. The View menu stays outside this scheme and is
 * filled and refreshed by the zoom commands.
 */
#include "TessaloomApp/ui/app/qt/WorkspaceMenuBar.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <utility>

#include "TessaloomApp/ui/canvas/qt/QtColor.h"
#include "TessaloomApp/ui/canvas/qt/WorkspaceMenuStyle.h"
#include "TessaloomApp/ui/chrome/qt/WorkspaceMenuButton.h"

namespace tessaloom::ui::shell {

namespace {

// An editable text view's own history, through `edit`'s undo and redo.
template <typename Edit>
WorkspaceUndoFocus::EditableText editableText(Edit* edit, bool canUndo, bool canRedo) {
  // The closures can outlive the widget. QPointer turns null when the widget is destroyed, so a
  // late undo or redo does nothing.
  QPointer<Edit> weak(edit);
  return {canUndo, canRedo,
          [weak] {
            if (weak) weak->undo();
          },
          [weak] {
            if (weak) weak->redo();
          }};
}

// With no focus widget each qobject_cast yields null, and a read-only editor fails its test, so
// both end as none.
std::optional<WorkspaceUndoFocus::EditableText> focusedEditableText() {
  QWidget* focus = QApplication::focusWidget();
  if (auto* line = qobject_cast<QLineEdit*>(focus); line != nullptr && !line->isReadOnly()) {
    return editableText(line, line->isUndoAvailable(), line->isRedoAvailable());
  }
  // QTextEdit and QPlainTextEdit are unrelated classes, so each needs its own cast, and both keep
  // their undo state on the document rather than on the widget.
  if (auto* text = qobject_cast<QTextEdit*>(focus); text != nullptr && !text->isReadOnly()) {
    return editableText(text, text->document()->isUndoAvailable(), text->document()->isRedoAvailable());
  }
  if (auto* plain = qobject_cast<QPlainTextEdit*>(focus); plain != nullptr && !plain->isReadOnly()) {
    return editableText(plain, plain->document()->isUndoAvailable(), plain->document()->isRedoAvailable());
  }
  return std::nullopt;
}

}  // namespace

// The result is a snapshot: the availability flags are read now and do not follow later typing, so
// it has to be taken again before each use.
WorkspaceUndoFocus currentUndoFocus(std::optional<window::WorkspaceUndoActions> actions) {
  WorkspaceUndoFocus focus;
  focus.editableText = focusedEditableText();
  focus.modalWindowRunning = QApplication::activeModalWidget() != nullptr;
  focus.sheetInvolved = canvas::canvasZoomWindowState(QApplication::activeWindow()).sheetInvolved;
  focus.actions = std::move(actions);
  return focus;
}

WorkspaceFocusedValues focusedValues(window::WorkspaceWindow* window) {
  WorkspaceFocusedValues values;
  if (window != nullptr) {
    values.recovery = window->recoveryActions();
    values.navigation = window->navigationActions();
  }
  // Set even without a window, so that Undo can still reach a focused text field when no workspace
  // window supplies actions.
  values.undo = currentUndoFocus(window != nullptr ? window->undoActions() : std::nullopt);
  return values;
}

window::WorkspaceWindow* frontWindow(walkthrough::WorkspaceWalkthroughHost& host) {
  if (window::WorkspaceWindow* practice = host.practiceWindow()) return practice;
  return &host.liveWindow();
}

WorkspaceMenuBar::WorkspaceMenuBar(QMenuBar& bar, Sources sources, canvas::CanvasZoomCommands& zoom, QObject* parent)
    : QObject(parent), sources_(std::move(sources)) {
  // The bar and its menus in the window's dark colours (the menus are the bar's children).
  bar.setStyleSheet(QStringLiteral("QMenuBar { background: %1; color: %2; }"
                                   "QMenuBar::item { background: transparent; padding: 3px 9px; }"
                                   "QMenuBar::item:selected { background: %3; border-radius: 4px; }")
                        .arg(canvas::styleSheetColor(canvas::ColorRole::window),
                             canvas::styleSheetColor(canvas::ColorRole::text),
                             canvas::styleSheetColor(canvas::ColorRole::menuRule)) +
                    canvas::workspaceMenuStyleSheet());
  // This first build supplies only titles and separator places. The models kept for choose() are
  // stored by the refresh() at the end of the constructor.
  const std::vector<WorkspaceMenuBarMenu> models = build();
  for (size_t index = 0; index < models.size(); ++index) {
    // The View menu goes between Edit and Help.
    if (index == 2) {
      view_ = bar.addMenu(QStringLiteral("View"));
      zoom.addTo(view_);
      connect(view_, &QMenu::aboutToShow, &zoom, &canvas::CanvasZoomCommands::refresh);
    }
    // menus_ gets no entry for View: the bar shows File, Edit, View, Help, while menus_ holds File
    // at 0, Edit at 1 and Help at 2, the positions the accessors use.
    Shown shown;
    shown.menu = bar.addMenu(QString::fromStdString(models[index].title));
    for (size_t item = 0; item < models[index].items.size(); ++item) {
      if (models[index].items[item].separator) {
        // Separators take a slot too, keeping actions[i] level with items[i]. With an item, a
        // separator and an item, the last is position 2 in both lists.
        shown.actions.push_back(shown.menu->addSeparator());
        continue;
      }
      QAction* action = shown.menu->addAction(chrome::WorkspaceMenuButton::actionText(models[index].items[item].title));
      // Positions are captured rather than the item, because each refresh replaces the models.
      connect(action, &QAction::triggered, this, [this, index, item] { choose(index, item); });
      shown.actions.push_back(action);
    }
    shown.menu->setToolTipsVisible(true);
    connect(shown.menu, &QMenu::aboutToShow, this, &WorkspaceMenuBar::refresh);
    menus_.push_back(std::move(shown));
  }
  connect(&refreshSoon_, &qtbridge::NextTurnSignal::due, this, &WorkspaceMenuBar::refresh);
  connect(qApp, &QApplication::focusChanged, &refreshSoon_, &qtbridge::NextTurnSignal::request);
  // Runs once menus_ is complete. Shortcuts are set only in refresh(), and they must work before
  // the user has opened a menu.
  refresh();
}

// An unset source counts as no window or as default application values. The order returned here
// must match the order of menus_.
std::vector<WorkspaceMenuBarMenu> WorkspaceMenuBar::build() const {
  window::WorkspaceWindow* window = sources_.focusedWindow ? sources_.focusedWindow() : nullptr;
  const WorkspaceFocusedValues focused = focusedValues(window);
  const WorkspaceMenuBarApplication application =
      sources_.application ? sources_.application() : WorkspaceMenuBarApplication{};
  return {workspaceFileMenu(focused, application), workspaceEditMenu(focused), workspaceHelpMenu(focused, application)};
}

void WorkspaceMenuBar::refresh() {
  std::vector<WorkspaceMenuBarMenu> models = build();
  for (size_t index = 0; index < menus_.size(); ++index) {
    Shown& shown = menus_[index];
    shown.model = std::move(models[index]);
    // The bound is the number of actions made at construction, so a new model may not hold fewer
    // items than the first one.
    for (size_t item = 0; item < shown.actions.size(); ++item) {
      const WorkspaceMenuBarItem& model = shown.model.items[item];
      QAction* action = shown.actions[item];
      if (model.separator) continue;
      action->setText(chrome::WorkspaceMenuButton::actionText(model.title));
      action->setShortcut(QKeySequence(QString::fromStdString(model.shortcut)));
      action->setVisible(model.shown);
      // A hidden item is disabled as well: shown false with enabled true gives a disabled action.
      action->setEnabled(model.shown && model.enabled);
      // Without help text the tooltip falls back to the title, while the status tip stays empty.
      action->setToolTip(QString::fromStdString(model.help.empty() ? model.title : model.help));
      action->setStatusTip(QString::fromStdString(model.help));
    }
  }
}

void WorkspaceMenuBar::follow(window::WorkspaceWindow* window) {
  if (window == nullptr) return;
  // Following the same window twice still gives one refresh per signal. Qt can recognise the
  // duplicate only because the slot is a member function, not a lambda.
  connect(window, &window::WorkspaceWindow::menuValuesChanged, this, &WorkspaceMenuBar::refresh, Qt::UniqueConnection);
}

void WorkspaceMenuBar::choose(size_t menu, size_t item) {
  refresh();
  // Taken after refresh(), which overwrites the stored model; a reference read earlier would show
  // the item's new state under the old decision's name.
  const WorkspaceMenuBarItem& model = menus_[menu].model.items[item];
  if (!model.shown || !model.enabled || !model.action) return;
  // The item's closure may change the menus; it runs from a copy.
  const std::function<void()> action = model.action;
  action();
}

}  // namespace tessaloom::ui::shell
