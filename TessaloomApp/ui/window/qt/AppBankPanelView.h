// The App Bank panel at the bottom of the pages column, inside the magnifiable canvas: the
// foreground surface in its rounded frame, the header, the bank cells and every feedback
// layer the pages column composes for the bank, and on top the editor of a folder opened
// from the bank. It draws an AppBankPanelComposition in bank points times the magnification
// of the canvas around it (its width over the composition's), so everything stays sharp
// when magnified.
//
// The panel only draws: the canvas's pointer router handles every click and drag over the
// bank through the bank's pointer region, which lies over the panel and lets every mouse
// event through.
#pragma once

#include <QWidget>
#include <optional>

#include "TessaloomApp/ui/canvas/WalkthroughAnchorSink.h"
#include "TessaloomApp/ui/canvas/qt/CarriedItemMotionPresentation.h"
#include "TessaloomApp/ui/canvas/qt/PhonePreviewWidget.h"
#include "TessaloomApp/ui/window/AppBankPanelComposition.h"
#include "TessaloomApp/workspace/WorkspaceModel.h"
#include "platform/exec/MainExecutor.h"

namespace tessaloom::ui::window {

class AppBankPanelView final : public QWidget {
  Q_OBJECT
 public:
  // `motion` (the model's carried pointer motion) must outlive the panel.
  AppBankPanelView(exec::MainExecutor& main, workspace::CarriedPointerMotion& motion, QWidget* parent = nullptr);
  ~AppBankPanelView() override;

  // Draws a new composition; none shows the bare panel.
  void setComposition(std::optional<AppBankPanelComposition> composition);
  const std::optional<AppBankPanelComposition>& composition() const { return composition_; }

  // Widget pixels per bank point.
  double magnification() const;

  // The layers that follow the pointer while a carry is over the bank.
  canvas::CarriedItemMotionPresentation& carriedItemLayer() const { return *carriedItem_; }
  canvas::CarriedItemMotionPresentation& carriedGroupLayer() const { return *carriedGroup_; }
  // The open bank folder's editor; null while none is shown.
  canvas::PhonePreviewWidget* folderEditor() const;

  // Receives the composition's walkthrough anchors in window coordinates whenever they or
  // the panel's place change; null stops the reports. The sink must outlive the panel or be
  // replaced first.
  void setAnchorSink(canvas::WalkthroughAnchorSink* sink);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void moveEvent(QMoveEvent* event) override;

 private:
  void layoutLayers();
  void reportAnchors();

  std::optional<AppBankPanelComposition> composition_;
  canvas::CarriedItemMotionPresentation* carriedItem_;
  canvas::CarriedItemMotionPresentation* carriedGroup_;
  QWidget* feedback_;
  QWidget* editorFrame_;
  canvas::PhonePreviewWidget* editor_;
  canvas::WalkthroughAnchorSink* anchorSink_ = nullptr;
};

}  // namespace tessaloom::ui::window
