/*
 * Shows the workspace's title, Read button, further toolbar buttons and menu from one state value.
 * A change of a followed model value calls refresh, which makes a fresh WorkspaceTopBarState and
 * gives it to display; display stores it and updates the widgets, replacing the right-hand buttons
 * only when their number or titles differ. Click handlers read the stored state when they run, so
 * they need no reconnecting. The bar also reports where its anchored buttons lie in the window to
 * an optional sink, again after a state change, move or resize.
 */
#include "TessaloomApp/ui/window/qt/WorkspaceTopBar.h"

#include <QAction>
#include <QEvent>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <utility>

#include "TessaloomApp/ui/canvas/qt/QtColor.h"
#include "TessaloomApp/ui/canvas/qt/WindowRect.h"
#include "TessaloomApp/ui/canvas/qt/WorkspaceMenuStyle.h"
#include "TessaloomApp/ui/chrome/qt/GuidedButtonMaterialPainter.h"
#include "TessaloomApp/ui/chrome/qt/WorkspaceFont.h"
#include "TessaloomApp/workspace/WorkspaceAnalysis.h"
#include "TessaloomApp/workspace/WorkspaceApply.h"
#include "TessaloomApp/workspace/WorkspaceDraft.h"
#include "TessaloomApp/workspace/WorkspaceModel.h"
#include "TessaloomApp/workspace/WorkspacePractice.h"
#include "TessaloomApp/workspace/WorkspaceReadSession.h"

namespace tessaloom::ui::window {
namespace {

constexpr int kTitleBlockWidth = 152;
constexpr int kTitleHeight = 30;
constexpr int kReadButtonWidth = 176;
constexpr int kLeftSpacing = 14;
constexpr int kRightSpacing = 12;

QString topBarQString(const std::string& text) { return QString::fromStdString(text); }

// Makes a label that shows its text literally, even if it looks like markup. The colour goes in
// through the palette's WindowText role, which QLabel uses for its text.
QLabel* plainLabel(QWidget* parent, const QFont& font, const QColor& color) {
  auto* label = new QLabel(parent);
  label->setTextFormat(Qt::PlainText);
  label->setFont(font);
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, color);
  label->setPalette(palette);
  return label;
}

QFont sampleIndicatorFont() {
  QFont font(QStringLiteral("DejaVu Sans"));
  font.setPixelSize(8);
  font.setWeight(QFont::DemiBold);
  font.setLetterSpacing(QFont::AbsoluteSpacing, 0.8);
  return font;
}

// Sets the full look of a toolbar button from its state, so a widget that is kept carries nothing
// over from the state before. Width and height are cut to whole pixels: 90.7 becomes 90.
void showButton(chrome::WorkspaceToolbarButton& button, const std::string& title, double width, bool enabled,
                const chrome::GuidedButtonMaterial& material, const canvas::Color& labelColor, const std::string& hint,
                const std::string& tooltip, const std::string& identifier) {
  button.setText(topBarQString(title));
  button.setAccessibleName(topBarQString(title));
  button.setFixedSize(static_cast<int>(width), static_cast<int>(kTopBarHeight));
  button.setEnabled(enabled);
  button.setMaterial(material);
  button.setLabelColor(canvas::toQColor(labelColor));
  button.setAccessibleDescription(topBarQString(hint));
  button.setToolTip(topBarQString(tooltip));
  button.setObjectName(topBarQString(identifier));
}

}  // namespace

