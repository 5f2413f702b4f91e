/*
 * Shows the page of the current destination and fades between pages as the destination changes.
 * The host follows the destination's signal; refresh compares the new value with the page on show,
 * and present swaps pages only when they differ. A leaving page fades out and then deletes itself
 * while its successor, built anew, fades in above it. leaving_ counts the pages still fading out,
 * so the host stays visible until the last of them is gone. The workspace itself has no page:
 * there page_ is null and the host ends up hidden.
 */
#include "TessaloomApp/ui/window/qt/WorkspaceDestinationPages.h"

#include <QGraphicsOpacityEffect>
#include <QPropertyAnimation>
#include <string_view>
#include <utility>

#include "TessaloomApp/ui/pages/qt/WorkspaceGuideView.h"
#include "TessaloomApp/ui/pages/qt/WorkspaceSupportView.h"

namespace tessaloom::ui::window {

namespace {

// The onReturn of the destination's page.
std::function<void()> returnOf(const WorkspaceDestinations& destinations, WorkspaceDestination destination) {
  // Called only for destinations that show a plain page frame; settings, privacy and AI
  // integration hand their whole model to a view of their own.
  switch (destination) {
    case WorkspaceDestination::workspace: return {};
    case WorkspaceDestination::settings: return destinations.settings().onReturn;
    case WorkspaceDestination::support: return destinations.support().onReturn;
    case WorkspaceDestination::privacy: return destinations.privacy().onReturn;
    case WorkspaceDestination::guide: return destinations.guide().onReturn;
    case WorkspaceDestination::aiIntegration: return destinations.aiIntegration().onReturn;
  }
  return {};
}

QString titleOf(WorkspaceDestination destination) {
  const std::string_view title = workspaceDestinationTitle(destination);
  // The length is passed along because a string_view need not end in a null character.
  return QString::fromUtf8(title.data(), static_cast<qsizetype>(title.size()));
}

}  // namespace

WorkspaceDestinationPage::WorkspaceDestinationPage(WorkspaceDestination destination,
                                                   const WorkspaceDestinations& destinations, QWidget* parent)
    : QWidget(parent), destination_(destination) {
  setAccessibleName(titleOf(destination));
  // Each branch has to set both content_ and frame_: resizeEvent uses content_ unchecked. In the
  // default branch the frame is itself the content, and support and guide fill it below.
  switch (destination) {
    case WorkspaceDestination::settings:
      settings_ = new shell::WorkspaceSettingsView(destinations.settings(), this);
      content_ = settings_;
      frame_ = &settings_->frame();
      break;
    case WorkspaceDestination::privacy:
      privacy_ = new shell::WorkspacePrivacyView(destinations.privacy(), this);
      content_ = privacy_;
      frame_ = &privacy_->frame();
      break;
    case WorkspaceDestination::aiIntegration:
      agentIntegration_ = new shell::WorkspaceAgentIntegrationView(
          destinations.aiIntegration(), shell::WorkspaceAgentIntegrationEnvironment::standard(), this);
      content_ = agentIntegration_;
      frame_ = &agentIntegration_->frame();
      break;
    default:
      frame_ = new shell::WorkspacePageFrame(titleOf(destination), returnOf(destinations, destination), this);
      content_ = frame_;
      break;
  }
  if (destination == WorkspaceDestination::support)
    shell::WorkspaceSupportView::install(*frame_, destinations.support().diagnostics);
  if (destination == WorkspaceDestination::guide) {
    // The frame's scrolling area takes it.
    new shell::WorkspaceGuideView(*frame_, destinations.guide().onReplayWalkthrough);
  }
}

void WorkspaceDestinationPage::refresh() {
  if (settings_) settings_->refresh();
  if (agentIntegration_) agentIntegration_->refresh();
}

// There is no layout, so the content is stretched over the page by hand.
void WorkspaceDestinationPage::resizeEvent(QResizeEvent*) { content_->setGeometry(rect()); }

WorkspaceDestinationHost::WorkspaceDestinationHost(WorkspaceDestinations& destinations, QWidget* parent)
    : QWidget(parent), destinations_(destinations) {
  changes_.follow(destinations_.navigation().destination);
  connect(&changes_, &qtbridge::PublishedSignal::changed, this, &WorkspaceDestinationHost::refresh);
  present(destinations_.current());
}

void WorkspaceDestinationHost::refresh() {
  const WorkspaceDestination destination = destinations_.current();
  // Without a page the host stands at the workspace. A signal that repeats the current destination
  // therefore does not rebuild the page and lose its state.
  const bool unchanged = page_ ? page_->destination() == destination : destination == WorkspaceDestination::workspace;
  if (!unchanged) present(destination);
}

void WorkspaceDestinationHost::refreshPage() {
  if (page_) page_->refresh();
}

void WorkspaceDestinationHost::present(WorkspaceDestination destination) {
  // Taken before page_ is cleared, so that the signal at the end reports only a real change:
  // settings to support emits nothing, settings to workspace emits false.
  const bool wasCovered = page_ != nullptr;
  if (WorkspaceDestinationPage* leaving = page_) {
    // The page is out of the pointer's way at once, and fades away.
    page_ = nullptr;
    leaving->setAttribute(Qt::WA_TransparentForMouseEvents);
    ++leaving_;
    // From where a fade-in that is still running has come.
    const auto* shown = qobject_cast<QGraphicsOpacityEffect*>(leaving->graphicsEffect());
    // The opacity is read before fade replaces the effect. A page left when its fade-in has
    // reached 0.4 fades out from 0.4 instead of jumping to 1. As it is no longer page_, present
    // does not fade it again, which would drop this callback and leave leaving_ too high.
    fade(*leaving, shown ? shown->opacity() : 1, 0, [this, leaving] {
      --leaving_;
      leaving->deleteLater();
      updateVisibility();
    });
  }
  if (destination != WorkspaceDestination::workspace) {
    // Built afresh on every visit, so the page starts from its initial state.
    auto* page = new WorkspaceDestinationPage(destination, destinations_, this);
    page->setGeometry(rect());
    page->show();
    // Keeps the new page above one that is still fading out.
    page->raise();
    page_ = page;
    // At full opacity the effect draws the page as it is.
    fade(*page, 0, 1, {});
  }
  updateVisibility();
  if (wasCovered != (page_ != nullptr)) Q_EMIT workspaceCoveredChanged(page_ != nullptr);
}

void WorkspaceDestinationHost::fade(QWidget& widget, double from, double to, std::function<void()> finished) {
  // A fade that is still running is replaced with its effect, and never finishes.
  auto* effect = new QGraphicsOpacityEffect(&widget);
  effect->setOpacity(from);
  widget.setGraphicsEffect(effect);
  // The animation is a child of the effect, so replacing the effect or deleting the widget also
  // ends the animation.
  auto* animation = new QPropertyAnimation(effect, "opacity", effect);
  animation->setDuration(kTransitionMilliseconds);
  animation->setStartValue(from);
  animation->setEndValue(to);
  animation->setEasingCurve(QEasingCurve::InOutQuad);
  // With the host as the receiver, the callback is dropped if the host is destroyed before the
  // fade ends.
  if (finished) connect(animation, &QPropertyAnimation::finished, this, std::move(finished));
  animation->start();
}

// On the way back to the workspace page_ is null but leaving_ is 1, so the host stays visible
// until the fade's callback brings it to 0.
void WorkspaceDestinationHost::updateVisibility() { setVisible(page_ != nullptr || leaving_ > 0); }

void WorkspaceDestinationHost::resizeEvent(QResizeEvent*) {
  // Goes through the children rather than page_ alone, so pages that are fading out are resized
  // too.
  for (QObject* child : children()) {
    if (auto* page = qobject_cast<WorkspaceDestinationPage*>(child)) page->setGeometry(rect());
  }
}

}  // namespace tessaloom::ui::window
