/*
 * Builds the workspace window and keeps it in step with its model. The constructor makes the
 * views, joins them through callbacks and subscribes to the model's values; a change then runs
 * refresh(), which updates the column, lays the window out and hands the column's results to the
 * views. relayout() only measures and places, so a resize needs nothing more. Changes of the
 * window's own flags go through scheduleRefresh(), which gathers several into one pass. With a
 * walkthrough, the views also report where their anchors stand, and a callout is drawn over the
 * visible part.
 */
#include "TessaloomApp/ui/window/qt/WorkspaceWindow.h"

#include <QPainter>
#include <QPalette>
#include <QPointer>
#include <QScrollBar>
#include <algorithm>
#include <cmath>
#include <utility>

#include "TessaloomApp/ui/analysis/qt/SwipeComparisonSectionView.h"
#include "TessaloomApp/ui/analysis/qt/TitleTypesetting.h"
#include "TessaloomApp/ui/canvas/qt/QtColor.h"
#include "TessaloomApp/ui/canvas/qt/WindowRect.h"
#include "TessaloomApp/ui/chrome/qt/OrganizationModeHelp.h"
#include "TessaloomApp/ui/chrome/qt/WorkspaceFont.h"
#include "TessaloomApp/ui/chrome/qt/WorkspaceSurfaces.h"
#include "TessaloomApp/ui/window/WorkspaceWindowRules.h"
#include "TessaloomApp/workspace/WorkspaceAnalysis.h"
#include "TessaloomApp/workspace/WorkspaceApply.h"
#include "TessaloomApp/workspace/WorkspaceDraft.h"
#include "TessaloomApp/workspace/WorkspacePractice.h"
#include "TessaloomApp/workspace/WorkspaceReadSession.h"

namespace tessaloom::ui::window {

namespace {

// The workspace's background, under the top bar and the pages row: the backdrop gradient over
// the visible height, on the workspace's colour where the content runs longer.
class WorkspaceContent final : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  // The parent is the scroll area's viewport, so the gradient ends with the visible height. With
  // 1000 points of content in a 700 point viewport, the gradient covers the top 700 and the plain
  // colour the other 300.
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(rect(), chrome::workspaceBackgroundColor());
    const QWidget* viewport = parentWidget();
    const double height = viewport != nullptr ? viewport->height() : this->height();
    chrome::paintWorkspaceBackground(painter, QRectF(0, 0, width(), height));
  }
};

// Rounds to the nearest whole pixel, halves away from zero: 10.5 gives 11 and -10.5 gives -11.
int rounded(double value) { return static_cast<int>(std::lround(value)); }

// The gap between the status row and the page row, and between the page row and the bank.
constexpr double kColumnGap = 18;
// The status row: 8 points below the column's top, 20 high.
constexpr double kStatusTop = 8;
// The window's scroll bar, over the right margin.
constexpr int kScrollBarWidth = 10;

}  // namespace

