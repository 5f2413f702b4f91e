/*
 * Builds the analysis panel once and then keeps it in step with the workspace model. The followed
 * model values feed one change signal, which runs refresh(). That method recomputes the section
 * views, the status line and the Optimize Layout button, opens or closes the phone chooser, refits
 * the swipe bars and reports the walkthrough anchors. User choices go to the model instead of the
 * widgets and come back as changes. Resizing, moving and scrolling skip the model pass and repeat
 * only geometry work. The comparison section and the anchor sink can be swapped at run time, so
 * the old one is detached before the new one is stored.
 */
#include "TessaloomApp/ui/analysis/qt/AnalysisPanel.h"

#include <QAction>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollBar>
#include <utility>

#include "TessaloomApp/ui/analysis/MostOpenedApps.h"
#include "TessaloomApp/ui/analysis/OrganizationModeSection.h"
#include "TessaloomApp/ui/analysis/PhoneDataSection.h"
#include "TessaloomApp/ui/analysis/qt/SwipeComparisonSectionView.h"
#include "TessaloomApp/ui/canvas/qt/QtColor.h"
#include "TessaloomApp/ui/canvas/qt/WindowRect.h"
#include "TessaloomApp/ui/chrome/qt/WorkspaceFont.h"
#include "TessaloomApp/ui/chrome/qt/WorkspaceSurfaces.h"
#include "TessaloomApp/workspace/WorkspaceAnalysis.h"
#include "TessaloomApp/workspace/WorkspaceApply.h"
#include "TessaloomApp/workspace/WorkspaceDraft.h"
#include "TessaloomApp/workspace/WorkspaceModel.h"
#include "TessaloomApp/workspace/WorkspacePractice.h"
#include "TessaloomApp/workspace/WorkspaceReadSession.h"

namespace tessaloom::ui::analysis {

namespace {

constexpr int kPadding = 20;
constexpr int kHeaderHeight = 28;
constexpr int kButtonHeight = 42;
// The header title shrinks to this share of its size before it is cut.
constexpr double kTitleMinimumScale = 0.85;

// Reads the bytes as UTF-8, so model text with characters outside ASCII comes through whole.
QString qString(const std::string& text) { return QString::fromStdString(text); }

// With no minimum height, a gap collapses to nothing in a short column. Each gap is added with
// stretch 1, so 90 spare pixels become 30 for each of the three.
QWidget* flexibleGap(QWidget* parent) {
  auto* gap = new QWidget(parent);
  gap->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
  gap->setMinimumHeight(0);
  return gap;
}

}  // namespace

// ---- PanelMenuButton ----

PanelMenuButton::PanelMenuButton(QWidget* parent) : QAbstractButton(parent) {
  // NoFocus keeps a click or the Tab key from moving the keyboard focus onto the button.
  setFixedSize(28, 28);
  setFocusPolicy(Qt::NoFocus);
  setAccessibleName(QString::fromLatin1(AnalysisPanelText::menuAccessibilityLabel));
  setAccessibleDescription(QString::fromLatin1(AnalysisPanelText::menuAccessibilityHint));
}

void PanelMenuButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::TextAntialiasing);
  QColor color = canvas::toQColor(AnalysisPanelColor::menuGlyph);
  // lighter(130) raises the colour's brightness by 30 %. It is the only sign of a press, as the
  // button paints no background.
  if (isDown()) color = color.lighter(130);
  painter.setPen(color);
  painter.setFont(chrome::WorkspaceFont::medium18());
  painter.drawText(QRectF(rect()), Qt::AlignCenter, QString::fromUtf8(AnalysisPanelText::menuGlyph));
}

// ---- AnalysisPanel ----

