// A dialog run modally over the application: the caller waits in a nested event loop until
// the dialog answers. The panel is dark, has no title bar controls, takes the size its caller
// gives and is centred on the active window, else on the given window, else on the screen.
// Escape and closing the panel answer "cancelled".
#pragma once

#include <QDialog>
#include <functional>

namespace tessaloom::ui::chrome {

class WorkspaceModalPanel final : public QDialog {
  Q_OBJECT
 public:
  // The answers: the owner confirmed or chose something; anything else.
  static constexpr int confirmed = 1001;
  static constexpr int cancelled = 1000;

  // Shows what `makeContent` builds (it may end the run with finish) in a panel of
  // `width` × `height` and waits for the answer.
  static int run(QWidget* window, double width, double height,
                 const std::function<QWidget*(WorkspaceModalPanel& panel)>& makeContent);

  // Ends the run with `code`; later calls do nothing.
  void finish(int code);

  void reject() override { finish(cancelled); }

 private:
  explicit WorkspaceModalPanel(QWidget* parent);

  bool isPresenting_ = false;
};

}  // namespace tessaloom::ui::chrome
