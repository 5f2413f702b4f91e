/*
 * Shows a page frame in a window much wider than its card and checks that the card keeps its
 * greatest width and its left margin, and that the title, the return hint and the back button's
 * callback arrive as given.
 */
#include <gtest/gtest.h>

#include <QTest>

#include "TessaloomApp/ui/chrome/qt/PlainLabel.h"
#include "TessaloomApp/ui/chrome/qt/WorkspaceFont.h"
#include "TessaloomApp/ui/pages/qt/WorkspacePageFrame.h"

namespace tessaloom::ui::shell {
namespace {

TEST(WorkspacePageFrame, TheCardIsAtMost720WideAndTheBackButtonReturns) {
  int returns = 0;
  WorkspacePageFrame frame(QStringLiteral("Settings"), [&returns] { ++returns; });
  frame.setReturnHint(QStringLiteral("Return to your Home Screen workspace."));
  QVBoxLayout& card = frame.makeCard(QMargins(24, 24, 24, 0));
  QLabel* text =
      chrome::plainLabel(QStringLiteral("A long line of text that wants all the room it can get in the card"),
                         chrome::WorkspaceFont::regular13(), WorkspacePageFrame::textColor());
  // The label asks for 900, more than the card's 720, and the window of 1389 has room for it. Only
  // the card's own limit can therefore keep the width at 720.
  text->setMinimumWidth(900);
  card.addWidget(text);
  frame.resize(1389, 820);
  frame.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));

  EXPECT_EQ(frame.card()->width(), 720);
  EXPECT_EQ(frame.card()->mapTo(&frame, QPoint(0, 0)).x(), 24);
  EXPECT_EQ(frame.titleLabel().text(), QStringLiteral("Settings"));
  EXPECT_EQ(frame.returnButton().accessibleDescription(), QStringLiteral("Return to your Home Screen workspace."));
  EXPECT_EQ(frame.returnButton().height(), 38);
  QTest::mouseClick(&frame.returnButton(), Qt::LeftButton);
  EXPECT_EQ(returns, 1);
  frame.grab().save(QStringLiteral(TESSALOOM_SCREENSHOT_DIR "/page-frame.png"));
}

}  // namespace
}  // namespace tessaloom::ui::shell
