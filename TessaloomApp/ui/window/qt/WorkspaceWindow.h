// The workspace window's root view. It observes one workspace model and lays out, from the
// window size and the owner's zoom on every pass: the top bar, the pages column (status row,
// then a magnifiable canvas holding the page row and the App Bank area), the analysis panel,
// the start card over an empty column and the banner of an unresolved write.
//
// Qt cannot magnify ordinary controls, so only what we paint lies inside the magnifiable
// canvas (the page row and the App Bank area); the top bar, the status row and the panel are
// ordinary widgets, and the window's content scrolls as a whole when it is taller than the
// window, with a thin dark bar over the right margin.
//
// On every turn in which the model published a change, the window tells the pages column,
// draws the page row again and hands the canvas router a new configuration.
#pragma once

#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "TessaloomApp/ui/analysis/qt/AnalysisPanel.h"
#include "TessaloomApp/ui/canvas/CanvasZoomActions.h"
#include "TessaloomApp/ui/canvas/qt/BankPointerRegion.h"
#include "TessaloomApp/ui/canvas/qt/CarriedItemMotionPresentation.h"
#include "TessaloomApp/ui/canvas/qt/MagnifiableCanvas.h"
#include "TessaloomApp/ui/canvas/qt/PageCanvasHost.h"
#include "TessaloomApp/ui/canvas/qt/PagePointerRegion.h"
#include "TessaloomApp/ui/qtbridge/PublishedSignal.h"
#include "TessaloomApp/ui/walkthrough/WorkspaceWalkthroughObservation.h"
#include "TessaloomApp/ui/walkthrough/qt/WorkspaceWalkthroughAnchorReporter.h"
#include "TessaloomApp/ui/walkthrough/qt/WorkspaceWalkthroughCalloutOverlay.h"
#include "TessaloomApp/ui/window/LeftWorkspaceColumn.h"
#include "TessaloomApp/ui/window/WorkspaceDestinations.h"
#include "TessaloomApp/ui/window/WorkspacePreferencesStore.h"
#include "TessaloomApp/ui/window/WorkspaceWindowMenuValues.h"
#include "TessaloomApp/ui/window/WorkspaceWindowMetrics.h"
#include "TessaloomApp/ui/window/WorkspaceWindowSettings.h"
#include "TessaloomApp/ui/window/qt/AppBankPanelView.h"
#include "TessaloomApp/ui/window/qt/PageRowView.h"
#include "TessaloomApp/ui/window/qt/PagesColumnStatusRow.h"
#include "TessaloomApp/ui/window/qt/WorkspaceDestinationPages.h"
#include "TessaloomApp/ui/window/qt/WorkspaceMarqueeOverlay.h"
#include "TessaloomApp/ui/window/qt/WorkspaceMarqueeRegions.h"
#include "TessaloomApp/ui/window/qt/WorkspaceSheets.h"
#include "TessaloomApp/ui/window/qt/WorkspaceStartCard.h"
#include "TessaloomApp/ui/window/qt/WorkspaceTopBar.h"

namespace tessaloom::ui::window {

// What a workspace window is made with.
struct WorkspaceWindowSetup {
  std::shared_ptr<workspace::WorkspaceModel> model;
  // The model's main executor; it must outlive the window.
  exec::MainExecutor* executor = nullptr;
  // Where the owner's window settings live; it must outlive the window.
  WorkspacePreferencesStore* preferences = nullptr;
  // Where the panel's swipe comparison runs; none leaves the comparison out. It must outlive
  // the window.
  exec::ThreadPool* pool = nullptr;
  // The running walkthrough (practice window only), made by WorkspaceWalkthroughCoordinator::make;
  // it must outlive the window.
  walkthrough::WorkspaceWalkthroughCoordinator* walkthrough = nullptr;
  std::function<void()> onExitWalkthrough;
  std::function<void()> onReplayWalkthrough;
  bool isSuspended = false;
  // The application's update item for the window's menu; empty when the application has no
  // update controller.
  chrome::WorkspaceUpdateMenuSource appUpdates;
};

class WorkspaceWindow final : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kMinimumWidth = 900;
  static constexpr int kMinimumHeight = 512;

  explicit WorkspaceWindow(WorkspaceWindowSetup setup, QWidget* parent = nullptr);
  ~WorkspaceWindow() override;

  // The values the application's menus read while this window is focused; none while the
  // window is suspended, and the last three none in a practice session.
  std::optional<canvas::CanvasZoomActions> zoomActions();
  std::optional<WorkspaceUndoActions> undoActions() const;
  std::optional<WorkspaceRecoveryActions> recoveryActions() const;
  std::optional<WorkspaceNavigationActions> navigationActions();

  void setSuspended(bool suspended);
  bool isSuspended() const { return isSuspended_; }
  bool showingReadFailure() const { return showingReadFailure_; }
  bool showingReadReconstruction() const { return showingReadReconstruction_; }
  void setShowingReadFailure(bool shown);
  void setShowingReadReconstruction(bool shown);
  WorkspaceNavigationState& navigation() { return navigation_; }

  // Shows the model's state now instead of on the next turn.
  void refresh();