// The executor and the preferences must not be null, as both are dereferenced here. The
// walkthrough and the pool may be null; the window then does without the callout or the comparison
// section.
WorkspaceWindow::WorkspaceWindow(WorkspaceWindowSetup setup, QWidget* parent)
    : QWidget(parent),
      model_(std::move(setup.model)),
      executor_(*setup.executor),
      preferences_(*setup.preferences),
      walkthrough_(setup.walkthrough),
      onExitWalkthrough_(std::move(setup.onExitWalkthrough)),
      onReplayWalkthrough_(std::move(setup.onReplayWalkthrough)),
      isSuspended_(setup.isSuspended) {
  setMinimumSize(kMinimumWidth, kMinimumHeight);
  setAutoFillBackground(true);
  QPalette windowPalette = palette();
  windowPalette.setColor(QPalette::Window, chrome::workspaceWindowColor());
  setPalette(windowPalette);

  settings_ = std::make_unique<WorkspaceWindowSettings>(*model_, preferences_, walkthrough_ != nullptr);
  // The coordinator must already be owned by a shared_ptr, or shared_from_this() has nothing to
  // share. Without a walkthrough the observation still exists, so followModel() can follow it in
  // both cases.
  walkthroughObservation_ = std::make_unique<walkthrough::WorkspaceWalkthroughObservation>(
      model_, walkthrough_ ? walkthrough_->shared_from_this() : nullptr, executor_);
  column_ = LeftWorkspaceColumn::make(model_, executor_);
  // Posted rather than run on the spot, so several view changes in a row cost one pass and none
  // re-enters a refresh under way.
  column_->setViewStateChanged([this] { scheduleRefresh(); });
  // Each frame of the row's motion moves the pages of the row, and the walkthrough's anchors
  // on them with them.
  column_->setRowFrameChanged([this] {
    // The frame goes in first, because the anchors are measured from where the row's pages stand.
    // The row view is made further down, so a frame can be handled only once construction has got
    // that far.
    pageRow_->setRowFrame(column_->presentedRowFrame());
    reportWindowAnchors();
  });

  scroll_ = new QScrollArea(this);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The area's own bar would take its width from the workspace; the thin dark bar below lies
  // over the right margin instead and moves the area's.
  scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // relayout() sizes the content itself, which may be taller than the viewport; a resizable area
  // would size it instead.
  scroll_->setWidgetResizable(false);
  content_ = new WorkspaceContent;
  scroll_->setWidget(content_);
  scrollBar_ = new QScrollBar(Qt::Vertical, this);
  scrollBar_->setStyleSheet(chrome::workspaceScrollBarStyle(4));
  scrollBar_->hide();
  QScrollBar* areaBar = scroll_->verticalScrollBar();
  // A new range may make the thin bar appear or go, so it is placed again as well as given its
  // limits.
  connect(areaBar, &QScrollBar::rangeChanged, this, [this] { placeScrollBar(); });
  // The two bars drive each other. This settles at once, because a scroll bar signals only when
  // its value really changes.
  connect(areaBar, &QScrollBar::valueChanged, scrollBar_, &QScrollBar::setValue);
  connect(scrollBar_, &QScrollBar::valueChanged, areaBar, &QScrollBar::setValue);

  WorkspaceTopBarWindow barWindow;
  barWindow.showReadFailure = [this] { showReadFailure(); };
  // The destination is among the values followModel() follows, so setting it is enough to bring
  // about a refresh.
  barWindow.navigate = [this](WorkspaceDestination destination) { navigation_.destination.set(destination); };
  barWindow.onExitWalkthrough = onExitWalkthrough_;
  barWindow.onReplayWalkthrough = onReplayWalkthrough_;
  // Moved out of the setup, as the top bar is its only user here; the two walkthrough callbacks
  // above are copied because the window keeps its own.
  barWindow.appUpdates = std::move(setup.appUpdates);
  topBar_ = new WorkspaceTopBar(model_, executor_, walkthrough_, std::move(barWindow), content_);

  statusRow_ = new PagesColumnStatusRow(executor_, content_);

  canvas_ = new canvas::MagnifiableCanvas(content_);
  // The canvas shows the workspace's background through it.
  canvas_->setFrameShape(QFrame::NoFrame);
  // The viewport and the palette both have to let go of their colour, or the canvas would paint a
  // flat block over the backdrop.
  canvas_->viewport()->setAutoFillBackground(false);
  QPalette canvasPalette = canvas_->palette();
  canvasPalette.setColor(QPalette::Base, canvas::toQColor(canvas::ColorRole::clear));
  canvasPalette.setColor(QPalette::Window, canvas::toQColor(canvas::ColorRole::clear));
  canvas_->setPalette(canvasPalette);
  // Made without a parent; the canvas takes it over in the next call. The page host and the bank
  // are its children, so both lie within what the canvas magnifies.
  canvasContent_ = new QWidget;
  canvas_->setContent(canvasContent_);
  pageRow_ = new PageRowView(executor_);
  pageHost_ = new canvas::PageCanvasHost(pageRow_, executor_, canvasContent_);
  pageHost_->setPagePointerRegion(&pageRegion_);
  // A child of the page row, so it moves with the row. It shares the draft's pointer motion with
  // the bank below, and lets the mouse through so that the pages under it still get the pointer.
  carriedOverlay_ = new canvas::CarriedItemMotionPresentation(model_->draft().carriedPointerMotion, pageRow_);
  carriedOverlay_->setAttribute(Qt::WA_TransparentForMouseEvents);
  bankArea_ = new AppBankPanelView(executor_, model_->draft().carriedPointerMotion, canvasContent_);
  bankRegion_ = new canvas::BankPointerRegion(bankArea_);
  // Kept beneath the bank's other children while spanning the whole bank, so it does not cover
  // them.
  bankRegion_->lower();
  // A new magnification changes only what lies inside the canvas, so the rest of the window is
  // left where it is.
  connect(canvas_, &canvas::MagnifiableCanvas::magnificationChanged, this, [this](double) { layoutCanvasContent(); });

  PageRowActions rowActions;
  // The actions hold the model and the column weakly, so a view that keeps them does not keep
  // either alive. Once the model is gone the rename draft reads as an empty string and the other
  // actions do nothing.
  std::weak_ptr<workspace::WorkspaceModel> weakModel = model_;
  rowActions.renameDraft = [weakModel] {
    auto model = weakModel.lock();
    return model ? model->draft().pageRenameDraft().get() : std::string();
  };
  rowActions.writeRenameDraft = [weakModel](const std::string& draft) {
    if (auto model = weakModel.lock()) model->draft().setPageRenameDraft(draft);
  };
  rowActions.commitRename = [weakModel] {
    if (auto model = weakModel.lock()) model->draft().commitPageRename();
  };
  rowActions.cancelRename = [weakModel] {
    if (auto model = weakModel.lock()) model->draft().cancelPageRename();
  };
  std::weak_ptr<LeftWorkspaceColumn> weakColumn = column_;
  rowActions.insertPage = [weakColumn](int64_t gap) {
    if (auto column = weakColumn.lock()) column->insertPage(gap);
  };
  rowActions.beginRenamingPage = [weakColumn](const std::string& pageID) {
    if (auto column = weakColumn.lock()) column->beginRenamingPage(pageID);
  };
  pageRow_->setActions(std::move(rowActions));

  panel_ = new analysis::AnalysisPanel(model_, executor_, content_);
  // The section needs the pool to work with. When none is set, comparisonRunning() finds nothing
  // to ask and answers false.
  if (setup.pool != nullptr) {
    panel_->setComparisonSection(new analysis::SwipeComparisonSectionView(model_, executor_, *setup.pool));
  }
  auto* helpButton = new chrome::OrganizationModeHelpButton();
  // The guarded pointer turns null when the panel is deleted, so a late click on the button is
  // ignored.
  helpButton->setOpen([panel = QPointer<analysis::AnalysisPanel>(panel_)] {
    if (panel) panel->openOrganizationHelp();
  });
  panel_->setOrganizationHelpButton(helpButton);
  panel_->setOrganizationHelpPresenter({.show =
                                            [this](std::function<void()> close) {
                                              // A second request while the help is open is
                                              // dropped, which keeps one sheet at a time; the hide
                                              // callback below clears the pointer so that the next
                                              // request works again.
                                              if (organizationHelp_) return;
                                              auto* sheet = new chrome::OrganizationModeHelpSheet(close);
                                              // The same close callback goes to the sheet and to
                                              // the panel around it, so both end the help by the
                                              // same path.
                                              organizationHelp_ = new WorkspaceSheetPanel(this, sheet, close);
                                              organizationHelp_->show();
                                              // The keyboard goes to the sheet: Escape closes it.
                                              sheet->setFocus();
                                            },
                                        .hide =
                                            [this] {
                                              if (organizationHelp_) organizationHelp_->dismiss();
                                              organizationHelp_ = nullptr;
                                            }});
  startCard_ = new WorkspaceStartCard(content_);
  startCard_->setAction(readAction());

  // A child of the window, not of the scrolled content, so it does not move when the workspace
  // scrolls.
  banner_ = new QLabel(this);
  // The label would otherwise guess whether its text is rich text; the message is to be shown
  // letter for letter.
  banner_->setTextFormat(Qt::PlainText);
  banner_->setWordWrap(true);
  banner_->setFont(chrome::WorkspaceFont::regular12());
  banner_->setContentsMargins(12, 12, 12, 12);
  banner_->setAutoFillBackground(true);
  QPalette bannerPalette = banner_->palette();
  bannerPalette.setColor(QPalette::Window, chrome::workspaceWindowColor());
  bannerPalette.setColor(QPalette::WindowText, canvas::toQColor(canvas::ColorRole::secondaryText));
  banner_->setPalette(bannerPalette);
  banner_->hide();

  // The marquee is drawn over the whole workspace and measured against its live views.
  marqueeOverlay_ = new WorkspaceMarqueeOverlay(content_);
  marqueeRegions_.setOverlay(marqueeOverlay_);
  // The regions point at live views, so the marquee measures them where they stand now, including
  // after a zoom or a scroll of the pages.
  marqueeRegions_.setStartArea(canvas_->viewport());
  marqueeRegions_.setObstacle(panel_);
  marqueeRegions_.setPageRegion(&pageRegion_);
  marqueeRegions_.setBankRegion(bankRegion_);

  // The five full-window pages lie over the workspace; while one shows, the workspace stays
  // in place but takes no hits and is out of the accessibility tree.
  destinations_ =
      std::make_unique<WorkspaceDestinations>(model_, navigation_, model_->productAnalytics(), onReplayWalkthrough_);
  WorkspacePageWindowValues pageValues;
  pageValues.executor = &executor_;
  pageValues.preferences = &preferences_;
  pageValues.preferencesChanged = [this] {
    // The settings come first: the refresh that follows asks them whether the optimization panel
    // shows.
    settings_->storeChanged();
    scheduleRefresh();
  };
  destinations_->setWindowValues(std::move(pageValues));
  destinationHost_ = new WorkspaceDestinationHost(*destinations_, this);
  // The Settings page shows the two settings an AI client may change through the model.
  auto* settingChanges = new qtbridge::PublishedSignal(destinationHost_);
  // These two values are not among those followModel() follows. They have a signal of their own,
  // which refreshes only the page in the destination host and not the whole window.
  settingChanges->follow(model_->analysis().keepDockAppsUnchanged());
  settingChanges->follow(model_->analysis().pageOrderMinimizesSwipes());
  connect(settingChanges, &qtbridge::PublishedSignal::changed, destinationHost_,
          &WorkspaceDestinationHost::refreshPage);
  connect(destinationHost_, &WorkspaceDestinationHost::workspaceCoveredChanged, this, [this](bool covered) {
    // The area is hidden or shown first, because placeScrollBar() decides from its visibility
    // whether the thin bar may show.
    scroll_->setVisible(!covered);
    placeScrollBar();
  });

  WorkspaceSheetsSetup sheetsSetup;
  sheetsSetup.model = model_;
  sheetsSetup.executor = &executor_;
  sheetsSetup.window = this;
  sheetsSetup.walkthrough = walkthrough_;
  // Read anew at every call, so the sheets see the flags as they are now and not as they were at
  // construction. The flags stay with the window; the sheets change the first two only through the
  // setters below.
  sheetsSetup.flags = [this] {
    return WorkspaceSheetFlags{showingReadFailure_, showingReadReconstruction_, isSuspended_};
  };
  sheetsSetup.setShowingReadFailure = [this](bool shown) { setShowingReadFailure(shown); };
  sheetsSetup.setShowingReadReconstruction = [this](bool shown) { setShowingReadReconstruction(shown); };
  sheetsSetup.hideReadExplanation = [this] { return settings_->hideReadExplanation(); };
  sheetsSetup.setHideReadExplanation = [this](bool hide) { settings_->setHideReadExplanation(hide); };
  sheets_ = std::make_unique<WorkspaceSheets>(std::move(sheetsSetup));

  // The anchors are attached before the first layout pass, which already reports them and places
  // the callout. relayout() comes last because it reaches into nearly every view made above.
  if (walkthrough_ != nullptr) attachWalkthrough();
  followModel();
  relayout();
}

