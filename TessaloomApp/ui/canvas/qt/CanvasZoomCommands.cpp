/*
 * Turns what Qt knows about windows, focus and keys into plain values, and drives the three zoom
 * actions from them. canvasZoomWindowState feeds both canvasZoomKey, for key events a caller
 * passes in, and the test behind the actions. refresh and perform ask the same questions of the
 * active window, so what the menu offers and what a trigger does follow one rule. Signals reach
 * refresh through refreshSoon_; the constructor calls it directly.
 */
#include "TessaloomApp/ui/canvas/qt/CanvasZoomCommands.h"

#include <QApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QWindow>

#include "TessaloomApp/ui/canvas/qt/MagnifiableCanvas.h"

namespace tessaloom::ui::canvas {
namespace {

bool isModal(const QWidget* widget) { return widget->windowModality() != Qt::NonModal; }

// The key's character ignoring every modifier but Shift, for the keys the zoom commands know.
std::string keyCharacters(const QKeyEvent& event) {
  switch (event.key()) {
    case Qt::Key_Plus: return "+";
    case Qt::Key_Equal: return "=";
    case Qt::Key_Minus: return "-";
    case Qt::Key_Underscore: return "_";
    case Qt::Key_0: return "0";
    case Qt::Key_ParenRight: return ")";
    default: break;
  }
  const int key = event.key();
  // Qt's codes for printable ASCII keys equal the characters, with letters in upper case. Key_A
  // (0x41) therefore gives "a" with or without Shift, while keys such as the arrows lie above this
  // range and give an empty string.
  if (key >= 0x20 && key < 0x7f) return QString(QChar(key)).toLower().toStdString();
  return {};
}

// `own` in order, then the platform's keys for `standard` that are not among them.
QList<QKeySequence> zoomShortcuts(QList<QKeySequence> own, QKeySequence::StandardKey standard) {
  // Order matters: Qt treats the first shortcut as the primary one, which a menu shows, so the
  // platform's keys go behind ours.
  for (const QKeySequence& key : QKeySequence::keyBindings(standard)) {
    if (!own.contains(key)) own.push_back(key);
  }
  return own;
}

}  // namespace

bool windowIsEditingText(const QWidget* window) {
  if (window == nullptr) return false;
  // This is the widget that has the focus or would get it once the window is activated, so an
  // inactive window can count as editing too. A null focus widget fails all three casts and gives
  // false.
  const QWidget* focus = window->focusWidget();
  if (const auto* line = qobject_cast<const QLineEdit*>(focus)) return !line->isReadOnly();
  if (const auto* text = qobject_cast<const QTextEdit*>(focus)) return !text->isReadOnly();
  if (const auto* plain = qobject_cast<const QPlainTextEdit*>(focus)) return !plain->isReadOnly();
  return false;
}

CanvasZoomWindowState canvasZoomWindowState(const QWidget* window) {
  CanvasZoomWindowState state;
  if (window == nullptr) return state;
  // All three conditions are needed: a modal window without a parent is not attached to anything
  // and does not count as a sheet.
  const bool isSheet = window->isWindow() && isModal(window) && window->parentWidget() != nullptr;
  bool hasSheet = false;
  for (const QWidget* top : QApplication::topLevelWidgets()) {
    // The dialog's parent may be any widget inside the window, so the parent's window is compared,
    // not the parent itself.
    if (top != window && top->isVisible() && isModal(top) && top->parentWidget() != nullptr &&
        top->parentWidget()->window() == window) {
      hasSheet = true;
      break;
    }
  }
  // A sheet drawn inside the window is a dialog that is not a window of its own, at any depth
  // (the workspace lies inside the application's main window).
  for (const QDialog* child : window->findChildren<const QDialog*>()) {
    // Dialogs that are windows of their own are left to the loop above, which also asks for
    // modality; one drawn inside counts as soon as it is visible.
    if (!hasSheet && !child->isWindow() && child->isVisible()) hasSheet = true;
  }
  state.sheetInvolved = isSheet || hasSheet;
  state.editingText = windowIsEditingText(window);
  return state;
}

CanvasZoomKey canvasZoomKey(const QKeyEvent& event, const QWidget* receiver, const QWidget* canvasWindow) {
  CanvasZoomKey key;
  key.keyDown = event.type() == QEvent::KeyPress;
  // `canvasWindow` must be the top-level widget for this to match, because window() returns the
  // top-level one. A null receiver or window gives false.
  key.inCanvasWindow = receiver != nullptr && canvasWindow != nullptr && receiver->window() == canvasWindow;
  key.windowIsActive = canvasWindow != nullptr && canvasWindow->isActiveWindow();
  const CanvasZoomWindowState state = canvasZoomWindowState(canvasWindow);
  key.sheetInvolved = state.sheetInvolved;
  key.editingText = state.editingText;
  const Qt::KeyboardModifiers modifiers = event.modifiers();
  key.ctrl = modifiers.testFlag(Qt::ControlModifier);
  key.meta = modifiers.testFlag(Qt::MetaModifier);
  key.alt = modifiers.testFlag(Qt::AltModifier);
  key.shift = modifiers.testFlag(Qt::ShiftModifier);
  key.characters = keyCharacters(event);
  return key;
}

std::optional<CanvasZoomActions> focusedCanvasZoomActions() {
  QWidget* active = QApplication::activeWindow();
  if (active == nullptr) return std::nullopt;
  for (const MagnifiableCanvas* canvas : active->findChildren<MagnifiableCanvas*>()) {
    // Canvases that are hidden, for example on a page not shown, or that have no actions are
    // passed over, so a later one can still answer.
    if (canvas->isVisible() && canvas->zoomActions()) return canvas->zoomActions();
  }
  return std::nullopt;
}

CanvasZoomCommands::CanvasZoomCommands(QObject* parent) : QObject(parent) {
  // Ctrl++ is what the menu shows; Ctrl+= (the same key without Shift on most keyboards) and
  // the platform's own zoom keys work as well.
  increase_ = makeAction(QStringLiteral("Increase Canvas Size"),
                         zoomShortcuts({QKeySequence(Qt::CTRL | Qt::Key_Plus), QKeySequence(Qt::CTRL | Qt::Key_Equal)},
                                       QKeySequence::ZoomIn),
                         CanvasZoomKeyAction::increase);
  decrease_ = makeAction(QStringLiteral("Decrease Canvas Size"),
                         zoomShortcuts({QKeySequence(Qt::CTRL | Qt::Key_Minus)}, QKeySequence::ZoomOut),
                         CanvasZoomKeyAction::decrease);
  reset_ =
      makeAction(QStringLiteral("Reset Canvas View"), {QKeySequence(Qt::CTRL | Qt::Key_0)}, CanvasZoomKeyAction::reset);
  connect(&refreshSoon_, &qtbridge::NextTurnSignal::due, this, &CanvasZoomCommands::refresh);
  if (auto* application = qobject_cast<QApplication*>(QCoreApplication::instance())) {
    connect(application, &QApplication::focusChanged, &refreshSoon_, &qtbridge::NextTurnSignal::request);
    connect(application, &QGuiApplication::focusWindowChanged, &refreshSoon_, &qtbridge::NextTurnSignal::request);
  }
  // New actions start out enabled in Qt, so their state is set here without waiting for a first
  // signal.
  refresh();
}

QAction* CanvasZoomCommands::makeAction(const QString& text, const QList<QKeySequence>& shortcuts,
                                        CanvasZoomKeyAction action) {
  auto* result = new QAction(text, this);
  result->setShortcuts(shortcuts);
  // The shortcuts work whichever of the application's windows is active; perform then picks the
  // canvas from the active one.
  result->setShortcutContext(Qt::ApplicationShortcut);
  connect(result, &QAction::triggered, this, [this, action] { perform(action); });
  return result;
}

// The menu does not take ownership: the actions belong to this object and vanish from the menu
// with it.
void CanvasZoomCommands::addTo(QMenu* menu) const {
  menu->addSeparator();
  menu->addAction(increase_);
  menu->addAction(decrease_);
  menu->addAction(reset_);
}

void CanvasZoomCommands::refresh() {
  const bool enabled = canvasZoomCommandsEnabled(focusedCanvasZoomActions().has_value(),
                                                 canvasZoomWindowState(QApplication::activeWindow()));
  for (QAction* action : {increase_, decrease_, reset_}) action->setEnabled(enabled);
}

// Connecting does not request a refresh, so actions the canvas already has count from the next
// refresh on. Qt drops the connection when the canvas is destroyed.
void CanvasZoomCommands::follow(MagnifiableCanvas* canvas) {
  connect(canvas, &MagnifiableCanvas::zoomActionsChanged, &refreshSoon_, &qtbridge::NextTurnSignal::request);
}

void CanvasZoomCommands::perform(CanvasZoomKeyAction action) {
  const std::optional<CanvasZoomActions> actions = focusedCanvasZoomActions();
  // The enabled state can be a turn old, so a sheet or text focus that has just appeared is caught
  // here.
  if (!actions || !canvasZoomCommandsEnabled(true, canvasZoomWindowState(QApplication::activeWindow()))) return;
  actions->perform(action);
}

}  // namespace tessaloom::ui::canvas
