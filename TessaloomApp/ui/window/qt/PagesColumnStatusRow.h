// The status row at the top of the pages column: the help button, the one-line read status,
// Cancel while a Read runs, and the page navigation chevrons. It shows what it is handed
// and calls the closures it is handed; it reads no model state itself.
#pragma once

#include <QPushButton>
#include <QWidget>
#include <functional>
#include <string>

#include "TessaloomApp/ui/canvas/qt/InfoHelpButton.h"
#include "TessaloomApp/ui/chrome/qt/ElidedTextLabel.h"
#include "TessaloomApp/ui/window/qt/ChevronButton.h"
#include "platform/exec/MainExecutor.h"

namespace tessaloom::ui::window {

// What the row shows, and what its buttons do.
struct PagesColumnStatus {
  std::string helpTitle;
  std::string helpText;
  std::string readStatusText;
  bool cancelShown = false;      // a Read runs outside a practice session
  bool navigationShown = false;  // more pages than fit side by side
  bool previousEnabled = false;
  bool nextEnabled = false;
  std::function<void()> cancel;
  std::function<void()> previous;
  std::function<void()> next;
};

class PagesColumnStatusRow final : public QWidget {
  Q_OBJECT
 public:
  // The row proper is 20 points high; the 42-point chevrons stand 11 points over it above
  // and below, so the widget is 42 high with the row centred in it.
  static constexpr int kRowHeight = 20;
  static constexpr int kHeight = ChevronButton::kSide;
  static constexpr int kSpacing = 8;

  explicit PagesColumnStatusRow(exec::MainExecutor& main, QWidget* parent = nullptr);

  void setStatus(PagesColumnStatus status);

  canvas::HelpButton& helpButton() const { return *helpButton_; }
  chrome::ElidedTextLabel& statusText() const { return *statusText_; }
  QPushButton& cancelButton() const { return *cancelButton_; }
  ChevronButton& previousButton() const { return *previousButton_; }
  ChevronButton& nextButton() const { return *nextButton_; }

  QSize sizeHint() const override;

 private:
  PagesColumnStatus status_;
  bool helpShown_ = false;
  canvas::HelpButton* helpButton_;
  chrome::ElidedTextLabel* statusText_;
  QPushButton* cancelButton_;
  ChevronButton* previousButton_;
  ChevronButton* nextButton_;
};

}  // namespace tessaloom::ui::window