// The order matters. The anchor sinks are withdrawn while their views still stand, and the sheets
// go while the window their callbacks reach into is whole. The column's callbacks are cleared
// before disappear(), so that its last steps cannot call into a window half taken down.
WorkspaceWindow::~WorkspaceWindow() {
  detachWalkthroughAnchors();
  sheets_.reset();
  // The pages hold the destinations, which go with the members, before the child widgets.
  delete destinationHost_;
  *alive_ = false;
  column_->setViewStateChanged(nullptr);
  column_->setRowFrameChanged(nullptr);
  column_->disappear();
}

// Called once from the constructor, and only with a walkthrough. It needs the top bar, the panel,
// the bank and the canvas to exist already. One reporter serves what lies inside the canvas, the
// other what lies around it.
void WorkspaceWindow::attachWalkthrough() {
  walkthroughGeometry_ = new canvas::WorkspaceWalkthroughAnchorGeometry(this);
  canvasAnchors_ =
      std::make_unique<walkthrough::WorkspaceWalkthroughAnchorReporter>(*canvasContent_, *walkthroughGeometry_, false);
  chromeAnchors_ =
      std::make_unique<walkthrough::WorkspaceWalkthroughAnchorReporter>(*content_, *walkthroughGeometry_, true);
  canvas_->setWalkthroughGeometry(walkthroughGeometry_);
  topBar_->setAnchorSink(chromeAnchors_.get());
  panel_->setAnchorSink(chromeAnchors_.get());
  bankArea_->setAnchorSink(canvasAnchors_.get());

  // Over the part of the workspace in view: where the workspace is taller than the window the
  // card stays on screen, and it moves along as the workspace scrolls.
  callout_ = new walkthrough::WorkspaceWalkthroughCalloutOverlay(*walkthroughGeometry_,
                                                                 walkthrough_->navigationHitRegion(), content_);
  // Scrolling moves the part in view without a layout pass, and a new range can change its size,
  // so both place the callout again.
  connect(scroll_->verticalScrollBar(), &QScrollBar::valueChanged, this, &WorkspaceWindow::placeCallout);
  connect(scroll_->verticalScrollBar(), &QScrollBar::rangeChanged, this, &WorkspaceWindow::placeCallout);
  std::weak_ptr<workspace::WorkspaceModel> weakModel = model_;
  walkthrough::WorkspaceWalkthroughCoordinator* coordinator = walkthrough_;
  // The model is held weakly, so a click after its end does nothing. The coordinator is a plain
  // pointer and must outlive the callout.
  callout_->setOnBack([weakModel, coordinator] {
    if (auto model = weakModel.lock()) coordinator->goBack(*model);
  });
  callout_->setOnNext([weakModel, coordinator] {
    if (auto model = weakModel.lock()) coordinator->goNext(*model);
  });
}