AnalysisPanel::AnalysisPanel(std::shared_ptr<workspace::WorkspaceModel> model, exec::MainExecutor& main,
                             QWidget* parent)
    : QWidget(parent), model_(std::move(model)), main_(main) {
  // The panel's gradient spans the viewport it is shown in and follows its scrolling.
  new chrome::WorkspaceForegroundTracker(this);
  setAccessibleName(QStringLiteral("Analysis"));
  // Child widgets inherit this palette, so labels that set no text colour of their own use the
  // panel's foreground.
  QPalette panelPalette = palette();
  panelPalette.setColor(QPalette::WindowText, canvas::toQColor(AnalysisPanelColor::foreground));
  setPalette(panelPalette);

  auto* stack = new QVBoxLayout(this);
  stack->setContentsMargins(0, 0, 0, 0);
  stack->setSpacing(0);

  // 1. The scrolling column.
  scroll_ = new QScrollArea(this);
  scroll_->setFrameShape(QFrame::NoFrame);
  // Lets the content grow to the viewport's height. Without it the content would keep its own
  // preferred size and the gaps would have no free height to share.
  scroll_->setWidgetResizable(true);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  scroll_->setAutoFillBackground(false);
  scroll_->viewport()->setAutoFillBackground(false);
  scroll_->verticalScrollBar()->setStyleSheet(chrome::workspaceScrollBarStyle(4));
  // Scrolling moves what lies in the column, its anchors with it.
  connect(scroll_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { reportAnchors(); });
  // The column's need changes with what its sections show.
  connect(scroll_->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] { fitColumn(); });
  // Made without a parent; setWidget() below hands it to the scroll area, which then owns it.
  auto* content = new QWidget;
  content->setAutoFillBackground(false);
  column_ = new QVBoxLayout(content);
  column_->setContentsMargins(kPadding, kPadding, kPadding, 8);
  column_->setSpacing(6);

  auto* header = new QWidget(content);
  header->setFixedHeight(kHeaderHeight);
  auto* headerRow = new QHBoxLayout(header);
  headerRow->setContentsMargins(0, 0, 0, 0);
  headerRow->setSpacing(10);
  title_ = new FittedTitle(chrome::WorkspaceFont::medium16(), canvas::toQColor(AnalysisPanelColor::foreground),
                           kTitleMinimumScale, header);
  title_->setText(QString::fromLatin1(AnalysisPanelText::title));
  headerRow->addWidget(title_, 1);
  menuButton_ = new PanelMenuButton(header);
  connect(menuButton_, &QAbstractButton::clicked, this, [this] {
    // Built anew for each click, so the items match the model at that moment. exec() runs its own
    // event loop until the menu closes, and the menu is freed when the handler ends.
    std::unique_ptr<QMenu> menu = makeActionsMenu();
    if (!menu->isEmpty()) menu->exec(menuButton_->mapToGlobal(QPoint(0, menuButton_->height())));
  });
  headerRow->addWidget(menuButton_);
  column_->addWidget(header);

  phoneData_ = new PhoneDataSectionView(model_, main_, content);
  phoneData_->setMinimumHeight(72);
  column_->addWidget(phoneData_, 0, Qt::AlignTop);
  gaps_[0] = flexibleGap(content);
  column_->addWidget(gaps_[0], 1);
  column_->addWidget(panelDivider(content));
  comparisonSlot_ = new QWidget(content);
  auto* slotLayout = new QVBoxLayout(comparisonSlot_);
  slotLayout->setContentsMargins(0, 0, 0, 0);
  // A box layout gives a hidden widget neither room nor spacing, so an empty slot leaves no hole
  // in the column.
  comparisonSlot_->hide();
  column_->addWidget(comparisonSlot_);
  gaps_[1] = flexibleGap(content);
  column_->addWidget(gaps_[1], 1);
  mostOpenedApps_ = new MostOpenedAppsView(content);
  column_->addWidget(mostOpenedApps_);
  gaps_[2] = flexibleGap(content);
  column_->addWidget(gaps_[2], 1);
  // setWidget() switches the content's background filling on, which is why it is switched off once
  // more after this call.
  scroll_->setWidget(content);
  // The column shows the panel's surface through it.
  content->setAutoFillBackground(false);
  stack->addWidget(scroll_, 1);

  // 2. The decision block.
  auto* decision = new QWidget(this);
  auto* decisionColumn = new QVBoxLayout(decision);
  decisionColumn->setContentsMargins(kPadding, 0, kPadding, 0);
  decisionColumn->setSpacing(6);
  decisionColumn->addWidget(panelDivider(decision));
  organization_ = new OrganizationModeSectionView(decision);
  // The picker's choice goes to the model. The section is then refreshed with the mode the model
  // holds, so the two cannot drift apart.
  connect(&organization_->picker(), &OrganizationModePicker::modeChosen, this,
          [this](editor::OrganizationMode mode) { chooseOrganizationMode(*model_, mode); });
  decisionColumn->addWidget(organization_);
  statusLine_ = new QWidget(decision);
  auto* statusRow = new QHBoxLayout(statusLine_);
  statusRow->setContentsMargins(0, 0, 0, 0);
  statusRow->setSpacing(7);
  auto* symbolColumn = new QVBoxLayout;
  // The top margin and the stretch below hold the symbol at the top of the row, however many lines
  // the status text takes.
  symbolColumn->setContentsMargins(0, 1, 0, 0);
  statusSymbol_ = new SymbolView(13, statusLine_);
  symbolColumn->addWidget(statusSymbol_);
  symbolColumn->addStretch(1);
  statusRow->addLayout(symbolColumn);
  statusText_ = panelLabel(chrome::WorkspaceFont::regular12(), canvas::toQColor(AnalysisPanelColor::statusText), true,
                           statusLine_);
  statusRow->addWidget(statusText_, 1);
  // A blank line keeps its height, so the button below does not move.
  QSizePolicy statusPolicy = statusLine_->sizePolicy();
  statusPolicy.setRetainSizeWhenHidden(true);
  statusLine_->setSizePolicy(statusPolicy);
  decisionColumn->addWidget(statusLine_);
  stack->addWidget(decision);

  // 3. The Optimize Layout button.
  auto* buttonRow = new QWidget(this);
  auto* buttonLayout = new QVBoxLayout(buttonRow);
  buttonLayout->setContentsMargins(kPadding, 8, kPadding, 20);
  optimizeButton_ = new GuidedActionButton(buttonRow);
  optimizeButton_->setFixedHeight(kButtonHeight);
  optimizeButton_->setObjectName(QString::fromLatin1(AnalysisPanelText::optimizeIdentifier));
  connect(optimizeButton_, &QAbstractButton::clicked, this, [this] { optimizeClicked(); });
  buttonLayout->addWidget(optimizeButton_);
  stack->addWidget(buttonRow);

  // The requirements bubble hangs from a 1 × 1 point at the button's top trailing corner.
  requirementsButton_ = new canvas::HelpButton(main_, this);
  requirementsButton_->setFixedSize(1, 1);

  // Both calls come last because refresh() uses the widgets made above, whose pointers are not set
  // before that.
  followModel();
  refresh();
}