WorkspaceTopBar::WorkspaceTopBar(std::shared_ptr<workspace::WorkspaceModel> model, exec::MainExecutor& main,
                                 walkthrough::WorkspaceWalkthroughCoordinator* walkthrough,
                                 WorkspaceTopBarWindow window, QWidget* parent)
    : QWidget(parent), model_(std::move(model)), main_(main), walkthrough_(walkthrough), window_(std::move(window)) {
  setFixedHeight(static_cast<int>(kTopBarHeight));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);

  auto* left = new QHBoxLayout;
  left->setSpacing(kLeftSpacing);
  titleBlock_ = new QWidget(this);
  titleBlock_->setFixedSize(kTitleBlockWidth, static_cast<int>(kTopBarHeight));
  auto* stack = new QVBoxLayout(titleBlock_);
  stack->setContentsMargins(0, 0, 0, 0);
  // Together with the stretch after the indicator, this centres the title block's contents
  // vertically. While the indicator is hidden it takes no room, and the title alone is centred.
  stack->addStretch(1);
  title_ = plainLabel(titleBlock_, chrome::WorkspaceFont::medium22(), canvas::toQColor(canvas::ColorRole::text));
  title_->setFixedSize(kTitleBlockWidth, kTitleHeight);
  title_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  stack->addWidget(title_);
  sampleIndicator_ = plainLabel(titleBlock_, sampleIndicatorFont(), canvas::toQColor(canvas::ColorRole::accent));
  stack->addWidget(sampleIndicator_);
  stack->addStretch(1);
  left->addWidget(titleBlock_, 0, Qt::AlignVCenter);

  readButton_ = new chrome::WorkspaceToolbarButton(this);
  readButton_->setContextMenuPolicy(Qt::CustomContextMenu);
  // The layout can move or resize the button without the bar itself changing, and the anchors must
  // follow that.
  readButton_->installEventFilter(this);
  connect(readButton_, &QAbstractButton::clicked, this, [this] {
    // Works on a copy, because performing the action may change the model and so replace state_
    // while the action is still running.
    const WorkspaceReadAction action = state_.readButton.action;
    action.perform();
  });
  connect(readButton_, &QWidget::customContextMenuRequested, this, [this](const QPoint& point) {
    // The menu is null when there is no item to offer. Otherwise exec waits until it closes, and
    // the pointer then frees it.
    if (std::unique_ptr<QMenu> menu = makeReadContextMenu()) menu->exec(readButton_->mapToGlobal(point));
  });
  left->addWidget(readButton_, 0, Qt::AlignVCenter);
  row->addLayout(left);
  // Takes up the spare width, which keeps the title and Read button at the left and the other
  // controls at the right.
  row->addStretch(1);

  rightGroup_ = new QHBoxLayout;
  rightGroup_->setSpacing(kRightSpacing);
  menuButton_ = new chrome::WorkspaceMenuButton(this);
  rightGroup_->addWidget(menuButton_, 0, Qt::AlignVCenter);
  row->addLayout(rightGroup_);

  // Every published value the bar reads; the read side's coordinator announces through
  // liveReadChanges.
  changes_.follow(model_->apply().isApplying);
  changes_.follow(model_->apply().confirmingWrite);
  changes_.follow(model_->readSession().provisioningRead);
  changes_.follow(model_->readSession().provisioningFailure);
  changes_.follow(model_->readSession().preparingArtwork);
  changes_.follow(model_->inventoryAugmentationInProgress);
  changes_.follow(model_->readSession().liveReadChanges);
  changes_.follow(model_->setupFailed);
  changes_.follow(model_->readSession().capture);
  changes_.follow(model_->practice().practiceDeviceControl);
  changes_.follow(model_->buttonGuidance);
  changes_.follow(model_->draft().editor());
  changes_.follow(model_->draft().editingGeneration);
  changes_.follow(model_->draft().folderCreation());
  changes_.follow(model_->draft().pageRenameID());
  changes_.follow(model_->analysis().activityImporting);
  changes_.follow(model_->analysis().phoneSyncPhase);
  changes_.follow(model_->updateSessionActive);
  connect(&changes_, &qtbridge::PublishedSignal::changed, this, [this] { refresh(); });
  // Comes last because display uses the widgets created above.
  refresh();
}

// Withdraws the bar's anchors while it is still whole. With the sink then null, later move or
// resize events report nothing.
WorkspaceTopBar::~WorkspaceTopBar() { setAnchorSink(nullptr); }

void WorkspaceTopBar::refresh() { display(WorkspaceTopBarState::make(model_, main_, walkthrough_, window_)); }

void WorkspaceTopBar::setAnchorSink(canvas::WalkthroughAnchorSink* sink) {
  // The former sink gets an empty list, so it does not keep positions for a bar that no longer
  // reports to it. Setting the same sink again skips this and just sends the current anchors.
  if (anchorSink_ != nullptr && anchorSink_ != sink) anchorSink_->reportAnchors(this, {});
  anchorSink_ = sink;
  reportAnchors();
}

std::unique_ptr<QMenu> WorkspaceTopBar::makeReadContextMenu() const {
  const std::optional<WorkspaceChooseIPhoneItem>& item = state_.readButton.chooseIPhone;
  if (!item) return nullptr;
  auto menu = std::make_unique<QMenu>();
  canvas::styleWorkspaceMenu(*menu);
  QAction* action = menu->addAction(topBarQString(item->title));
  action->setEnabled(item->enabled);
  // The function is copied into the handler, because the bar can refresh and replace state_ while
  // the menu is open. With the action as context, the connection ends when the menu is destroyed.
  QObject::connect(action, &QAction::triggered, action, [run = item->action] {
    if (run) run();
  });
  return menu;
}

