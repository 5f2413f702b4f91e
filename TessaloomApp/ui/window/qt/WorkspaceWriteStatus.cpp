/*
 * Shows the progress and outcome of an Apply in one set of widgets that is created once and then
 * rewritten. Construction ends by passing through the same update as each later change, so both
 * follow one path. The content derived from the last presentation is kept, and it also answers
 * whether the panel may be closed.
 */
#include "TessaloomApp/ui/window/qt/WorkspaceWriteStatus.h"

#include <utility>

#include "TessaloomApp/ui/canvas/qt/QtColor.h"
#include "TessaloomApp/ui/chrome/qt/BusySpinner.h"
#include "TessaloomApp/ui/chrome/qt/GuidedButtonMaterialPainter.h"
#include "TessaloomApp/ui/chrome/qt/WorkspaceFont.h"
#include "TessaloomApp/ui/qtbridge/QtText.h"

namespace tessaloom::ui::window {

namespace {

using qtbridge::qt;

}  // namespace

WorkspaceWriteStatus::WorkspaceWriteStatus(const workspace::WorkspaceWritePresentation& presentation,
                                           std::function<void()> dismiss, QWidget* parent)
    : WorkspaceDialogShell(QString(), std::nullopt, WorkspaceWriteStatusContent::width,
                           WorkspaceWriteStatusContent::height, false, parent) {
  content().setSpacing(16);
  progress_ = new chrome::BusySpinner(canvas::toQColor(canvas::ColorRole::text), this);
  content().addWidget(progress_);
  body_ = new chrome::WorkspaceDialogParagraph(QString(), chrome::WorkspaceFont::regular14(),
                                               canvas::toQColor(canvas::ColorRole::text), 0, this);
  content().addWidget(body_);
  footer_ = new chrome::WorkspaceDialogParagraph(QString(), chrome::WorkspaceFont::regular13(),
                                                 canvas::toQColor(canvas::ColorRole::secondaryText), 0, this);
  content().addWidget(footer_);
  // This label is provisional: an update replaces it whenever the content carries a Done title.
  done_ = new chrome::WorkspaceDialogButton(QStringLiteral("Done"), {true, false}, this);
  actions().addWidget(done_);
  setDefaultButton(done_);
  connect(done_, &QAbstractButton::clicked, this, [dismiss = std::move(dismiss)] {
    if (dismiss) dismiss();
  });
  // This has to come last, because the update writes to the spinner, both paragraphs and the
  // button without testing them.
  setPresentation(presentation);
}

void WorkspaceWriteStatus::setPresentation(const workspace::WorkspaceWritePresentation& presentation) {
  // The kept content is replaced first, since the lines below and isDismissible() read from it.
  content_ = WorkspaceWriteStatusContent::make(presentation);
  setTitle(qt(content_.title));
  setSymbol(content_.symbol);
  progress_->setVisible(content_.inProgress);
  // The spinner has no text of its own, so it borrows the title as its accessible name while it
  // runs and gives it up afterwards.
  progress_->setAccessibleName(content_.inProgress ? qt(content_.title) : QString());
  body_->setText(qt(content_.body));
  footer_->setText(qt(content_.footer));
  // One optional decides both visibility and label. While it is empty the button keeps its old
  // label, which is not seen because the button is hidden.
  done_->setVisible(content_.doneTitle.has_value());
  if (content_.doneTitle) done_->setText(qt(*content_.doneTitle));
}

}  // namespace tessaloom::ui::window
