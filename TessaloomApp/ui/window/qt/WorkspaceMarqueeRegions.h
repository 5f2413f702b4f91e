// The pages column's pointer regions over the window's widgets: the marquee overlay (whose
// coordinates are the marquee's), the area where a marquee may start, the analysis panel
// that blocks it, the page row's pointer surface and the App Bank's pointer region. Every
// widget is held weakly; one that is gone, hidden, or whose window has no native window yet
// is not on screen, and answers none, false or nothing.
//
// The page row and the App Bank lie in the magnifiable canvas, which sizes them at their
// points times its magnification; their points and rectangles are given here unmagnified.
#pragma once

#include <QPointer>
#include <QWidget>

#include "TessaloomApp/ui/canvas/qt/BankPointerRegion.h"
#include "TessaloomApp/ui/canvas/qt/PagePointerRegion.h"
#include "TessaloomApp/ui/window/WorkspacePointerRegions.h"

namespace tessaloom::ui::window {

class QtWorkspacePointerRegions final : public WorkspacePointerRegions {
 public:
  void setOverlay(QWidget* overlay) { overlay_ = overlay; }
  void setStartArea(QWidget* area) { startArea_ = area; }
  void setObstacle(QWidget* panel) { obstacle_ = panel; }
  // The window's page region, which the page canvas host keeps pointed at its view; it must
  // outlive these regions or be replaced first.
  void setPageRegion(const canvas::PagePointerRegion* region) { pageRegion_ = region; }
  void setBankRegion(canvas::BankPointerRegion* bank) { bank_ = bank; }

  std::optional<model::Point> localPoint(model::Point windowPoint) const override;
  std::optional<model::Point> overlayPoint(model::Point windowPoint) const override;
  std::optional<model::Rect> obstacleRect() const override;
  std::optional<model::Rect> startRect(const std::optional<model::Rect>& obstacle) const override;
  std::vector<model::Rect> controlFrames() const override;
  std::optional<model::Point> pagePoint(model::Point windowPoint) const override;
  std::optional<model::Rect> pageBounds() const override;
  std::optional<model::Point> bankPoint(model::Point windowPoint) const override;
  bool hasPageAndBankViews() const override;
  std::optional<model::Rect> pageRectInOverlay(const model::Rect& rowRect) const override;
  std::optional<model::Rect> bankRectInOverlay(const model::Rect& bankRect) const override;
  bool clearsOptimizeHighlight(const canvas::PointerEvent& event, canvas::WindowId window) const override;

  // A rectangle of `source` in overlay coordinates; none unless both are on screen in the
  // same window.
  std::optional<model::Rect> localRect(const model::Rect& rect, const QWidget* source) const;

 private:
  QWidget* pageView() const { return pageRegion_ != nullptr ? pageRegion_->view.data() : nullptr; }

  QPointer<QWidget> overlay_;
  QPointer<QWidget> startArea_;
  QPointer<QWidget> obstacle_;
  const canvas::PagePointerRegion* pageRegion_ = nullptr;
  QPointer<canvas::BankPointerRegion> bank_;
};

}  // namespace tessaloom::ui::window