void WorkspaceTopBar::display(WorkspaceTopBarState state) {
  // Decided before state_ is overwritten, since it compares the new titles with the old. On the
  // first call with two buttons, buttons_ is empty and 0 differs from 2, so they are built. Later,
  // a change in just the enabled state or colour of one keeps both widgets.
  const bool buttonsChanged = [&] {
    if (state.buttons.size() != state_.buttons.size() || buttons_.size() != state.buttons.size()) return true;
    for (size_t index = 0; index < state.buttons.size(); ++index) {
      if (state.buttons[index].title != state_.buttons[index].title) return true;
    }
    return false;
  }();
  state_ = std::move(state);

  title_->setText(topBarQString(state_.title));
  title_->setAccessibleName(topBarQString(state_.title));
  sampleIndicator_->setVisible(state_.sampleIndicator.has_value());
  sampleIndicator_->setText(topBarQString(state_.sampleIndicator.value_or("")));
  sampleIndicator_->setObjectName(topBarQString(state_.sampleIndicatorIdentifier));
  if (auto* stack = static_cast<QVBoxLayout*>(titleBlock_->layout()))
    stack->setSpacing(state_.isPracticeSession ? 1 : 0);

  const WorkspaceReadButtonState& read = state_.readButton;
  showButton(*readButton_, read.title, kReadButtonWidth, read.enabled, read.material, read.labelColor,
             read.accessibilityHint, read.tooltip, read.identifier);
  readButton_->setShowsSpinner(read.showsSpinner);
  readButton_->setAccessibilityValue(topBarQString(read.accessibilityValue));

  // Must come before the loop below, which uses one index for both buttons_ and state_.buttons.
  // After this line the two have the same length, whether or not a rebuild was needed.
  if (buttonsChanged) rebuildButtons();
  for (size_t index = 0; index < buttons_.size(); ++index) {
    const WorkspaceToolbarButtonState& button = state_.buttons[index];
    showButton(*buttons_[index], button.title, button.width, button.enabled, button.material, button.labelColor,
               button.accessibilityHint, button.tooltip, button.identifier);
  }
  // Without a menu the button is hidden and keeps its former actions until a state with a menu
  // replaces them.
  menuButton_->setVisible(state_.menu.has_value());
  if (state_.menu) menuButton_->setActions(*state_.menu);
  // New titles or buttons can change which anchors exist. Positions that the layout settles later
  // are reported through the event filter.
  reportAnchors();
}

void WorkspaceTopBar::rebuildButtons() {
  for (chrome::WorkspaceToolbarButton* button : buttons_) {
    rightGroup_->removeWidget(button);
    button->hide();
    // Deletion is deferred because the rebuild may have been set off by a click on this same
    // button, whose handler has yet to return.
    button->deleteLater();
  }
  buttons_.clear();
  for (size_t index = 0; index < state_.buttons.size(); ++index) {
    auto* button = new chrome::WorkspaceToolbarButton(this);
    connect(button, &QAbstractButton::clicked, this, [this, index] {
      // The handler keeps an index and not the action, so it runs what the current state holds at
      // that place. The check covers a click that arrives after the list has become shorter.
      if (index >= state_.buttons.size()) return;
      // Copied for the same reason as the Read action: running it may replace state_ and destroy
      // the stored function during its own call.
      const std::function<void()> action = state_.buttons[index].action;
      if (action) action();
    });
    button->installEventFilter(this);
    // The menu button was put into the group first, so inserting at 0, 1 and so on places these
    // buttons before it in the order of the state.
    rightGroup_->insertWidget(static_cast<int>(index), button, 0, Qt::AlignVCenter);
    buttons_.push_back(button);
  }
}

void WorkspaceTopBar::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  reportAnchors();
}

// Anchors are given in window coordinates, so moving the bar changes them even when nothing inside
// it has moved.
void WorkspaceTopBar::moveEvent(QMoveEvent* event) {
  QWidget::moveEvent(event);
  reportAnchors();
}

// Watches the Read button and the right-hand buttons. It only observes: the event goes on to the
// base filter and is not consumed here.
bool WorkspaceTopBar::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Move || event->type() == QEvent::Resize) reportAnchors();
  return QWidget::eventFilter(watched, event);
}

// Sends the complete current set in one call, with the bar's own pointer to say whose anchors they
// are. Does nothing while no sink is set.
void WorkspaceTopBar::reportAnchors() {
  if (anchorSink_ == nullptr) return;
  std::vector<canvas::AnchorRect> anchors;
  const auto add = [&](const std::string& anchor, const QWidget* widget) {
    // An empty name marks a button without an anchor, which is left out of the report.
    if (anchor.empty()) return;
    anchors.push_back({anchor, canvas::rectInWindow(*widget)});
  };
  add(state_.readButton.anchor, readButton_);
  for (size_t index = 0; index < buttons_.size(); ++index) add(state_.buttons[index].anchor, buttons_[index]);
  anchorSink_->reportAnchors(this, std::move(anchors));
}

}  // namespace tessaloom::ui::window