void WorkspaceWindow::detachWalkthroughAnchors() {
  // The geometry exists only where attachWalkthrough() has run, so it tells whether there is
  // anything to detach.
  if (walkthroughGeometry_ == nullptr) return;
  // The views tell their sink when they go; the reporters go first.
  topBar_->setAnchorSink(nullptr);
  panel_->setAnchorSink(nullptr);
  bankArea_->setAnchorSink(nullptr);
  // The page row's previews got their sink in reportWindowAnchors() rather than at attachment, so
  // they are released here one by one, the floating page apart from the rest.
  for (PageRowCellWidget* cell : pageRow_->cells()) cell->preview().setAnchorSink(nullptr);
  if (PageRowCellWidget* floating = pageRow_->floatingPage()) floating->preview().setAnchorSink(nullptr);
  // The geometry pointer stays set after this, so reportWindowAnchors() must not run again: it
  // would pass its own check and then use a reporter that is gone.
  canvasAnchors_.reset();
  chromeAnchors_.reset();
}

// Measures the anchors where the views stand now, so it has to run after whatever moved them: a
// refresh, a change of zoom or a frame of the row's motion. Outside a walkthrough it does nothing.
void WorkspaceWindow::reportWindowAnchors() {
  if (walkthroughGeometry_ == nullptr) return;
  // A page of the row that the strip shows at least in part.
  const auto onStrip = [this](const PageRowCellWidget& cell) {
    // Touching the strip by one pixel is enough. On a strip 600 wide, a page starting at 580
    // counts and one starting at 600 does not.
    return cell.isVisible() && cell.geometry().intersects(pageRow_->strip().rect());
  };
  const bool practice = model_->isPracticeSession();

  // Starts empty and is handed over even if it stays so; an anchor that no longer applies is then
  // simply missing from the new list.
  std::vector<canvas::AnchorRect> chrome;
  // The status is the read status's text as drawn, not the row around it.
  const QLabel& statusText = statusRow_->statusText();
  if (practice && statusRow_->isVisible() && statusText.isVisible() && !statusText.text().isEmpty()) {
    // The text's width, but no more than the label's. In a label 200 wide, a text of 120 gives 121
    // and a text of 300 gives 200.
    const int drawn = std::min(statusText.width(), statusText.fontMetrics().horizontalAdvance(statusText.text()) + 1);
    chrome.push_back(
        {"sampleWorkspaceStatus", canvas::rectInWindow(statusText, QRectF(0, 0, drawn, statusText.height()))});
  }
  chromeAnchors_->reportAnchors(statusRow_, std::move(chrome));

  std::vector<canvas::AnchorRect> row;
  if (practice) {
    row.push_back({"samplePageRow", canvas::rectInWindow(*pageHost_)});
    for (PageRowCellWidget* cell : pageRow_->cells()) {
      // Left out are widgets without a page at present, pages not marked to carry the name anchor
      // and pages wholly off the strip.
      if (!cell->hasCell() || !cell->cell().publishesPageNameAnchor || !onStrip(*cell)) continue;
      // While a page is being renamed, its field takes the place of the title, so the anchor moves
      // to the field.
      const QWidget* title = cell->renameField() != nullptr ? static_cast<QWidget*>(cell->renameField())
                                                            : static_cast<QWidget*>(&cell->title());
      row.push_back({"samplePageName", canvas::rectInWindow(*title)});
    }
    const std::optional<PageRowComposition>& composition = pageRow_->composition();
    if (composition && composition->addPageAnchor) {
      // The composition gives the gap at magnification 1, while the row is laid out magnified. At
      // 1.5, a gap at x 100 and 40 wide is reported at 150 and 60 wide.
      const double m = pageRow_->magnification();
      const canvas::Rect& gap = *composition->addPageAnchor;
      row.push_back({"sampleAddPage",
                     canvas::rectInWindow(*pageRow_, QRectF(gap.x * m, gap.y * m, gap.width * m, gap.height * m))});
    }
  }
  canvasAnchors_->reportAnchors(pageRow_, std::move(row));
  // The pages' previews report where they stand now; pages scrolled off the strip report nothing.
  for (PageRowCellWidget* cell : pageRow_->cells()) {
    // Set on every pass, even when the sink is the same as before, because a page may have
    // scrolled on or off the strip since.
    cell->preview().setAnchorSink(onStrip(*cell) ? canvasAnchors_.get() : nullptr);
  }
  if (PageRowCellWidget* floating = pageRow_->floatingPage()) floating->preview().setAnchorSink(canvasAnchors_.get());
}

