// The root of the application's window. It always keeps the owner's live workspace window,
// and lays over it either the welcome offer or a second, complete workspace window on the
// practice session's model. While either shows, the live window is hidden, disabled, takes
// no pointer events and is suspended (it publishes no menu values); it stays, so the live
// model and the window's own state survive the walkthrough.
//
// A practice window is made anew for each session. It exits, ending the session, through
// its Exit Walkthrough button, which the last lesson points at once "Finish walkthrough" in
// the simulated Apply has moved the lessons to their end; the host ends a running session
// when it leaves the screen. An exit asked for from inside the practice window takes effect
// on a later turn, so that no click is still being handled on a window, sheet or session
// that the exit takes down.
#pragma once

#include <QPointer>
#include <QWidget>
#include <memory>

#include "TessaloomApp/ui/app/qt/WorkspaceWalkthroughHostState.h"
#include "TessaloomApp/ui/app/qt/WorkspaceWalkthroughWelcomeView.h"
#include "TessaloomApp/ui/qtbridge/PublishedSignal.h"
#include "TessaloomApp/ui/window/qt/WorkspaceWindow.h"

namespace tessaloom::ui::walkthrough {

struct WorkspaceWalkthroughHostSetup {
  // The owner's model.
  std::shared_ptr<workspace::WorkspaceModel> liveModel;
  std::shared_ptr<WorkspaceWalkthroughHostState> state;
  // The models' executor and the pool of the windows' swipe comparisons; both must outlive
  // the host.
  exec::MainExecutor* executor = nullptr;
  exec::ThreadPool* pool = nullptr;
  // The standard settings the live window's settings live in; it must outlive the host.
  window::WorkspacePreferencesStore* preferences = nullptr;
  // The application's update item, handed to the windows' menus; empty without an update
  // controller.
  chrome::WorkspaceUpdateMenuSource appUpdates;
};

class WorkspaceWalkthroughHost final : public QWidget {
  Q_OBJECT
 public:
  explicit WorkspaceWalkthroughHost(WorkspaceWalkthroughHostSetup setup, QWidget* parent = nullptr);
  // Ends a running practice session.
  ~WorkspaceWalkthroughHost() override;

  WorkspaceWalkthroughHostState& state() const { return *state_; }
  window::WorkspaceWindow& liveWindow() const { return *liveWindow_; }
  // The welcome offer while it shows.
  WorkspaceWalkthroughWelcomeView* welcomeView() const { return welcome_.data(); }
  // The practice session's window while it shows.
  window::WorkspaceWindow* practiceWindow() const { return practiceWindow_.data(); }

  // Shows the state now instead of on the next turn.
  void refresh();

 Q_SIGNALS:
  // A practice window came or went (null when none shows now).
  void practiceWindowChanged(window::WorkspaceWindow* window);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void showWelcome();
  void showPractice(const std::shared_ptr<WorkspacePracticeSession>& session);
  void dropWelcome();
  void dropPractice();

  std::shared_ptr<WorkspaceWalkthroughHostState> state_;
  exec::MainExecutor& executor_;
  exec::ThreadPool* pool_;
  chrome::WorkspaceUpdateMenuSource appUpdates_;
  qtbridge::PublishedSignal changes_;
  window::WorkspaceWindow* liveWindow_;
  QPointer<WorkspaceWalkthroughWelcomeView> welcome_;
  QPointer<window::WorkspaceWindow> practiceWindow_;
  // The session the practice window shows; kept until that window is gone.
  std::shared_ptr<WorkspacePracticeSession> shownSession_;
};

}  // namespace tessaloom::ui::walkthrough