  const WorkspaceWindowMetrics& metrics() const { return metrics_; }
  LeftWorkspaceColumn& column() const { return *column_; }
  WorkspaceTopBar& topBar() const { return *topBar_; }
  PagesColumnStatusRow& statusRow() const { return *statusRow_; }
  canvas::MagnifiableCanvas& canvas() const { return *canvas_; }
  canvas::PageCanvasHost& pageHost() const { return *pageHost_; }
  PageRowView& pageRow() const { return *pageRow_; }
  WorkspaceStartCard& startCard() const { return *startCard_; }
  QLabel& banner() const { return *banner_; }
  analysis::AnalysisPanel& panel() const { return *panel_; }
  // Whether the panel's swipe comparison is computing; it ends on the executor, so the
  // executor and the pool must outlive it.
  bool comparisonRunning() const;
  AppBankPanelView& bankArea() const { return *bankArea_; }
  WorkspaceMarqueeOverlay& marqueeOverlay() const { return *marqueeOverlay_; }
  WorkspaceDestinationHost& destinationHost() const { return *destinationHost_; }
  WorkspaceSheets& sheets() const { return *sheets_; }
  // The walkthrough's pieces of a practice window; null in the owner's window.
  canvas::WorkspaceWalkthroughAnchorGeometry* walkthroughGeometry() const { return walkthroughGeometry_; }
  walkthrough::WorkspaceWalkthroughCalloutOverlay* callout() const { return callout_; }
  QScrollArea& scrollArea() const { return *scroll_; }
  // The thin bar over the right margin that scrolls the workspace; hidden while it fits.
  QScrollBar& scrollBar() const { return *scrollBar_; }

 Q_SIGNALS:
  // The menu values may have changed.
  void menuValuesChanged();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void followModel();
  void scheduleRefresh();
  void showReadFailure();
  // Read, or show why the last Read failed.
  WorkspaceReadAction readAction();
  void relayout();
  void layoutCanvasContent();
  // Shows the window's scroll bar over the right margin while the workspace is taller than
  // the window.
  void placeScrollBar();
  // The zoom commands over this pass's metrics.
  canvas::CanvasZoomActions currentZoomActions();
  void showCarriedOverlay();
  bool panelShown() const;
  PagesColumnStatus columnStatus();
  // The walkthrough's callout and the anchors it points at (practice window only).
  void attachWalkthrough();
  void detachWalkthroughAnchors();
  void reportWindowAnchors();
  void showCallout();
  // Lays the callout over the part of the workspace in view.
  void placeCallout();

  std::shared_ptr<workspace::WorkspaceModel> model_;
  exec::MainExecutor& executor_;
  WorkspacePreferencesStore& preferences_;
  walkthrough::WorkspaceWalkthroughCoordinator* walkthrough_;
  std::function<void()> onExitWalkthrough_;
  std::function<void()> onReplayWalkthrough_;
  bool isSuspended_;
  bool showingReadFailure_ = false;
  bool showingReadReconstruction_ = false;
  bool appeared_ = false;
  bool refreshPending_ = false;

  WorkspaceNavigationState navigation_;
  std::unique_ptr<WorkspaceDestinations> destinations_;
  // The live views the column measures pointer positions against; made before the column,
  // so it goes after it.
  QtWorkspacePointerRegions marqueeRegions_;
  WorkspaceWindowZoom zoom_;
  WorkspaceWindowMetrics metrics_;
  std::unique_ptr<WorkspaceWindowSettings> settings_;
  std::shared_ptr<LeftWorkspaceColumn> column_;
  canvas::PagePointerRegion pageRegion_;
  qtbridge::PublishedSignal changes_;
  // Hands the practice model's changes to the walkthrough and tells the window when the
  // walkthrough changed; it observes nothing in the owner's window.
  std::unique_ptr<walkthrough::WorkspaceWalkthroughObservation> walkthroughObservation_;
  // Guards the posted refresh against a window destroyed meanwhile.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

  QScrollArea* scroll_;
  QScrollBar* scrollBar_ = nullptr;
  QWidget* content_;
  WorkspaceTopBar* topBar_;
  PagesColumnStatusRow* statusRow_;
  canvas::MagnifiableCanvas* canvas_;
  QWidget* canvasContent_;
  PageRowView* pageRow_;
  canvas::PageCanvasHost* pageHost_;
  canvas::CarriedItemMotionPresentation* carriedOverlay_;
  AppBankPanelView* bankArea_;
  canvas::BankPointerRegion* bankRegion_;
  analysis::AnalysisPanel* panel_;
  // The organization mode's help while it shows.
  QPointer<WorkspaceSheetPanel> organizationHelp_;
  WorkspaceStartCard* startCard_;
  QLabel* banner_;
  WorkspaceMarqueeOverlay* marqueeOverlay_;
  WorkspaceDestinationHost* destinationHost_;
  std::unique_ptr<WorkspaceSheets> sheets_;

  // Where the walkthrough's anchors are, and its callout over the workspace (practice window
  // only). The anchors of the magnifiable canvas are kept in its content's coordinates, so
  // that they move and scale with it; those of the window's other views (top bar, status row,
  // analysis panel) in the workspace content's, from where they are converted as they are.
  canvas::WorkspaceWalkthroughAnchorGeometry* walkthroughGeometry_ = nullptr;
  std::unique_ptr<walkthrough::WorkspaceWalkthroughAnchorReporter> canvasAnchors_;
  std::unique_ptr<walkthrough::WorkspaceWalkthroughAnchorReporter> chromeAnchors_;
  walkthrough::WorkspaceWalkthroughCalloutOverlay* callout_ = nullptr;
};

}  // namespace tessaloom::ui::window