void WorkspaceWindow::placeCallout() {
  if (callout_ == nullptr) return;
  // The content's position is negative once scrolled. Scrolled down by 150 in a 900 by 700
  // viewport, the callout covers 900 by 700 starting at y 150 of the content, cut off where the
  // content ends.
  callout_->setGeometry(QRect(-content_->pos(), scroll_->viewport()->size()).intersected(content_->rect()));
  callout_->raise();
}

// Gathers all the callout's inputs afresh on each refresh. The walkthrough needs no check of its
// own, as the callout exists only where there is one.
void WorkspaceWindow::showCallout() {
  if (callout_ == nullptr) return;
  walkthrough::WorkspaceWalkthroughCalloutOverlayInputs inputs;
  inputs.cue = walkthrough_->displayedCue();
  inputs.isCarrying = workspaceIsCarrying(*model_);
  inputs.progress = walkthrough_->progress();
  const WorkspaceCalloutNavigation navigation = workspaceCalloutNavigation(*model_, *walkthrough_);
  inputs.canGoBack = navigation.canGoBack;
  inputs.canGoNext = navigation.canGoNext;
  callout_->setInputs(inputs);
}

// Subscribes the window to what refresh() and relayout() show. A value they read that can change
// by itself has to be followed here, or the window would show the old one until something else
// changes. The observation and the navigation must exist by now.
void WorkspaceWindow::followModel() {
  const workspace::WorkspaceModel& model = *model_;
  changes_.follow(model.readSession().capture);
  changes_.follow(model.draft().editor());
  changes_.follow(model.draft().editingGeneration);
  changes_.follow(model.draft().editMessage);
  changes_.follow(model.draft().lastInsertedPageID);
  changes_.follow(model.draft().openFolder);
  changes_.follow(model.draft().pagePickup);
  changes_.follow(model.draft().carriedPageX);
  changes_.follow(model.draft().itemPickup);
  changes_.follow(model.draft().groupPickup);
  changes_.follow(model.draft().itemCarryID);
  changes_.follow(model.draft().itemTarget);
  changes_.follow(model.draft().groupTarget);
  changes_.follow(model.draft().marqueeSelection);
  changes_.follow(model.draft().carriedItemInBank);
  changes_.follow(model.draft().carriedAppFrameSize);
  changes_.follow(model.draft().blockedWidgetTarget);
  changes_.follow(model.draft().folderIntakeSlot);
  changes_.follow(model.draft().folderCreation());
  changes_.follow(model.draft().folderNaming());
  changes_.follow(model.draft().folderNameDraft());
  changes_.follow(model.draft().pageRenameID());
  changes_.follow(model.draft().pageRenameDraft());
  changes_.follow(model.readSession().artwork);
  changes_.follow(model.readSession().widgetLabels);
  changes_.follow(model.practice().practiceCarrySeatRequest);
  changes_.follow(model.readSession().readAcceptanceToken);
  changes_.follow(model.apply().isApplying);
  changes_.follow(model.apply().confirmingWrite);
  changes_.follow(model.apply().unresolvedWriteMessage);
  changes_.follow(model.apply().applyFeedback);
  changes_.follow(model.apply().writePresentation);
  changes_.follow(model.readSession().provisioningRead);
  changes_.follow(model.readSession().provisioningFailure);
  changes_.follow(model.readSession().liveReadChanges);
  changes_.follow(model.setupFailed);
  changes_.follow(navigation_.destination);
  changes_.follow(walkthroughObservation_->changes());
  // One signal stands for all the values, so whichever of them changes, the whole window is
  // brought up to date.
  connect(&changes_, &qtbridge::PublishedSignal::changed, this, [this] { refresh(); });
}

