/*
 * Makes a view transparent to the mouse, the keyboard focus and accessibility at once. The mouse
 * and focus parts are settings of each view, while the accessibility part is a factory that the
 * first view installs for the whole process and that answers with an interface reporting no
 * children.
 */
#include "TessaloomApp/ui/chrome/qt/PassiveWorkspaceView.h"

#include <QAccessible>
#include <QAccessibleWidget>

namespace tessaloom::ui::chrome {
namespace {

// Out of the accessibility tree: invisible, with nothing inside.
class PassiveAccessible final : public QAccessibleWidget {
 public:
  explicit PassiveAccessible(QWidget* widget) : QAccessibleWidget(widget, QAccessible::NoRole) {}

  QAccessible::State state() const override {
    QAccessible::State state = QAccessibleWidget::state();
    state.invisible = true;
    return state;
  }
  int childCount() const override { return 0; }
  QAccessibleInterface* child(int) const override { return nullptr; }
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }
};

QAccessibleInterface* passiveAccessibilityFactory(const QString&, QObject* object) {
  // The cast matches classes derived from the view too; null leaves other objects to the remaining
  // factories.
  if (auto* view = qobject_cast<PassiveWorkspaceView*>(object)) return new PassiveAccessible(view);
  return nullptr;
}

}  // namespace

PassiveWorkspaceView::PassiveWorkspaceView(QWidget* parent) : QWidget(parent) {
  static const bool installed = [] {
    QAccessible::installFactory(&passiveAccessibilityFactory);
    return true;
  }();
  (void)installed;
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_NoSystemBackground);
  setAutoFillBackground(false);
  setFocusPolicy(Qt::NoFocus);
}

}  // namespace tessaloom::ui::chrome