// Runs while the child widgets still exist, as QWidget deletes them only after this body. The
// section loses its sink first; then the sink gets an empty anchor list for this panel, so it must
// still be alive here.
AnalysisPanel::~AnalysisPanel() {
  if (auto* section = qobject_cast<SwipeComparisonSectionView*>(comparisonSection_)) section->setAnchorSink(nullptr);
  setAnchorSink(nullptr);
  if (chooser_) chooser_->dismiss();
}

// A model value that refresh() reads needs to be followed here. One left out would show its old
// state until some other followed value changed.
void AnalysisPanel::followModel() {
  const workspace::WorkspaceModel& model = *model_;
  changes_.follow(model.analysis().analyzing);
  changes_.follow(model.analysis().activityImporting);
  changes_.follow(model.readSession().capture);
  changes_.follow(model.analysis().analysisMessage);
  changes_.follow(model.analysis().analysisResult);
  changes_.follow(model.analysis().analysisCompletionMessage);
  changes_.follow(model.analysis().analysisActivity);
  changes_.follow(model.analysis().phoneActivitySnapshot);
  changes_.follow(model.analysis().selectedActivitySourceID);
  changes_.follow(model.analysis().activityImportMessage);
  changes_.follow(model.analysis().activityReadNeedsAccess);
  changes_.follow(model.analysis().phoneSyncPhase);
  changes_.follow(model.analysis().phoneSyncSources);
  changes_.follow(model.apply().isApplying);
  changes_.follow(model.apply().confirmingWrite);
  changes_.follow(model.buttonGuidance);
  changes_.follow(model.analysis().organizationMode());
  changes_.follow(model.analysis().pageOrderMinimizesSwipes());
  changes_.follow(model.analysis().keepDockAppsUnchanged());
  changes_.follow(model.analysis().placementPreference());
  changes_.follow(model.analysis().preferredReachX());
  changes_.follow(model.analysis().preferredReachY());
  changes_.follow(model.draft().editor());
  changes_.follow(model.draft().openFolder);
  changes_.follow(model.draft().folderCreation());
  changes_.follow(model.draft().folderNaming());
  changes_.follow(model.draft().pageRenameID());
  changes_.follow(model.updateSessionActive);
  changes_.follow(model.readSession().provisioningRead);
  changes_.follow(model.readSession().liveReadChanges);
  changes_.follow(model.practice().practiceDeviceControl);
  changes_.follow(model.practice().practiceModeComparisonActive);
  changes_.follow(model.practice().preparingPracticeModeResultsForWalkthroughSkip);
  changes_.follow(model.readSession().artwork);
  // One slot is enough for all the values, since refresh() recomputes the panel without asking
  // which of them changed.
  connect(&changes_, &qtbridge::PublishedSignal::changed, this, [this] { refresh(); });
}