void WorkspaceWindow::showReadFailure() { setShowingReadFailure(true); }

void WorkspaceWindow::setShowingReadFailure(bool shown) {
  // Setting the same value again costs nothing. Otherwise the refresh is posted, so closing one
  // sheet and opening the other in a single step leads to one refresh that sees both flags
  // settled.
  if (shown == showingReadFailure_) return;
  showingReadFailure_ = shown;
  scheduleRefresh();
}

void WorkspaceWindow::setShowingReadReconstruction(bool shown) {
  if (shown == showingReadReconstruction_) return;
  showingReadReconstruction_ = shown;
  scheduleRefresh();
}

// Made anew for each use, since the start card's button has to match the model's state at that
// moment.
WorkspaceReadAction WorkspaceWindow::readAction() {
  return WorkspaceReadAction::forModel(model_, [this] { showReadFailure(); });
}

void WorkspaceWindow::scheduleRefresh() {
  // Three calls in a row post one refresh. The flag is cleared when refresh() begins, so a call
  // made during a refresh posts another and is not lost.
  if (refreshPending_) return;
  refreshPending_ = true;
  // The task may still be waiting when the window goes. The weak pointer expires with the window's
  // members, and the task then returns before it touches the window.
  executor_.post([this, alive = std::weak_ptr<bool>(alive_)] {
    if (alive.expired()) return;
    refresh();
  });
}

bool WorkspaceWindow::comparisonRunning() const {
  // The cast gives null both for a missing section and for one of another type, and either counts
  // as not running.
  auto* section = qobject_cast<analysis::SwipeComparisonSectionView*>(panel_->comparisonSection());
  return section != nullptr && section->task().isRunning();
}

bool WorkspaceWindow::panelShown() const {
  return workspacePanelShown(model_->isPracticeSession(), settings_->showOptimizationPanel(), walkthrough_ != nullptr);
}

// Looks at suspension alone, whereas relayout() gives the canvas its commands by a check that also
// takes in the destination.
std::optional<canvas::CanvasZoomActions> WorkspaceWindow::zoomActions() {
  if (isSuspended_) return std::nullopt;
  return currentZoomActions();
}

canvas::CanvasZoomActions WorkspaceWindow::currentZoomActions() {
  // The window lays itself out at once at the new zoom and hands the canvas new commands.
  return zoom_.actions(metrics_, [window = QPointer<WorkspaceWindow>(this)] {
    if (window) window->refresh();
  });
}

// A practice session offers no undo, no recovery and no navigation commands; the next two methods
// answer with nothing there as well.
std::optional<WorkspaceUndoActions> WorkspaceWindow::undoActions() const {
  if (model_->isPracticeSession()) return std::nullopt;
  return workspaceUndoActions(*model_, isSuspended_);
}

std::optional<WorkspaceRecoveryActions> WorkspaceWindow::recoveryActions() const {
  if (model_->isPracticeSession()) return std::nullopt;
  std::weak_ptr<workspace::WorkspaceModel> weakModel = model_;
  return workspaceRecoveryActions(*model_, executor_, isSuspended_, [weakModel] {
    if (auto model = weakModel.lock()) model->apply().cancelWriteTask();
  });
}

std::optional<WorkspaceNavigationActions> WorkspaceWindow::navigationActions() {
  if (model_->isPracticeSession()) return std::nullopt;
  return workspaceNavigationActions(*model_, navigation_, isSuspended_, onReplayWalkthrough_);
}

// Refreshes at once and not by a post, so the commands and the menu values match the new state
// when the call returns.
void WorkspaceWindow::setSuspended(bool suspended) {
  if (suspended == isSuspended_) return;
  isSuspended_ = suspended;
  refresh();
}

void WorkspaceWindow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // A new size changes no content, so a layout pass is enough and the full refresh is spared.
  relayout();
}

void WorkspaceWindow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // A window can be hidden and shown again; the steps below are for its first showing only.
  if (appeared_) return;
  // Set before the refresh at the end, which passes the change on to the column only after this.
  appeared_ = true;
  settings_->appear();
  settings_->startInitialReadPrompt(executor_);
  column_->appear();
  refresh();
}

