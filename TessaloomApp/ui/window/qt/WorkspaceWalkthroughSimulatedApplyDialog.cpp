/*
 * Builds a dialog that sums up a practice draft and offers two ways on: back, or finish. The
 * constructor makes the texts once from the summary, stacks them from heading to note, then wires
 * the buttons. A click does no more here than run the callback the caller passed in.
 */
#include "TessaloomApp/ui/window/qt/WorkspaceWalkthroughSimulatedApplyDialog.h"

#include <utility>

#include "TessaloomApp/ui/canvas/qt/QtColor.h"
#include "TessaloomApp/ui/chrome/qt/GuidedButtonMaterialPainter.h"
#include "TessaloomApp/ui/chrome/qt/WorkspaceFont.h"
#include "TessaloomApp/ui/qtbridge/QtText.h"

namespace tessaloom::ui::window {

namespace {

using qtbridge::qt;

// Works on a copy of the shared 14-point font, so the family stays and only size and weight
// differ. The size is in pixels: sized(18, QFont::Medium) gives 18 pixels.
QFont sized(int size, QFont::Weight weight) {
  QFont font = chrome::WorkspaceFont::regular14();
  font.setPixelSize(size);
  font.setWeight(weight);
  return font;
}

}  // namespace

WorkspaceWalkthroughSimulatedApplyDialog::WorkspaceWalkthroughSimulatedApplyDialog(
    const workspace::WorkspaceApplyChangeSummary& summary, std::function<void()> cancel, std::function<void()> finish,
    QWidget* parent)
    : WorkspaceDialogShell(qt(WorkspaceSimulatedApplyContent::title), WorkspaceSimulatedApplyContent::symbol,
                           WorkspaceSimulatedApplyContent::width, WorkspaceSimulatedApplyContent::height, false,
                           parent),
      shown_(WorkspaceSimulatedApplyContent::make(summary)) {
  const QColor primary = canvas::toQColor(canvas::ColorRole::text);
  const QColor secondary = canvas::toQColor(canvas::ColorRole::secondaryText);
  content().setSpacing(12);
  content().addWidget(new chrome::WorkspaceDialogParagraph(qt(WorkspaceSimulatedApplyContent::heading),
                                                           sized(18, QFont::Medium), primary, 0, this));
  // The two middle lines come from shown_, so they state the summary as it was when the dialog was
  // made.
  content().addWidget(new chrome::WorkspaceDialogParagraph(QString::fromStdString(shown_.changes),
                                                           sized(14, QFont::Normal), primary, 0, this));
  content().addWidget(new chrome::WorkspaceDialogParagraph(QString::fromStdString(shown_.pages),
                                                           sized(14, QFont::Normal), secondary, 0, this));
  content().addWidget(new chrome::WorkspaceDialogParagraph(qt(WorkspaceSimulatedApplyContent::note),
                                                           sized(12, QFont::Normal), secondary, 0, this));

  back_ = new chrome::WorkspaceDialogButton(qt(WorkspaceSimulatedApplyContent::backTitle), {false, false}, this);
  finish_ = new chrome::WorkspaceDialogButton(qt(WorkspaceSimulatedApplyContent::finishTitle), {true, false}, this);
  back_->setObjectName(QStringLiteral("walkthrough.apply.back"));
  finish_->setObjectName(QStringLiteral("walkthrough.apply.finish"));
  actions().addWidget(back_);
  actions().addWidget(finish_);
  // The shell has to know both roles, as they tie the buttons to Escape and Return.
  setCancelButton(back_);
  setDefaultButton(finish_);
  // The callback is moved into the connection and lives as long as that does; an empty one makes
  // the click do nothing.
  connect(back_, &QAbstractButton::clicked, this, [cancel = std::move(cancel)] {
    if (cancel) cancel();
  });
  connect(finish_, &QAbstractButton::clicked, this, [finish = std::move(finish)] {
    if (finish) finish();
  });
}

}  // namespace tessaloom::ui::window