void AnalysisPanel::refresh() {
  const workspace::WorkspaceModel& model = *model_;
  // One snapshot serves both the phone section and the chooser, so they show the same phase.
  const PhoneDataView phone = PhoneDataView::of(model);
  phoneData_->refresh(phone, dates_);
  mostOpenedApps_->refresh(analysis::mostOpenedApps(model), model.readSession().artwork.get());
  organization_->refresh(model.analysis().organizationMode().get(), organizationModeDescription(model));

  // The status line and the button are derived from the same inputs, so they cannot disagree
  // within one refresh.
  const OptimizationInputs inputs = OptimizationInputs::of(model);
  const OptimizationStatusLine line = optimizationStatusLine(inputs);
  statusText_->setText(qString(line.text));
  statusSymbol_->setSymbol(line.symbol, canvas::toQColor(line.symbolColor));
  statusLine_->setVisible(!line.hidden);
  // The hidden line still takes up room, so its name is cleared to leave no stale message behind.
  statusLine_->setAccessibleName(line.hidden ? QString() : qString(line.text));
  showOptimizeButton(inputs);
  showPhoneChooser(phone);
  // Geometry comes after the texts, which can change the column's height. The anchors come after
  // the fit, which can move the widgets they describe.
  fitColumn();
  reportAnchors();
}

// Applies the button's state as a whole at each refresh. It also settles the requirements bubble,
// because the reasons that block optimizing come with the button's state.
void AnalysisPanel::showOptimizeButton(const OptimizationInputs& inputs) {
  const OptimizeLayoutButton button = optimizeLayoutButton(inputs);
  GuidedActionButton::Look look;
  look.title = qString(button.title);
  look.font = chrome::WorkspaceFont::system(14, QFont::Medium);
  look.labelColor = canvas::toQColor(AnalysisPanelColor::optimizeLabel);
  look.showsSpinner = button.showsProgress;
  look.spinnerColor = canvas::toQColor(AnalysisPanelColor::optimizeProgress);
  look.trailingSymbol = "arrow.right";
  look.trailingSymbolSide = 12;
  look.spacing = 10;
  look.material = button.material;
  look.opacity = button.opacity;
  optimizeButton_->setLook(look);
  optimizeButton_->setEnabled(button.enabled);
  optimizeButton_->setAccessibleName(qString(button.accessibilityLabel));
  optimizeButton_->setAccessibleDescription(qString(button.accessibilityHint));

  // The bubble goes once nothing stands in the way any more.
  if (!button.requirements) showingOptimizationInputWarning_ = false;
  // Stored before showRequirements(), which compares it with the text already in the bubble.
  shownRequirements_ = button.requirements;
  showRequirements();
}

