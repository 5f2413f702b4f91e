#include "TessaloomApp/ui/app/qt/WorkspaceWalkthroughHost.h"

#include <QHideEvent>
#include <QMetaObject>
#include <utility>

#include "TessaloomApp/ui/shell/LegacyPreferenceMigration.h"

namespace tessaloom::ui::walkthrough {

WorkspaceWalkthroughHost::WorkspaceWalkthroughHost(WorkspaceWalkthroughHostSetup setup, QWidget* parent)
    : QWidget(parent),
      state_(std::move(setup.state)),
      executor_(*setup.executor),
      pool_(setup.pool),
      appUpdates_(std::move(setup.appUpdates)) {
  setMinimumSize(window::WorkspaceWindow::kMinimumWidth, window::WorkspaceWindow::kMinimumHeight);

  // Settings kept under earlier keys move to today's before a window reads them.
  if (setup.preferences != nullptr) shell::migrateLegacyPageOrderPreference(*setup.preferences);
  window::WorkspaceWindowSetup live;
  live.model = std::move(setup.liveModel);
  live.executor = &executor_;
  live.preferences = setup.preferences;
  live.pool = pool_;
  live.appUpdates = appUpdates_;
  // The request itself does nothing while an AI client's prompt is pending.
  live.onReplayWalkthrough = [weak = std::weak_ptr<WorkspaceWalkthroughHostState>(state_)] {
    if (const auto state = weak.lock()) state->requestWalkthroughOffer();
  };
  live.isSuspended = state_->shouldPresentOffer() || state_->practiceSession().get() != nullptr;
  liveWindow_ = new window::WorkspaceWindow(std::move(live), this);

  changes_.follow(state_->doNotShowAgain());
  changes_.follow(state_->hasCompletedWalkthrough());
  changes_.follow(state_->resolvedOfferThisLaunch());
  changes_.follow(state_->requestedOfferThisLaunch());
  changes_.follow(state_->offerWasPresentedThisLaunch());
  changes_.follow(state_->practiceSession());
  changes_.follow(state_->promptChanges());
  connect(&changes_, &qtbridge::PublishedSignal::changed, this, &WorkspaceWalkthroughHost::refresh);
  refresh();
}

WorkspaceWalkthroughHost::~WorkspaceWalkthroughHost() {
  // The practice window reads the session's sequencer until it is gone, so it goes before
  // the session can.
  delete practiceWindow_.data();
  state_->endPracticeSession();
}

void WorkspaceWalkthroughHost::refresh() {
  const bool offer = state_->shouldPresentOffer();
  const std::shared_ptr<WorkspacePracticeSession> session = state_->practiceSession().get();
  const bool overlay = offer || session != nullptr;

  liveWindow_->setSuspended(overlay);
  liveWindow_->setEnabled(!overlay);
  liveWindow_->setAttribute(Qt::WA_TransparentForMouseEvents, overlay);
  liveWindow_->setVisible(!overlay);

  if (offer) {
    dropPractice();
    showWelcome();
  } else if (session) {
    dropWelcome();
    showPractice(session);
  } else {
    dropWelcome();
    dropPractice();
  }
}

void WorkspaceWalkthroughHost::showWelcome() {
  if (!welcome_) {
    const std::weak_ptr<WorkspaceWalkthroughHostState> weak = state_;
    welcome_ = new WorkspaceWalkthroughWelcomeView(
        state_->doNotShowAgain().get(),
        [weak](bool value) {
          if (const auto state = weak.lock()) state->setDoNotShowAgain(value);
        },
        state_->canStartWalkthrough(),
        [weak] {
          if (const auto state = weak.lock()) state->startWalkthrough();
        },
        [weak] {
          if (const auto state = weak.lock()) state->skipWalkthrough();
        },
        this);
    welcome_->setGeometry(rect());
    welcome_->raise();
    welcome_->show();
  }
  welcome_->setDoNotShowAgain(state_->doNotShowAgain().get());
  welcome_->setCanStart(state_->canStartWalkthrough());
}

void WorkspaceWalkthroughHost::showPractice(const std::shared_ptr<WorkspacePracticeSession>& session) {
  if (practiceWindow_ && shownSession_ == session) return;
  dropPractice();
  shell::migrateLegacyPageOrderPreference(session->preferencesStore());
  window::WorkspaceWindowSetup setup;
  setup.model = session->model();
  setup.executor = &executor_;
  setup.preferences = &session->preferencesStore();
  setup.pool = pool_;
  setup.appUpdates = appUpdates_;
  setup.walkthrough = session->coordinator().get();
  // The Exit button's click is still being handled when this runs: the session ends, and its
  // window goes, only once control is back in the event loop.
  setup.onExitWalkthrough = [this, weak = std::weak_ptr<WorkspaceWalkthroughHostState>(state_),
                             exiting = std::weak_ptr<WorkspacePracticeSession>(session)] {
    QMetaObject::invokeMethod(
        this,
        [weak, exiting] {
          const auto state = weak.lock();
          const auto session = exiting.lock();
          if (state && session && state->practiceSession().get() == session) state->endPracticeSession();
        },
        Qt::QueuedConnection);
  };
  shownSession_ = session;
  practiceWindow_ = new window::WorkspaceWindow(std::move(setup), this);
  practiceWindow_->setGeometry(rect());
  practiceWindow_->raise();
  practiceWindow_->show();
  practiceWindow_->setFocus(Qt::OtherFocusReason);
  Q_EMIT practiceWindowChanged(practiceWindow_);
}

void WorkspaceWalkthroughHost::dropWelcome() {
  if (!welcome_) return;
  // It may be answering one of its own buttons.
  welcome_->hide();
  welcome_->deleteLater();
  welcome_.clear();
}

void WorkspaceWalkthroughHost::dropPractice() {
  if (!practiceWindow_) return;
  // The window may be running its own Exit button, and reads the session's sequencer until
  // it is gone: the session is let go with it.
  window::WorkspaceWindow* window = practiceWindow_;
  connect(window, &QObject::destroyed, [keep = std::move(shownSession_)] {});
  shownSession_.reset();
  practiceWindow_.clear();
  window->hide();
  window->deleteLater();
  Q_EMIT practiceWindowChanged(nullptr);
}

void WorkspaceWalkthroughHost::resizeEvent(QResizeEvent* event) {
  liveWindow_->setGeometry(rect());
  if (welcome_) welcome_->setGeometry(rect());
  if (practiceWindow_) practiceWindow_->setGeometry(rect());
  QWidget::resizeEvent(event);
}

void WorkspaceWalkthroughHost::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  state_->hostAppeared();
  refresh();
}

void WorkspaceWalkthroughHost::hideEvent(QHideEvent* event) {
  // A minimised window is still there; only a host taken off the screen ends the session.
  if (!event->spontaneous()) state_->endPracticeSession();
  QWidget::hideEvent(event);
}

}  // namespace tessaloom::ui::walkthrough
