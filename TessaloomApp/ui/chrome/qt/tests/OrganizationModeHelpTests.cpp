/*
 * Checks the help button and the sheet that explains the organization modes. The button tests
 * press it by mouse, by click() and through accessibility, and count the calls that reach the
 * action set with setOpen. The sheet test reads the entries in order and compares texts, fonts and
 * geometry, then sends keys and counts how often the close callback runs.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <string>
#include <vector>

#include "TessaloomApp/ui/chrome/qt/OrganizationModeHelp.h"
#include "TessaloomApp/ui/chrome/qt/tests/DialogTestSupport.h"

namespace tessaloom::ui::chrome {
namespace {

using testing::screenshot;
using testing::text;

// Headings and paragraphs may be different widget types, so both are tried. Any other type gives
// "?", which shows up as a mismatch in the comparison instead of a crash.
std::string shownText(QWidget* widget) {
  if (auto* label = qobject_cast<QLabel*>(widget)) return text(label->text());
  if (auto* paragraph = qobject_cast<WorkspaceDialogParagraph*>(widget)) return text(paragraph->text());
  return "?";
}

// The steps share one button and build on each other, so their order matters: an action set in one
// step stays in place until a later step replaces it.
TEST(OrganizationModeHelpButton, OpensOnlyWithTheActionItWasGiven) {
  OrganizationModeHelpButton button;
  button.show();
  EXPECT_EQ(std::string(button.metaObject()->className()), "tessaloom::ui::chrome::OrganizationModeHelpButton");
  EXPECT_EQ(text(button.objectName()), "OrganizationModeHelpButton");
  EXPECT_EQ(text(button.toolTip()), "How modes work");
  EXPECT_EQ(text(button.accessibleName()), "How modes work");
  EXPECT_EQ(text(button.accessibleDescription()), "Opens organization mode help.");

  std::vector<std::string> opened;
  struct Step {
    const char* name;
    std::function<void()> before;
    std::function<bool()> press;
    bool answer;
    std::vector<std::string> opened;
  };
  // `answer` is what the accessibility press reports: false when no action is set or the button is
  // disabled. Steps that click have no such result and return true themselves, leaving `opened` as
  // their real check. The last step still holds the "second" action, so only the disabled state
  // can keep it from running.
  const std::vector<Step> steps = {
      {"a click before the panel gave an action",
       [] {},
       [&] {
         button.click();
         return true;
       },
       true,
       {}},
      {"an accessibility press before the panel gave an action",
       [] {},
       [&] { return button.accessibilityPerformPress(); },
       false,
       {}},
      {"a click with the first action",
       [&] { button.setOpen([&] { opened.push_back("first"); }); },
       [&] {
         QTest::mouseClick(&button, Qt::LeftButton, {}, button.rect().center());
         return true;
       },
       true,
       {"first"}},
      {"the action replaced on the next update",
       [&] { button.setOpen([&] { opened.push_back("second"); }); },
       [&] { return button.accessibilityPerformPress(); },
       true,
       {"second"}},
      {"disabled", [&] { button.setEnabled(false); }, [&] { return button.accessibilityPerformPress(); }, false, {}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    // Cleared before each step, so the list holds just the calls made by that step's press.
    opened.clear();
    step.before();
    EXPECT_EQ(step.press(), step.answer);
    EXPECT_EQ(opened, step.opened);
  }
}

TEST(OrganizationModeHelpButton, AccessibilitysPressGoesThroughTheButton) {
  OrganizationModeHelpButton button;
  button.show();
  int opened = 0;
  // Qt owns the returned interface, so the test does not delete it.
  QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&button);
  ASSERT_NE(accessible, nullptr);
  EXPECT_EQ(accessible->role(), QAccessible::Button);
  EXPECT_EQ(text(accessible->text(QAccessible::Name)), "How modes work");
  QAccessibleActionInterface* actions = accessible->actionInterface();
  ASSERT_NE(actions, nullptr);
  actions->doAction(QAccessibleActionInterface::pressAction());
  EXPECT_EQ(opened, 0);
  button.setOpen([&] { ++opened; });
  // The count is read straight after this call without running the event loop, so the press has to
  // take effect before doAction returns.
  actions->doAction(QAccessibleActionInterface::pressAction());
  EXPECT_EQ(opened, 1);
}

TEST(OrganizationModeHelpSheet, TextsAndLayout) {
  // Declared before the sheet because the sheet's callback refers to it and must not outlive it.
  int closes = 0;
  OrganizationModeHelpSheet sheet([&] { ++closes; });
  sheet.show();
  EXPECT_EQ(sheet.size(), QSize(580, 640));
  EXPECT_EQ(text(sheet.title()), "How modes work");
  EXPECT_FALSE(sheet.symbol().has_value());

  // The entries alternate after the introduction: headings at 1, 3, 5 and 7, each followed by its
  // text. The hex escapes are the UTF-8 bytes of curly quotes. A hex escape takes in every hex
  // digit after it, so a digit or a letter from a to f right behind one needs a split string
  // literal.
  const std::vector<std::string> expected = {
      "Both modes use the selected phone\xE2\x80\x99s available activity from the past 30 days to reduce estimated "
      "swipes between apps. Activity counts both app opens and returns.",
      "Total Efficiency",
      "Regroups apps to reduce estimated swipes, then consolidates screens when that won\xE2\x80\x99t add swipes. "
      "Supported widgets can move to valid spaces, keeping their size and setup.",
      "Preserve My Organization",
      "Keeps each screen\xE2\x80\x99s apps and folders together. Reorders screens to reduce estimated swipes and "
      "rearranges apps within each screen.",
      "Shared rules",
      "Folders keep their contents and move as one item using their apps\xE2\x80\x99 combined activity. Hidden pages "
      "stay unchanged. Preserve keeps supported widgets with their page; Total Efficiency may move supported widgets "
      "while preserving their size and setup.\n\n"
      "Apps fill available spaces from the top left, row by row: less-used apps first, more-used apps later. Fixed "
      "items limit available space.\n\n"
      "\xE2\x80\x9CKeep Dock apps unchanged\xE2\x80\x9D applies only to the Total Efficiency organization mode. Dock "
      "apps are always unchanged in Preserve My Organization. Turn it off in Settings to let Total Efficiency choose "
      "up to four most-used eligible apps from visible screens and the Dock. Apps inside folders, on hidden screens "
      "or in App Bank aren\xE2\x80\x99t eligible. Equal counts favor apps already in Dock; without activity for "
      "eligible apps, Dock stays unchanged.",
      "Let Tessaloom choose page order",
      "This only affects applying an organization mode to the layout. When on, Tessaloom chooses page order to "
      "minimize swipes. When off, applying a mode orders pages from most used to least used while optimizing within "
      "that order. Manual editing and Apply to iPhone are unaffected. Page usage sums observed app opens and returns "
      "on each visible page, including apps in folders; Dock apps and hidden pages do not count. Pages with tied "
      "counts keep a stable order.",
  };
  std::vector<std::string> shown;
  for (QWidget* entry : sheet.entries()) shown.push_back(shownText(entry));
  EXPECT_EQ(shown, expected);
  // Headings are 15-point semibold; the texts 14-point regular.
  for (size_t index = 1; index < sheet.entries().size(); index += 2) {
    EXPECT_EQ(sheet.entries()[index]->font().pixelSize(), 15) << shown[index];
    EXPECT_EQ(sheet.entries()[index]->font().weight(), QFont::DemiBold) << shown[index];
    EXPECT_EQ(sheet.entries()[index + 1]->font().pixelSize(), 14) << shown[index + 1];
  }
  EXPECT_EQ(text(sheet.closeButton().text()), "Close");
  EXPECT_TRUE(sheet.closeButton().style().primary);
  EXPECT_EQ(text(sheet.closeButton().accessibleName()), "Close organization mode help");
  screenshot(sheet, "organization-mode-help.png");

  // The content scrolls between the title and the footer, which stay in place.
  QScrollArea* body = sheet.findChild<QScrollArea*>();
  ASSERT_NE(body, nullptr);
  const QRect close = sheet.closeButton().geometry();
  // Whether the text overflows depends on the fonts' metrics, so scrolling and the second
  // screenshot happen only when there is a range to scroll.
  if (body->verticalScrollBar()->maximum() > 0) {
    body->verticalScrollBar()->setValue(body->verticalScrollBar()->maximum());
    screenshot(sheet, "organization-mode-help-scrolled.png");
  }
  // Compared with the geometry taken before scrolling; a close button placed inside the scrolled
  // content would have moved.
  EXPECT_EQ(sheet.closeButton().geometry(), close);
  EXPECT_EQ(sheet.size(), QSize(580, 640));

  // Return must not close the sheet even though Close is styled as primary. Escape then runs the
  // callback exactly once.
  QTest::keyClick(&sheet, Qt::Key_Return);
  EXPECT_EQ(closes, 0);
  QTest::keyClick(&sheet, Qt::Key_Escape);
  EXPECT_EQ(closes, 1);
}

}  // namespace
}  // namespace tessaloom::ui::chrome
