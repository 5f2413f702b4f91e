// A small "i" button that shows a help text in a floating bubble below itself (above it when
// the text fits better there). The bubble shows while the pointer hovers over the button and
// goes shortly after it leaves; a click pins it open until the user dismisses it (Escape, a
// click elsewhere, moving or resizing the window, switching applications). The owner can also
// open it and learns when the user closed it.
#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QLinearGradient>
#include <QMetaObject>
#include <QPainterPath>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <QWidget>
#include <functional>
#include <vector>

#include "platform/exec/MainExecutor.h"

namespace tessaloom::ui::canvas {

// What the owner view asks of the button on every update.
struct InfoHelpButton {
  QString title;  // the button's accessible name and the panel's window title
  QString help;   // the help text; the button's accessible description
  bool isPresented = false;
  std::function<void()> onDismiss;  // called when the user or the system closes the bubble
};

// The help text as laid out in the bubble: wrapped at `width` less its 12-point padding.
struct HelpText {
  QString text;
  double width = 0;

  static QFont font();
  // The height the padded text needs at `width`.
  double fittingHeight() const;
};

// What the bubble panel draws.
struct HelpBubble {
  HelpText text;
  QString title;
  QString help;
  double width = 0;
  double bodyHeight = 0;
  bool scrolls = false;
  double arrowX = 0;   // from the panel's left edge to the arrow tip
  bool above = false;  // the bubble opens over its button, the arrow at its foot
};

// The bubble's outline (helpBubbleOutline) as a painter path.
QPainterPath helpBubbleShape(double arrowX, double width, double height);

// The colours of the workspace's dialogs that the bubble uses.
QColor helpBubbleForeground();
QLinearGradient helpBubbleGradient(double height);

// The floating bubble: a frameless tool window, child of the button's window, shown without
// taking activation.
class HelpPanel final : public QWidget {
  Q_OBJECT
 public:
  HelpPanel(const HelpBubble& bubble, QWidget* parentWindow);
  const HelpBubble& bubble() const { return bubble_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  HelpBubble bubble_;
};

class HelpButton final : public QAbstractButton {
  Q_OBJECT
 public:
  explicit HelpButton(exec::MainExecutor& main, QWidget* parent = nullptr);
  ~HelpButton() override;

  // Takes the owner's latest value: texts, the dismissal callback and whether it asks for the
  // bubble to be open (false closes it without calling onDismiss).
  void updateView(const InfoHelpButton& value);

  // The open bubble, or null.
  HelpPanel* helpPanel() const { return helpPanel_.data(); }
  bool pinned() const { return pinned_; }

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  bool event(QEvent* event) override;
  // While the bubble is open: key and mouse presses anywhere in the application, and the
  // button's window moving, resizing, closing or hiding.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void activateHelp();
  void showBubble();
  void closeBubble(bool notify);
  void scheduleHoverOutDismissal();
  void cancelScheduledDismissal();
  QRectF globalButtonRect() const;

  exec::MainExecutor& main_;
  QString helpTitle_;
  QString helpText_;
  std::function<void()> onDismiss_;
  QPointer<HelpPanel> helpPanel_;
  bool pinned_ = false;
  int dismissalGeneration_ = 0;
  bool monitoring_ = false;
  QPointer<QWidget> observedWindow_;
  std::vector<QMetaObject::Connection> windowObservers_;
};

}  // namespace tessaloom::ui::canvas