// Runs at each refresh but touches the bubble only when something differs. Closed before and
// closed now returns early, and so does open with the same text. Opening, closing and a new text
// while open go on to updateView().
void AnalysisPanel::showRequirements() {
  const bool presented = showingOptimizationInputWarning_;
  if (presented == requirementsPresented_ && (!presented || presentedRequirements_ == shownRequirements_)) return;
  requirementsPresented_ = presented;
  presentedRequirements_ = presented ? shownRequirements_ : std::nullopt;
  // Placed before the update, so the bubble opens from the button's present corner.
  placeRequirementsButton();
  canvas::InfoHelpButton value;
  value.title = QString::fromLatin1(AnalysisPanelText::requirementsTitle);
  // When the bubble closes there may be no requirements left, and the help text is then empty.
  value.help = qString(shownRequirements_.value_or(""));
  value.isPresented = presented;
  // Called when the bubble is dismissed. The three values are reset together: if the last two
  // still said the bubble was open with this text, the next click would meet the early return
  // above and show nothing.
  value.onDismiss = [this] {
    showingOptimizationInputWarning_ = false;
    requirementsPresented_ = false;
    presentedRequirements_ = std::nullopt;
  };
  requirementsButton_->updateView(value);
}

// Asks the model again at the time of the click instead of relying on the last refresh. With a
// reason against optimizing, the flag is set and refresh() runs at once, so the bubble opens on
// this click. If the fresh inputs hold no requirements after all, showOptimizeButton() clears the
// flag and no bubble appears.
void AnalysisPanel::optimizeClicked() {
  if (!model_->analysis().optimizeUnavailableMessage()) {
    model_->analysis().optimize();
    return;
  }
  showingOptimizationInputWarning_ = true;
  refresh();
}

// The requirements button sits in no layout, so it has to be moved by hand. With an optimize
// button 300 wide, the point lands at x = 299, its last pixel column, in the panel's coordinates.
void AnalysisPanel::placeRequirementsButton() {
  const QPoint corner = optimizeButton_->mapTo(this, QPoint(optimizeButton_->width() - 1, 0));
  requirementsButton_->move(corner);
  requirementsButton_->raise();
}

// Brings the sheet in line with the phase at each refresh. It is closed when no choice is pending
// or the panel is not visible, created when one is pending and no sheet exists, and otherwise only
// given the new content.
void AnalysisPanel::showPhoneChooser(const PhoneDataView& view) {
  if (!presentsPhoneChooser(view.phase) || !isVisible()) {
    if (chooser_) chooser_->dismiss();
    chooser_ = nullptr;
    return;
  }
  if (!chooser_) {
    // The sheet's actions hold the model weakly, so an open sheet does not keep it alive and a
    // late choice does nothing once it is gone.
    std::weak_ptr<workspace::WorkspaceModel> weakModel = model_;
    PhoneChooserSheet::Actions actions;
    actions.choose = [weakModel](const std::string& sourceID) {
      if (auto model = weakModel.lock()) model->analysis().choosePhoneSyncSource(sourceID);
    };
    actions.cancel = [weakModel] {
      if (auto model = weakModel.lock()) model->analysis().cancelPhoneSync();
    };
    actions.dismissed = [this] { dismissedPhoneChooser(); };
    chooser_ = new PhoneChooserSheet(this, std::move(actions));
    // The content is set before show(), so the sheet does not appear empty.
    chooser_->setChooser(phoneChooser(view));
    chooser_->show();
    return;
  }
  chooser_->setChooser(phoneChooser(view));
}

