/*
 * Drives an inline name field inside a real Qt window and checks when it takes focus, what it
 * reports to its owner, and when owner updates may replace its text. The harness plays the owner:
 * its callbacks append to a log, and its write callback also stores the text, so a test can
 * compare what the field shows with what the owner holds. Focus depends on window activation as
 * well as queued work, so tests activate the window and drain both Qt's events and the manual
 * executor before checking it.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QWidget>
#include <memory>
#include <string>
#include <vector>

#include "TessaloomApp/ui/canvas/qt/InlineNameField.h"
#include "platform/exec/ManualExecutor.h"

namespace tessaloom::ui::canvas {
namespace {

// A window with a name field in it, and a log of what the field told its owner.
class NameFieldHarness {
 public:
  explicit NameFieldHarness(const QString& name = QStringLiteral("Games")) {
    window = std::make_unique<QWidget>();
    window->setGeometry(100, 100, 300, 200);
    value.text = name;
    // Captures the harness by address, so a harness must stay where it was built while its field
    // can still call back.
    value.write = [this](const QString& text) {
      log.push_back("write " + text.toStdString());
      value.text = text;
    };
    value.placeholder = QStringLiteral("Folder name");
    value.accessibilityName = QStringLiteral("Folder name");
    value.textColor = QColor(20, 30, 40);
    value.submit = [this] { log.emplace_back("submit"); };
    value.cancel = [this] { log.emplace_back("cancel"); };
  }

  void addField() {
    // The window is the parent and deletes the field, so the raw pointer is valid only as long as
    // the window.
    field = new InlineNameField(executor, value, window.get());
    field->setGeometry(10, 10, 200, 24);
    field->show();
    settle();
  }
  void settle() {
    // Qt events go first, so that tasks their handlers queue on the executor run in the same call.
    QCoreApplication::processEvents();
    executor.runUntilIdle();
  }
  static void activate(QWidget& window) {
    window.activateWindow();
    QCoreApplication::processEvents();
  }
  bool focusedWithAllSelected() const {
    // Matching selected text alone would also hold for an empty field with no selection, so focus
    // and the field's own completion flag are checked too.
    return field->hasFocus() && field->selectedText() == field->text() && field->initialFocusCompleted();
  }

  // Declared before the window, so it is destroyed after the window and the field that was built
  // with it.
  exec::ManualExecutor executor;
  std::unique_ptr<QWidget> window;
  InlineNameField* field = nullptr;
  InlineNameField::Value value;
  std::vector<std::string> log;
};

TEST(InlineNameField, TakesFocusAndSelectsTheNameOnceItsWindowIsActive) {
  NameFieldHarness harness;
  harness.window->show();
  QWidget other;
  other.setGeometry(500, 100, 100, 100);
  other.show();
  NameFieldHarness::activate(other);
  // Without this precondition the field could rightly take focus at once, and the checks below
  // would prove nothing about waiting.
  ASSERT_FALSE(harness.window->isActiveWindow());

  harness.addField();
  EXPECT_FALSE(harness.field->hasFocus());
  EXPECT_FALSE(harness.field->initialFocusCompleted());

  NameFieldHarness::activate(*harness.window);
  harness.settle();
  EXPECT_TRUE(harness.focusedWithAllSelected());
  EXPECT_EQ(harness.field->text(), QStringLiteral("Games"));
  EXPECT_EQ(harness.field->palette().color(QPalette::Text), QColor(20, 30, 40));
  EXPECT_EQ(harness.field->placeholderText(), QStringLiteral("Folder name"));
  EXPECT_EQ(harness.field->accessibleName(), QStringLiteral("Folder name"));
  // Taking focus and selecting the name is not an edit, so the owner hears nothing.
  EXPECT_TRUE(harness.log.empty());
}

TEST(InlineNameField, KeysWriteTheNameAsTheUserTypesAndReturnOrEscapeEndsIt) {
  struct Case {
    std::string name;
    std::function<void(NameFieldHarness&)> act;
    std::vector<std::string> log;
  };
  const Case cases[] = {
      {"one write per keystroke",
       [](NameFieldHarness& h) { QTest::keyClicks(h.field, QStringLiteral("Fun")); },
       {"write F", "write Fu", "write Fun"}},
      {"undo writes too",
       [](NameFieldHarness& h) {
         QTest::keyClicks(h.field, QStringLiteral("X"));
         // Typing X replaced the selected "Games", so one undo brings back the whole name and
         // reports it as a second write.
         QTest::keyClick(h.field, Qt::Key_Z, Qt::ControlModifier);
       },
       {"write X", "write Games"}},
      {"Return submits the typed name",
       [](NameFieldHarness& h) {
         QTest::keyClicks(h.field, QStringLiteral("Io"));
         QTest::keyClick(h.field, Qt::Key_Return);
       },
       {"write I", "write Io", "submit"}},
      // The owner re-renders with an older name mid-typing: the field keeps what the user
      // sees, and Return writes that before submitting.
      {"Return writes the visible name before submitting",
       [](NameFieldHarness& h) {
         QTest::keyClicks(h.field, QStringLiteral("Io"));
         // Set directly, not through the write callback, so the log gains no line here. The second
         // "write Io" therefore comes from the Enter key, and it also brings the owner's text back
         // in step for the final comparison.
         h.value.text = QStringLiteral("I");
         h.field->updateView(h.value);
         QTest::keyClick(h.field, Qt::Key_Enter);
       },
       {"write I", "write Io", "write Io", "submit"}},
      {"Escape cancels and keeps what was written",
       [](NameFieldHarness& h) {
         QTest::keyClicks(h.field, QStringLiteral("Io"));
         QTest::keyClick(h.field, Qt::Key_Escape);
       },
       {"write I", "write Io", "cancel"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NameFieldHarness harness;
    harness.window->show();
    NameFieldHarness::activate(*harness.window);
    harness.addField();
    // The first key must replace the selection: with "Games" unselected, typing F would not give
    // "write F".
    ASSERT_TRUE(harness.focusedWithAllSelected());
    c.act(harness);
    EXPECT_EQ(harness.log, c.log);
    EXPECT_EQ(harness.field->text(), harness.value.text);
  }
}

TEST(InlineNameField, OwnerUpdatesReplaceTheTextOnlyWhileNotEditing) {
  NameFieldHarness harness;
  harness.addField();  // the window is hidden: nothing can take focus
  harness.value.text = QStringLiteral("Work");
  harness.field->updateView(harness.value);
  EXPECT_EQ(harness.field->text(), QStringLiteral("Work"));
  EXPECT_TRUE(harness.log.empty()) << "showing the owner's own name writes nothing back";

  harness.window->show();
  NameFieldHarness::activate(*harness.window);
  harness.settle();
  ASSERT_TRUE(harness.focusedWithAllSelected());
  QTest::keyClicks(harness.field, QStringLiteral("Pl"));
  // Typing has already stored "Pl" through the write callback. Putting "Work" back makes the
  // update differ from the visible text, so keeping "Pl" shows that the edit wins.
  harness.value.text = QStringLiteral("Work");
  harness.field->updateView(harness.value);
  EXPECT_EQ(harness.field->text(), QStringLiteral("Pl"));
}

TEST(InlineNameField, AfterNamingEndsItGivesUpFocusForGood) {
  NameFieldHarness harness;
  harness.window->show();
  NameFieldHarness::activate(*harness.window);
  harness.addField();
  ASSERT_TRUE(harness.field->hasFocus());

  harness.field->endNaming();
  EXPECT_FALSE(harness.field->hasFocus());

  // Leaving and re-entering the window, then resizing the field, gives it fresh occasions to claim
  // focus again after naming has ended.
  QWidget other;
  other.show();
  NameFieldHarness::activate(other);
  NameFieldHarness::activate(*harness.window);
  harness.field->resize(180, 24);
  harness.settle();
  EXPECT_FALSE(harness.field->hasFocus());
}

}  // namespace
}  // namespace tessaloom::ui::canvas