// Collects the status row's texts, its buttons' states and their actions. The actions hold the
// model and the column weakly, so the row may keep them past the end of either.
PagesColumnStatus WorkspaceWindow::columnStatus() {
  PagesColumnStatus status;
  status.helpTitle = column_->statusHelpTitle();
  status.helpText = column_->statusHelpText();
  status.readStatusText = model_->readSession().readStatusText();
  status.cancelShown = column_->cancelReadShown();
  status.navigationShown = column_->pageNavigationShown();
  status.previousEnabled = column_->canScrollPagesBack();
  status.nextEnabled = column_->canScrollPagesForward();
  std::weak_ptr<workspace::WorkspaceModel> weakModel = model_;
  std::weak_ptr<LeftWorkspaceColumn> weakColumn = column_;
  status.cancel = [weakModel] {
    if (auto model = weakModel.lock()) model->readSession().cancelRead();
  };
  status.previous = [weakColumn] {
    // The sign gives the direction: -1 goes back and 1 goes forward.
    if (auto column = weakColumn.lock()) column->scrollPages(-1);
  };
  status.next = [weakColumn] {
    if (auto column = weakColumn.lock()) column->scrollPages(1);
  };
  return status;
}

// The order carries the data. The column hears of the change first, then relayout() gives it the
// new sizes, and only then are its results read and handed to the views. Anchors come after the
// views they are measured on, and the callout after the anchors.
void WorkspaceWindow::refresh() {
  // Cleared at the start, so that a change made by the steps below can ask for another pass.
  refreshPending_ = false;
  if (appeared_) column_->modelChanged();
  relayout();
  statusRow_->setStatus(columnStatus());
  pageRow_->setRowFrame(column_->presentedRowFrame());
  pageRow_->setComposition(column_->pageRow());
  bankArea_->setComposition(column_->appBankPanel());
  marqueeOverlay_->setSelection(model_->draft().marqueeSelection.get());
  pageHost_->applyConfiguration(column_->pointerConfiguration());
  showCarriedOverlay();
  reportWindowAnchors();
  showCallout();

  const std::optional<std::string>& unresolved = model_->apply().unresolvedWriteMessage.get();
  banner_->setVisible(unresolved.has_value());
  if (unresolved) banner_->setText(QString::fromStdString(*unresolved));
  startCard_->setAction(readAction());
  // The top bar follows the model itself but not the walkthrough, so it is told here.
  topBar_->refresh();
  sheets_->refresh();
  // Sent last, so that whoever answers by asking for the menu commands gets those of the finished
  // pass.
  Q_EMIT menuValuesChanged();
}

void WorkspaceWindow::showCarriedOverlay() {
  // A single carried item goes before a carried group; with neither, the overlay is emptied so
  // that nothing stays behind after a drop.
  std::optional<CarriedOverlay> overlay = column_->carriedItemOverlay();
  if (!overlay) overlay = column_->carriedGroupOverlay(false);
  if (overlay) {
    carriedOverlay_->setContent(std::move(overlay->content));
    carriedOverlay_->setGrabOffset(overlay->grabOffset);
  } else {
    carriedOverlay_->setContent(std::nullopt);
  }
  carriedOverlay_->raise();
}

