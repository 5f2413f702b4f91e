// The walkthrough's callout: a card in the callout colour with the instruction, the lesson
// progress and the Back and Next buttons, and, when it points at something, a 12-point strip
// on one side carrying the triangle. The card takes every click that lands on it, so
// nothing beneath it reacts; the strip takes none and is not offered to assistive
// technology.
//
// The card is as tall as its wrapped instruction needs (`measuredCardSize`, reported through
// `cardSizeChanged`); the height it is given (`cardHeight`) only sets the length of a
// leading or trailing strip, so the two agree once the owner has taken the measured height.
#pragma once

#include <QLabel>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

#include "TessaloomApp/ui/walkthrough/WorkspaceWalkthroughCoordinator.h"
#include "TessaloomApp/ui/walkthrough/anchors/WorkspaceWalkthroughAnchor.h"

namespace tessaloom::ui::walkthrough {

class WorkspaceWalkthroughNavigationButton;

struct WorkspaceWalkthroughCalloutCardContent {
  QString message;
  // The lesson progress ("4 of 11") and whether the first lesson shows.
  WorkspaceWalkthroughProgress progress;
  double cardWidth = 280;
  double cardHeight = 120;
  WorkspaceWalkthroughPointerEdge pointerEdge = WorkspaceWalkthroughPointerEdge::top;
  // The pointer's centre from the callout's left side (`top`, `bottom`) or top side
  // (`leading`, `trailing`).
  double pointerX = 0;
  double pointerY = 0;
  bool showsPointer = false;
  bool canGoBack = false;
  bool canGoNext = false;

  bool operator==(const WorkspaceWalkthroughCalloutCardContent&) const = default;
};

// Where the card and the pointer strip go inside the callout, in the callout's coordinates.
struct WorkspaceWalkthroughCalloutCardGeometry {
  // The card itself, `cardWidth` wide and as tall as it measures.
  QRectF card;
  // The pointer strip and the triangle in it, when the callout points.
  std::optional<QRectF> strip;
  std::optional<QRectF> pointer;
  // The whole callout: the card and the strip side by side or one above the other, each
  // centred across the other.
  QSizeF size;

  bool operator==(const WorkspaceWalkthroughCalloutCardGeometry&) const = default;
};

// The strip is 12 points deep; along the card it is `cardWidth` (`top`, `bottom`) or
// `cardHeight` (`leading`, `trailing`) long, with the 21 × 12 (or 12 × 21) triangle starting
// max(pointer − 10.5, 0) in.
WorkspaceWalkthroughCalloutCardGeometry walkthroughCalloutCardGeometry(
    const WorkspaceWalkthroughCalloutCardContent& content, double measuredCardHeight);

class WorkspaceWalkthroughCalloutCard final : public QWidget {
  Q_OBJECT
 public:
  static constexpr double kPointerDepth = 12;
  static constexpr double kPointerLength = 21;
  static constexpr double kCornerRadius = 14;
  static constexpr int kPadding = 20;
  static constexpr int kSpacing = 16;

  explicit WorkspaceWalkthroughCalloutCard(QWidget* parent = nullptr);

  void setContent(const WorkspaceWalkthroughCalloutCardContent& content);
  const WorkspaceWalkthroughCalloutCardContent& content() const { return content_; }
  void setOnBack(std::function<void()> action);
  void setOnNext(std::function<void()> action);

  // The card's own size as laid out: `cardWidth` by what its content needs.
  QSizeF measuredCardSize() const { return measured_; }
  // Where the card and the strip lie in the callout.
  const WorkspaceWalkthroughCalloutCardGeometry& calloutGeometry() const { return geometry_; }

  // The parts, for the owner's hit testing and for tests.
  QWidget& cardView() const { return *body_; }
  QLabel& messageLabel() const { return *message_; }
  QLabel& progressLabel() const { return *progress_; }
  WorkspaceWalkthroughNavigationButton& backButton() const { return *back_; }
  WorkspaceWalkthroughNavigationButton& nextButton() const { return *next_; }

  QSize sizeHint() const override;

 Q_SIGNALS:
  // The measured card size changed; both sides are above 0.
  void cardSizeChanged(QSizeF size);

 private:
  void relayout();

  WorkspaceWalkthroughCalloutCardContent content_;
  WorkspaceWalkthroughCalloutCardGeometry geometry_;
  QSizeF measured_;
  QWidget* body_;
  QLabel* message_;
  QLabel* progress_;
  WorkspaceWalkthroughNavigationButton* back_;
  WorkspaceWalkthroughNavigationButton* next_;
  QWidget* strip_;
};

}  // namespace tessaloom::ui::walkthrough