// Forgets the sheet before it turns to the model, so a refresh set off by the cancel finds nothing
// left to close. The sync is cancelled only while the model still waits for a choice. Once a
// choice has moved the phase on, cancelling would stop the sync that was just picked.
void AnalysisPanel::dismissedPhoneChooser() {
  if (chooser_) chooser_->dismiss();
  chooser_ = nullptr;
  if (model_->analysis().phoneSyncPhase.get() == workspace::PhoneSyncPhase::choosingSource)
    model_->analysis().cancelPhoneSync();
}

void AnalysisPanel::setComparisonSection(QWidget* section) {
  if (comparisonSection_ != nullptr) {
    // deleteLater() leaves the old section alive until control returns to the event loop. Taking
    // its sink away now keeps it from reporting bars that are no longer in the panel.
    if (auto* previous = qobject_cast<SwipeComparisonSectionView*>(comparisonSection_))
      previous->setAnchorSink(nullptr);
    comparisonSlot_->layout()->removeWidget(comparisonSection_);
    comparisonSection_->deleteLater();
  }
  comparisonSection_ = section;
  if (section != nullptr) {
    // setParent() hides a widget, so the show() below is needed even for a section that was
    // visible before.
    section->setParent(comparisonSlot_);
    comparisonSlot_->layout()->addWidget(section);
    section->show();
  }
  comparisonSlot_->setVisible(section != nullptr);
  // Also passes the current sink on to the new section.
  reportAnchors();
}

void AnalysisPanel::setOrganizationHelpButton(QWidget* button) { organization_->setHelpButton(button); }

void AnalysisPanel::setOrganizationHelpPresenter(OrganizationHelpPresenter presenter) {
  helpPresenter_ = std::move(presenter);
}

// The guidance is told of each request, even when the help is already open, but the presenter's
// show runs only on the step from closed to open. The close action refers to this panel, so a
// presenter must not call it after the panel is gone.
void AnalysisPanel::openOrganizationHelp() {
  noteOrganizationHelpOpened(*model_);
  if (showingOrganizationHelp_) return;
  showingOrganizationHelp_ = true;
  if (helpPresenter_.show) helpPresenter_.show([this] { closeOrganizationHelp(); });
}

void AnalysisPanel::closeOrganizationHelp() {
  if (!showingOrganizationHelp_) return;
  // Cleared before hide runs, so a presenter that calls close again while hiding returns at the
  // check above.
  showingOrganizationHelp_ = false;
  if (helpPresenter_.hide) helpPresenter_.hide();
}

std::unique_ptr<QMenu> AnalysisPanel::makeActionsMenu() {
  auto menu = std::make_unique<QMenu>();
  // Without an item the menu stays empty, and the header button's handler then opens nothing.
  if (const std::optional<ClearPhoneDataItem> item = clearPhoneDataItem(*model_)) {
    QAction* clear = menu->addAction(QString::fromLatin1(AnalysisPanelText::clearPhoneData));
    clear->setEnabled(item->enabled);
    // A destructive action.
    clear->setProperty("destructive", true);
    // The caller owns the menu and may keep it longer than the panel, so the action holds the
    // model weakly and does not refer to the panel.
    std::weak_ptr<workspace::WorkspaceModel> weakModel = model_;
    connect(clear, &QAction::triggered, clear, [weakModel] {
      if (auto model = weakModel.lock()) model->analysis().clearPhoneActivity();
    });
  }
  return menu;
}

void AnalysisPanel::fitColumn() {
  auto* section = qobject_cast<SwipeComparisonSectionView*>(comparisonSection_);
  QWidget* content = scroll_->widget();
  // A new shortfall can change the column's height and with it the scroll range, whose signal
  // calls this method again. The flag drops that nested call.
  if (section == nullptr || content == nullptr || fitting_) return;
  fitting_ = true;
  // The column's height with the bars at their full height, against the height in view.
  const double lowered = SwipeComparisonSectionStyle::barAreaHeight - section->readColumn().barAreaHeight();
  // Measured at the column's whole width: a column that fits shows no scroll bar.
  const int width = scroll_->width();
  // Wrapped text grows taller as the column narrows, so the height is asked for at the actual
  // width where the layout supports that.
  const int height = content->hasHeightForWidth() ? content->heightForWidth(width) : content->sizeHint().height();
  const double needed = height + lowered;
  // Positive when the column is too tall for the view, zero or negative when it fits.
  section->setHeightShortfall(needed - scroll_->viewport()->height());
  fitting_ = false;
}

