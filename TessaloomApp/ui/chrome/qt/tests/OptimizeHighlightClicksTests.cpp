// Which presses end the Optimize highlight, with stand-ins for the analysis panel's
// organization-mode picker and help button, and the workspace inside a main window.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDialog>
#include <QMainWindow>
#include <QPushButton>
#include <cmath>
#include <limits>
#include <vector>

#include "TessaloomApp/ui/canvas/qt/PointerEventAdapter.h"
#include "TessaloomApp/ui/chrome/qt/OptimizeHighlightClicks.h"

namespace tessaloom::ui::chrome::standins {

// Stand-ins of the same class names as the analysis panel's controls.
class OrganizationModePicker final : public QWidget {
  Q_OBJECT
 public:
  using QWidget::QWidget;
};

class OrganizationModeHelpButton : public QPushButton {
  Q_OBJECT
 public:
  using QPushButton::QPushButton;
};

// A subclass of the help button is still the help button.
class StyledHelpButton final : public OrganizationModeHelpButton {
  Q_OBJECT
 public:
  using OrganizationModeHelpButton::OrganizationModeHelpButton;
};

}  // namespace tessaloom::ui::chrome::standins

namespace tessaloom::ui::chrome {
namespace {

using canvas::PointerEvent;
using canvas::PointerEventType;
using model::Point;

// The geometry is in the parent's coordinates, so nested offsets add up to a window point.
// Returning the widget lets a call create, place and keep it in one expression.
QWidget* placed(QWidget* widget, QRect geometry) {
  widget->setGeometry(geometry);
  return widget;
}

// Builds an event carrying only a type, a window and a point; the point is relative to the window
// `in`, not to the screen.
PointerEvent press(PointerEventType type, const QWidget& in, Point at) {
  PointerEvent event;
  event.type = type;
  event.window = canvas::PointerEventAdapter::windowId(in);
  event.windowPoint = at;
  return event;
}

TEST(OptimizeHighlightClicks, PressesThatEndTheHighlight) {
  // A main window 800 × 500 that holds the workspace right of a sidebar button; the panel
  // with the organization-mode controls lies at x = 500 of the window.
  QMainWindow main;
  main.resize(800, 500);
  auto* central = new QWidget;
  main.setCentralWidget(central);
  placed(new QPushButton(QStringLiteral("Sidebar"), central), QRect(10, 10, 80, 30));
  // Offsets add up from here: the workspace starts at x = 100 of the window and the panel 400
  // further, at 500. The picker at 10 inside the panel therefore covers x 510 to 710 and y 10 to
  // 40.
  auto* workspace = placed(new QWidget(central), QRect(100, 0, 700, 500));
  auto* panel = placed(new QWidget(workspace), QRect(400, 0, 300, 500));
  auto* picker = placed(new standins::OrganizationModePicker(panel), QRect(10, 10, 200, 30));
  // The segments are children of the picker, covering window x 510 to 610 and 610 to 710. The
  // presses at 560 and 650 land on these plain buttons, so they are spared only if the picker
  // around them is recognised.
  placed(new QPushButton(QStringLiteral("Total Efficiency"), picker), QRect(0, 0, 100, 30));
  placed(new QPushButton(QStringLiteral("Preserve My Organization"), picker), QRect(100, 0, 100, 30));
  // This button covers window x 720 to 750, which the press at 735 hits; the styled one covers 760
  // to 790, hit at 775.
  placed(new standins::OrganizationModeHelpButton(QStringLiteral("?"), panel), QRect(220, 10, 30, 30));
  placed(new standins::StyledHelpButton(QStringLiteral("?"), panel), QRect(260, 10, 30, 30));
  // Covers window x 510 to 710 and y 60 to 90, so the press at (600, 75) lands on an ordinary
  // button inside the same panel as the exempt controls.
  placed(new QPushButton(QStringLiteral("Optimize Layout"), panel), QRect(10, 60, 200, 30));
  main.show();
  // The parent chain runs from nested through sheet to main, which ties both dialogs to the
  // workspace's window. The `elsewhere` widget has no parent, so its presses must leave the
  // highlight alone.
  QDialog sheet(&main);
  sheet.resize(200, 100);
  sheet.show();
  QDialog nested(&sheet);
  nested.resize(100, 50);
  nested.show();
  QWidget elsewhere;
  elsewhere.resize(100, 100);
  elsewhere.show();
  QCoreApplication::processEvents();

  // A point that is not a number lies on no control, so the left press using it cannot be exempt
  // and is expected to clear the highlight.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  using T = PointerEventType;
  struct Case {
    const char* name;
    PointerEvent event;
    bool clears;
  };
  const std::vector<Case> cases{
      {"left press on the workspace", press(T::leftMouseDown, main, {100, 300}), true},
      {"left press on another button", press(T::leftMouseDown, main, {600, 75}), true},
      {"left press on the window outside the workspace", press(T::leftMouseDown, main, {30, 25}), true},
      {"left press on the picker's first segment", press(T::leftMouseDown, main, {560, 25}), false},
      {"left press on the picker's second segment", press(T::leftMouseDown, main, {650, 25}), false},
      {"left press on the help button", press(T::leftMouseDown, main, {735, 25}), false},
      {"left press on a subclass of the help button", press(T::leftMouseDown, main, {775, 25}), false},
      {"right press on the picker", press(T::rightMouseDown, main, {560, 25}), true},
      {"other press on the help button", press(T::otherMouseDown, main, {735, 25}), true},
      {"left press in a dialog on the window", press(T::leftMouseDown, sheet, {20, 20}), true},
      {"left press in a dialog on that dialog", press(T::leftMouseDown, nested, {20, 20}), true},
      {"right press in a dialog", press(T::rightMouseDown, sheet, {20, 20}), true},
      {"left press in another window", press(T::leftMouseDown, elsewhere, {20, 20}), false},
      {"right press in another window", press(T::rightMouseDown, elsewhere, {20, 20}), false},
      {"release on the workspace", press(T::leftMouseUp, main, {100, 300}), false},
      {"move over the workspace", press(T::mouseMoved, main, {100, 300}), false},
      {"drag over the workspace", press(T::leftMouseDragged, main, {100, 300}), false},
      {"left press at no finite point", press(T::leftMouseDown, main, {nan, 25}), true},
  };
  // Every case is asked twice, once with the workspace and once with its main window, and both
  // must give the same answer.
  for (const Case& c : cases) {
    EXPECT_EQ(clearsOptimizeHighlight(c.event, workspace), c.clears) << c.name;
    // The window itself names the same workspace.
    EXPECT_EQ(clearsOptimizeHighlight(c.event, &main), c.clears) << c.name;
  }

  // With its window set, this right press would clear the highlight, so the false answer comes
  // from the missing window alone. The line after next does the same for a missing workspace.
  PointerEvent windowless = press(T::rightMouseDown, main, {100, 300});
  windowless.window.reset();
  EXPECT_FALSE(clearsOptimizeHighlight(windowless, workspace));
  EXPECT_FALSE(clearsOptimizeHighlight(press(T::rightMouseDown, main, {100, 300}), nullptr));
}

}  // namespace
}  // namespace tessaloom::ui::chrome

#include "OptimizeHighlightClicksTests.moc"