// Places every part from one set of metrics, measured at the start and kept in metrics_ for the
// zoom commands and the canvas content. The column gets its inputs at the end, so up to there
// sizes must come from the metrics and not from the column.
void WorkspaceWindow::relayout() {
  const double W = width();
  const double H = height();
  metrics_ = WorkspaceWindowMetrics::measure(W, H, panelShown(), zoom_.layoutZoom.scale(), *model_);
  const WorkspacePagesColumnMetrics columnMetrics = metrics_.pagesColumn();
  const double p = metrics_.sideMargin;
  const double columnTop = WorkspaceWindowMetrics::chromeHeight;

  scroll_->setGeometry(rect());
  // Never lower than the window. In a window 700 high, content of 900 leaves 200 to scroll, while
  // content of 600 is stretched to 700 and leaves nothing.
  content_->resize(rounded(W), rounded(std::max(metrics_.contentHeight, H)));
  placeScrollBar();
  topBar_->setGeometry(rounded(p), 24, rounded(W - 2 * p), 42);

  // The row is placed by its centre, so a widget taller than the row's nominal height sticks out
  // equally above and below. With a row 20 high, the centre lies 8 + 10 = 18 points under the
  // column's top.
  const int statusCentre = rounded(columnTop + kStatusTop + PagesColumnStatusRow::kRowHeight / 2.0);
  statusRow_->setGeometry(rounded(p), statusCentre - PagesColumnStatusRow::kHeight / 2, rounded(metrics_.columnWidth),
                          PagesColumnStatusRow::kHeight);

  const double rowHeight = pageRowHeight(columnMetrics.layoutScale);
  const double canvasTop = columnTop + kStatusTop + PagesColumnStatusRow::kRowHeight + kColumnGap;
  // Page row, gap and bank in one canvas: a row of 400 and a bank of 250 give 400 + 18 + 250 =
  // 668. layoutCanvasContent() takes the bank's height back out of this sum, so both must use the
  // same gap.
  const double canvasHeight = rowHeight + kColumnGap + columnMetrics.bankHeight;
  canvas_->setGeometry(rounded(p), rounded(canvasTop), rounded(metrics_.columnWidth), rounded(canvasHeight));
  canvas_->setContentSize(QSizeF(metrics_.columnWidth, canvasHeight));
  canvas_->setResetToken(zoom_.magnificationResetToken);
  const bool active = workspaceActive(navigation_.destination.get(), isSuspended_);
  // While the workspace is suspended or another destination shows, the canvas has no zoom commands
  // at all.
  canvas_->setZoomActions(active ? std::optional(currentZoomActions()) : std::nullopt);
  pageHost_->setContentSize(QSizeF(metrics_.columnWidth, rowHeight));
  // Runs after the canvas has its new size and reset token, because it reads the canvas's content
  // size and magnification.
  layoutCanvasContent();

  const bool shown = panelShown();
  panel_->setVisible(shown);
  if (shown) {
    // Starts where the column ends, after the gap. A hidden panel keeps its old place until it
    // shows again.
    panel_->setGeometry(rounded(p + metrics_.columnWidth + metrics_.panelGap), rounded(columnTop),
                        rounded(metrics_.panelWidth), rounded(metrics_.columnAreaHeight));
  }

  const bool startCard = workspaceShowsStartCard(*model_, walkthrough_);
  startCard_->setVisible(startCard);
  if (startCard) {
    const QSize cardSize(WorkspaceStartCard::kWidth, startCard_->sizeHint().height());
    // The bank's height is taken off, so the card is centred over the pages and not over the whole
    // column. A card of 300 in an area of 500 starts 100 down; a card taller than the area starts
    // at its top.
    const double areaHeight = metrics_.columnAreaHeight - columnMetrics.bankHeight;
    startCard_->setGeometry(rounded(p + (metrics_.columnWidth - cardSize.width()) / 2),
                            rounded(columnTop + std::max(0.0, (areaHeight - cardSize.height()) / 2)), cardSize.width(),
                            cardSize.height());
    startCard_->raise();
  }

  // Only the status row and the canvas are switched off; the top bar and the panel keep working.
  const bool disabled = workspacePagesColumnDisabled(*model_, walkthrough_);
  statusRow_->setEnabled(!disabled);
  canvas_->setEnabled(!disabled);

  marqueeOverlay_->setGeometry(content_->rect());
  // The raises build the stack from below: start card, marquee, then the callout from
  // placeCallout(), all within the content. The destination host is raised over the scrolled area
  // as a whole.
  marqueeOverlay_->raise();
  placeCallout();
  destinationHost_->setGeometry(rect());
  destinationHost_->raise();

  if (banner_->isVisible()) {
    const int bannerHeight = banner_->heightForWidth(width());
    banner_->setGeometry(0, height() - bannerHeight, width(), bannerHeight);
    banner_->raise();
  }

  LeftWorkspaceColumnInputs inputs;
  inputs.width = columnMetrics.width;
  inputs.visiblePageCount = columnMetrics.visiblePageCount;
  inputs.layoutScale = columnMetrics.layoutScale;
  inputs.columnHeight = columnMetrics.columnHeight;
  inputs.bankHeight = columnMetrics.bankHeight;
  inputs.workspaceActive = active;
  // The simulated Apply is a sheet drawn inside this window; the pages take no clicks beneath it.
  inputs.popupPresented = workspacePopupPresented(*model_, showingReadFailure_, showingReadReconstruction_) ||
                          (walkthrough_ != nullptr && walkthrough_->isShowingSimulatedApply().get());
  inputs.walkthrough = walkthrough_;
  inputs.walkthroughHighlight = workspaceWalkthroughHighlight(walkthrough_);
  // Titles are hit-tested on their letters as the canvas sets them.
  inputs.titleTypesetter = &analysis::canvasTitleTypesetter;
  // Points at a member of the window, so the column may use it only while the window lives.
  inputs.regions = &marqueeRegions_;
  column_->setInputs(std::move(inputs));
}

// The thin bar takes its range from the area's own bar every time, so it never keeps one the
// area has left.
void WorkspaceWindow::placeScrollBar() {
  const QScrollBar* areaBar = scroll_->verticalScrollBar();
  scrollBar_->setRange(areaBar->minimum(), areaBar->maximum());
  // Asks whether the area would show if the window did, so the answer is right before the window's
  // first showing too. An empty range means that everything fits, and the bar stays hidden.
  const bool shown = scroll_->isVisibleTo(this) && scrollBar_->maximum() > scrollBar_->minimum();
  scrollBar_->setVisible(shown);
  if (!shown) return;
  scrollBar_->setPageStep(areaBar->pageStep());
  scrollBar_->setSingleStep(areaBar->singleStep());
  scrollBar_->setGeometry(width() - kScrollBarWidth, 0, kScrollBarWidth, height());
  scrollBar_->raise();
}

// Scales the children by hand, as the content size is given at magnification 1. At 2, with a width
// of 600 and a row of 400, the page host is 1200 by 800 and the bank starts at (400 + 18) * 2 =
// 836.
void WorkspaceWindow::layoutCanvasContent() {
  const double m = canvas_->magnification();
  const QSizeF size = canvas_->contentSize();
  // This pass's scale: the column takes its inputs only at the end of a layout pass.
  const double rowHeight = pageRowHeight(metrics_.pagesColumn().layoutScale);
  pageHost_->setGeometry(0, 0, rounded(size.width() * m), rounded(rowHeight * m));
  bankArea_->setGeometry(0, rounded((rowHeight + kColumnGap) * m), rounded(size.width() * m),
                         rounded((size.height() - rowHeight - kColumnGap) * m));
  // Runs after the bank has its new size, which this copies.
  bankRegion_->setGeometry(bankArea_->rect());
  carriedOverlay_->setGeometry(0, 0, rounded(size.width() * m), rounded(rowHeight * m));
  carriedOverlay_->setMagnification(m);
  // A zoom moves the anchors without a refresh, so they are reported from here as well.
  reportWindowAnchors();
}

}  // namespace tessaloom::ui::window