// A sink that is being replaced first gets an empty list for this panel, so it has to be alive
// during this call. Setting the same sink again only reports anew.
void AnalysisPanel::setAnchorSink(canvas::WalkthroughAnchorSink* sink) {
  if (anchorSink_ != nullptr && anchorSink_ != sink) anchorSink_->reportAnchors(this, {});
  anchorSink_ = sink;
  reportAnchors();
}

void AnalysisPanel::connectComparisonAnchors() {
  // The section reports its own bounds (the swipe bars) whenever its size or place changes.
  if (auto* section = qobject_cast<SwipeComparisonSectionView*>(comparisonSection_))
    section->setAnchorSink(anchorSink_);
}

void AnalysisPanel::reportAnchors() {
  // Done before the null check, so that clearing the panel's sink clears the section's too.
  // Repeating it at each report means the sink and the section can be set in either order.
  connectComparisonAnchors();
  if (anchorSink_ == nullptr) return;
  std::vector<canvas::AnchorRect> anchors;
  // Outside a practice session, or while the panel is hidden, the list stays empty and is still
  // sent, which withdraws the earlier anchors.
  if (model_->isPracticeSession() && isVisible()) {
    const auto add = [&](const char* anchor, const QWidget* widget, QRect local) {
      // A hidden widget gets no anchor, so the notice's anchor goes away while the status line is
      // blank.
      if (widget == nullptr || !widget->isVisible()) return;
      anchors.push_back({anchor, canvas::rectInWindow(*widget, QRectF(local))});
    };
    const auto whole = [](const QWidget* widget) { return widget ? widget->rect() : QRect(); };
    add("sampleSyncButton", &phoneData_->syncButton(), whole(&phoneData_->syncButton()));
    add("sampleOrganization", organization_, whole(organization_));
    const OrganizationModePicker& picker = organization_->picker();
    add("sampleOrganizationMode", &picker, whole(&picker));
    // The second segment starts where the first ends, so rounding leaves neither gap nor overlap.
    // With a width of 301 and a fraction of 0.5, the first takes 151 and the second 150.
    const int first = static_cast<int>(std::lround(picker.width() * OrganizationModePicker::firstSegmentFraction()));
    add("sampleModeTotalEfficiency", &picker, QRect(0, 0, first, picker.height()));
    add("sampleModePreserve", &picker, QRect(first, 0, picker.width() - first, picker.height()));
    add("sampleOptimizeButton", optimizeButton_, whole(optimizeButton_));
    add("samplePanelNotice", statusLine_, whole(statusLine_));
  }
  anchorSink_->reportAnchors(this, std::move(anchors));
}

// The scroll area and its content fill no background, so this surface is also what shows behind
// the column.
void AnalysisPanel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  chrome::paintWorkspaceForegroundPanel(painter, *this, QRectF(rect()));
}

void AnalysisPanel::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  fitColumn();
  // Only an open bubble needs this; a closed one is placed when it opens.
  if (requirementsPresented_) placeRequirementsButton();
  reportAnchors();
}

void AnalysisPanel::moveEvent(QMoveEvent* event) {
  QWidget::moveEvent(event);
  // Anchors are in window coordinates, so they change with the panel's position even when nothing
  // inside it moves.
  reportAnchors();
}

void AnalysisPanel::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // A choice that became pending while the panel was hidden opened no sheet; this refresh opens
  // it.
  refresh();
}

void AnalysisPanel::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  if (chooser_) {
    chooser_->dismiss();
    chooser_ = nullptr;
  }
  // isVisible() is false after a hide, so this sends an empty list.
  reportAnchors();
}

}  // namespace tessaloom::ui::analysis
