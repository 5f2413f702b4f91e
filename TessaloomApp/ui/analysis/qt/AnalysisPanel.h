// The analysis panel beside the pages: a scrolling column (the header with its actions
// menu, the phone data section, the swipe comparison section, the most opened apps) whose
// free height is shared equally by three gaps, then the decision block (the organization
// section and the status line) and the Optimize Layout button, fixed at the bottom. Where
// the column is short of height, the swipe bars are drawn lower before the column scrolls,
// so that the window's default size shows every section whole. It
// follows one workspace model, shows the phone chooser while the model waits for a choice,
// and keeps only whether the requirements bubble and the organization help are shown.
//
// Two parts come from elsewhere and plug into slots: the swipe comparison section (which
// keeps its last comparison itself) and the organization mode's help button with the help
// it presents.
#pragma once

#include <QAbstractButton>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QWidget>
#include <functional>
#include <memory>

#include "TessaloomApp/ui/analysis/ActivityDateFormat.h"
#include "TessaloomApp/ui/analysis/AnalysisPanelState.h"
#include "TessaloomApp/ui/analysis/qt/MostOpenedAppsView.h"
#include "TessaloomApp/ui/analysis/qt/OrganizationModeSectionView.h"
#include "TessaloomApp/ui/analysis/qt/PanelWidgets.h"
#include "TessaloomApp/ui/analysis/qt/PhoneChooserSheet.h"
#include "TessaloomApp/ui/analysis/qt/PhoneDataSectionView.h"
#include "TessaloomApp/ui/canvas/WalkthroughAnchorSink.h"
#include "TessaloomApp/ui/canvas/qt/InfoHelpButton.h"
#include "TessaloomApp/ui/chrome/qt/ElidedTextLabel.h"
#include "TessaloomApp/ui/qtbridge/PublishedSignal.h"
#include "platform/exec/MainExecutor.h"

namespace tessaloom::ui::analysis {

// The header's "⋯" button: a 28 × 28 menu of phone data actions.
class PanelMenuButton final : public QAbstractButton {
  Q_OBJECT
 public:
  explicit PanelMenuButton(QWidget* parent = nullptr);
  QSize sizeHint() const override { return {28, 28}; }

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// How the organization mode's help is shown: `show` presents it with the action that
// closes it; `hide` takes it away.
struct OrganizationHelpPresenter {
  std::function<void(std::function<void()> close)> show;
  std::function<void()> hide;
};

class AnalysisPanel final : public QWidget {
  Q_OBJECT
 public:
  AnalysisPanel(std::shared_ptr<workspace::WorkspaceModel> model, exec::MainExecutor& main, QWidget* parent = nullptr);
  ~AnalysisPanel() override;

  // Shows the model's state now instead of on the next turn.
  void refresh();

  // The swipe comparison section, between the phone data and the most opened apps; the
  // panel takes it over. None leaves the place empty.
  void setComparisonSection(QWidget* section);
  QWidget* comparisonSection() const { return comparisonSection_; }
  // The organization mode's help button beside the section's header; the panel takes it.
  void setOrganizationHelpButton(QWidget* button);
  void setOrganizationHelpPresenter(OrganizationHelpPresenter presenter);
  // What the help button's open does: the guidance update, then the help shows.
  void openOrganizationHelp();
  void closeOrganizationHelp();
  bool showingOrganizationHelp() const { return showingOrganizationHelp_; }

  // Where the panel reports its walkthrough anchors (practice sessions only), in window
  // coordinates; the swipe comparison section in its slot reports to the same sink. The sink
  // must outlive the panel or be replaced first.
  void setAnchorSink(canvas::WalkthroughAnchorSink* sink);

  // The header menu as it opens now (empty without phone data).
  std::unique_ptr<QMenu> makeActionsMenu();

  bool showingOptimizationInputWarning() const { return showingOptimizationInputWarning_; }

  QScrollArea& scrollArea() const { return *scroll_; }
  FittedTitle& title() const { return *title_; }
  PanelMenuButton& menuButton() const { return *menuButton_; }
  PhoneDataSectionView& phoneData() const { return *phoneData_; }
  MostOpenedAppsView& mostOpenedApps() const { return *mostOpenedApps_; }
  OrganizationModeSectionView& organization() const { return *organization_; }
  QWidget& statusLine() const { return *statusLine_; }
  SymbolView& statusSymbol() const { return *statusSymbol_; }
  QLabel& statusText() const { return *statusText_; }
  GuidedActionButton& optimizeButton() const { return *optimizeButton_; }
  canvas::HelpButton& requirementsButton() const { return *requirementsButton_; }
  PhoneChooserSheet* chooserSheet() const { return chooser_.data(); }
  // The three flexible gaps of the scrolling column, in order.
  std::array<QWidget*, 3> gaps() const { return gaps_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void followModel();
  void showOptimizeButton(const OptimizationInputs& inputs);
  void showRequirements();
  void showPhoneChooser(const PhoneDataView& view);
  void dismissedPhoneChooser();
  void optimizeClicked();
  void placeRequirementsButton();
  void reportAnchors();
  // Where the column would otherwise scroll, the swipe bars give up height first (down to a
  // floor), so that the sections below them stay whole in view.
  void fitColumn();
  // Hands the panel's sink to the swipe comparison section, which reports the swipe bars.
  void connectComparisonAnchors();

  std::shared_ptr<workspace::WorkspaceModel> model_;
  exec::MainExecutor& main_;
  ActivityDateFormat dates_;
  qtbridge::PublishedSignal changes_;
  canvas::WalkthroughAnchorSink* anchorSink_ = nullptr;
  OrganizationHelpPresenter helpPresenter_;

  bool showingOrganizationHelp_ = false;
  bool showingOptimizationInputWarning_ = false;
  std::optional<std::string> shownRequirements_;
  // What the bubble shows now, when it is open.
  std::optional<std::string> presentedRequirements_;
  bool requirementsPresented_ = false;
  bool fitting_ = false;

  QScrollArea* scroll_;
  QVBoxLayout* column_;
  FittedTitle* title_;
  PanelMenuButton* menuButton_;
  PhoneDataSectionView* phoneData_;
  QWidget* comparisonSlot_;
  QWidget* comparisonSection_ = nullptr;
  MostOpenedAppsView* mostOpenedApps_;
  std::array<QWidget*, 3> gaps_{};
  OrganizationModeSectionView* organization_;
  QWidget* statusLine_;
  SymbolView* statusSymbol_;
  QLabel* statusText_;
  GuidedActionButton* optimizeButton_;
  canvas::HelpButton* requirementsButton_;
  QPointer<PhoneChooserSheet> chooser_;
};

}  // namespace tessaloom::ui::analysis
