/*
 * Decides from one pointer event whether the highlight ends, narrowing step by step: the kind of
 * press, then the window it belongs to, then the widget under it. The early exits differ in
 * meaning: an event that cannot be tied to the workspace's window keeps the highlight, while one
 * that belongs there ends it unless an exempt control is found. It only inspects widgets and
 * changes none.
 */
#include "TessaloomApp/ui/chrome/qt/OptimizeHighlightClicks.h"

#include <QByteArrayView>
#include <QMetaObject>
#include <QWidget>
#include <cmath>

#include "TessaloomApp/ui/canvas/qt/QtCanvasHost.h"

namespace tessaloom::ui::chrome {
namespace {

// The class name without its namespace.
QByteArrayView plainClassName(const QMetaObject& meta) {
  const QByteArrayView name(meta.className());
  // For "a::b::Name" the last separator is at 4, and skipping its two characters leaves "Name".
  const qsizetype separator = name.lastIndexOf(QByteArrayView("::"));
  return separator < 0 ? name : name.sliced(separator + 2);
}

bool isOrganizationModeControl(const QWidget& widget) {
  // Climbing the superclasses lets a subclass match by its base's name.
  for (const QMetaObject* meta = widget.metaObject(); meta != nullptr; meta = meta->superClass()) {
    const QByteArrayView name = plainClassName(*meta);
    if (name == QByteArrayView(kOrganizationModePickerClassName) ||
        name == QByteArrayView(kOrganizationModeHelpButtonClassName)) {
      return true;
    }
  }
  return false;
}

}  // namespace

bool clearsOptimizeHighlight(const canvas::PointerEvent& event, const QWidget* workspace) {
  switch (event.type) {
    case canvas::PointerEventType::leftMouseDown:
    case canvas::PointerEventType::rightMouseDown:
    case canvas::PointerEventType::otherMouseDown: break;
    default: return false;
  }
  if (!event.window || workspace == nullptr) return false;
  const QWidget* eventWindow = canvas::QtCanvasHost::widgetOf(*event.window);
  if (eventWindow == nullptr) return false;
  const QWidget* workspaceWindow = workspace->window();
  // A dialog on the window, or on one of its dialogs, counts as the window.
  const QWidget* top = eventWindow->window();
  while (top->parentWidget() != nullptr) top = top->parentWidget()->window();
  if (top != workspaceWindow) return false;
  if (event.type != canvas::PointerEventType::leftMouseDown || eventWindow != workspaceWindow) return true;
  if (!event.windowPoint.isFinite()) return true;
  // Floor, unlike a cast alone, sends -0.5 to -1 and not to 0, so a point just outside the window
  // does not land on its edge.
  const QPoint at(static_cast<int>(std::floor(event.windowPoint.x)), static_cast<int>(std::floor(event.windowPoint.y)));
  for (const QWidget* widget = workspaceWindow->childAt(at); widget != nullptr && widget != workspaceWindow;
       widget = widget->parentWidget()) {
    if (isOrganizationModeControl(*widget)) return false;
  }
  return true;
}

}  // namespace tessaloom::ui::chrome
