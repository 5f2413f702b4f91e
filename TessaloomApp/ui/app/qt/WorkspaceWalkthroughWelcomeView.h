// The welcome offer over the whole window: one dialog ("Welcome to Tessaloom") asking
// whether the owner wants a hands-on walkthrough, with the "Do not show again" box, "Go
// straight to app" (Escape) and "Walkthrough" (Return), which is disabled while an AI client
// waits for the owner's answer to a native prompt.
#pragma once

#include <QWidget>
#include <functional>

#include "TessaloomApp/ui/chrome/qt/WorkspaceDialogButtonStyle.h"
#include "TessaloomApp/ui/chrome/qt/WorkspaceDialogShell.h"

namespace tessaloom::ui::walkthrough {

struct WorkspaceWalkthroughWelcomeContent {
  static constexpr double width = 560;
  static constexpr double height = 340;
  static constexpr const char* title = "Welcome to Tessaloom";
  static constexpr const char* symbol = "hand.draw";
  static constexpr const char* question = "Want a quick, hands-on walkthrough?";
  static constexpr const char* explanation =
      "Practice with sample apps in the real editor. This walkthrough won\u2019t read from or change your iPhone.";
  static constexpr const char* doNotShowAgainTitle = "Do not show again";
  static constexpr const char* doNotShowAgainHint = "You can still start the walkthrough later from Help.";
  static constexpr const char* goStraightTitle = "Go straight to app";
  static constexpr const char* startTitle = "Walkthrough";
  static constexpr const char* startBlockedHelp = "Finish or dismiss the pending AI client prompt first.";
};

class WorkspaceWalkthroughWelcomeView final : public QWidget {
  Q_OBJECT
 public:
  WorkspaceWalkthroughWelcomeView(bool doNotShowAgain, std::function<void(bool)> setDoNotShowAgain, bool canStart,
                                  std::function<void()> start, std::function<void()> skip, QWidget* parent = nullptr);

  // Follow the state without telling it back.
  void setDoNotShowAgain(bool doNotShowAgain);
  void setCanStart(bool canStart);

  chrome::WorkspaceDialogShell& dialog() const { return *dialog_; }
  chrome::WorkspaceDialogCheckBox& doNotShowAgainBox() const { return *box_; }
  chrome::WorkspaceDialogButton& goStraightButton() const { return *goStraight_; }
  chrome::WorkspaceDialogButton& startButton() const { return *start_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  chrome::WorkspaceDialogShell* dialog_;
  chrome::WorkspaceDialogCheckBox* box_;
  chrome::WorkspaceDialogButton* goStraight_;
  chrome::WorkspaceDialogButton* start_;
};

}  // namespace tessaloom::ui::walkthrough
