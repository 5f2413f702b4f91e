// The phone data section at the top of the analysis panel: the Sync Phone Data button, the
// status row (symbol, title, detail lines and, for some states, "About phone data"), the
// trailing Cancel while sources are found or loaded, and the read-permission card. It
// shows what the panel hands it on every refresh and calls the model's operations.
#pragma once

#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>
#include <memory>
#include <vector>

#include "TessaloomApp/ui/analysis/PhoneDataSection.h"
#include "TessaloomApp/ui/analysis/qt/PanelWidgets.h"
#include "TessaloomApp/ui/canvas/qt/InfoHelpButton.h"
#include "TessaloomApp/ui/chrome/qt/ElidedTextLabel.h"
#include "platform/exec/MainExecutor.h"

namespace tessaloom::ui::analysis {

class PhoneDataSectionView final : public QWidget {
  Q_OBJECT
 public:
  PhoneDataSectionView(std::shared_ptr<workspace::WorkspaceModel> model, exec::MainExecutor& main,
                       QWidget* parent = nullptr);

  void refresh(const PhoneDataView& view, const ActivityDateFormat& dates);

  GuidedActionButton& syncButton() const { return *syncButton_; }
  QWidget& statusRow() const { return *statusRow_; }
  SymbolView& statusSymbol() const { return *statusSymbol_; }
  chrome::ElidedTextLabel& statusTitle() const { return *statusTitle_; }
  // The detail lines shown now.
  std::vector<QLabel*> detailLines() const;
  canvas::HelpButton& helpButton() const { return *helpButton_; }
  QWidget& cancelRow() const { return *cancelRow_; }
  QAbstractButton& cancelButton() const { return *cancelButton_; }
  QWidget& fullDiskAccessCard() const { return *fullDiskAccessCard_; }

 private:
  std::shared_ptr<workspace::WorkspaceModel> model_;
  GuidedActionButton* syncButton_;
  QWidget* statusRow_;
  SymbolView* statusSymbol_;
  chrome::ElidedTextLabel* statusTitle_;
  QVBoxLayout* detailColumn_;
  std::vector<QLabel*> details_;
  QWidget* helpSlot_;
  canvas::HelpButton* helpButton_;
  QWidget* cancelRow_;
  TextButton* cancelButton_;
  QWidget* fullDiskAccessCard_;
};

}  // namespace tessaloom::ui::analysis
