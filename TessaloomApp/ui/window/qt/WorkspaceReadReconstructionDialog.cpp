/*
 * Builds the notice as three paragraphs above a checkbox and one button, and turns the two
 * controls into calls of the functions passed to the constructor. Toggling the box hands its new
 * value to the store function at once, while pressing the button calls the dismiss function; the
 * dialog does not close itself. A value changed elsewhere comes back through setDontShowAgain,
 * which updates the box without storing the value again.
 */
#include "TessaloomApp/ui/window/qt/WorkspaceReadReconstructionDialog.h"

#include <QSignalBlocker>
#include <utility>

#include "TessaloomApp/ui/canvas/qt/QtColor.h"
#include "TessaloomApp/ui/chrome/qt/GuidedButtonMaterialPainter.h"
#include "TessaloomApp/ui/chrome/qt/WorkspaceFont.h"
#include "TessaloomApp/ui/qtbridge/QtText.h"
#include "TessaloomApp/ui/window/WorkspaceSheetRules.h"

namespace tessaloom::ui::window {

namespace {

using qtbridge::qt;

}  // namespace

WorkspaceReadReconstructionDialog::WorkspaceReadReconstructionDialog(bool dontShowAgain,
                                                                     std::function<void(bool)> setDontShowAgain,
                                                                     std::function<void()> dismiss, QWidget* parent)
    : WorkspaceDialogShell(qt(WorkspaceReadReconstructionContent::title), std::nullopt,
                           WorkspaceReadReconstructionContent::width, WorkspaceReadReconstructionContent::height, true,
                           parent) {
  using Content = WorkspaceReadReconstructionContent;
  const QColor primary = canvas::toQColor(canvas::ColorRole::text);
  content().setSpacing(14);
  content().addWidget(new chrome::WorkspaceDialogParagraph(qt(Content::explanation), chrome::WorkspaceFont::regular14(),
                                                           primary, 3, this));
  QFont semibold = chrome::WorkspaceFont::regular14();
  semibold.setWeight(QFont::DemiBold);
  content().addWidget(new chrome::WorkspaceDialogParagraph(qt(Content::spacing), semibold, primary, 3, this));
  content().addWidget(new chrome::WorkspaceDialogParagraph(qt(Content::unchanged), chrome::WorkspaceFont::regular14(),
                                                           canvas::toQColor(canvas::ColorRole::secondaryText), 3,
                                                           this));

  box_ = new chrome::WorkspaceDialogCheckBox(qt(Content::dontShowAgainTitle), this);
  // Set before toggled is connected, so showing the stored value at the start does not write it
  // back.
  box_->setChecked(dontShowAgain);
  connect(box_, &QCheckBox::toggled, this, [store = std::move(setDontShowAgain)](bool checked) {
    if (store) store(checked);
  });
  gotIt_ = new chrome::WorkspaceDialogButton(qt(Content::gotItTitle), {true, false}, this);
  actions().addWidget(box_);
  actions().addSpacing(12);
  actions().addStretch(1);
  actions().addWidget(gotIt_);
  setDefaultButton(gotIt_);
  // An empty function is accepted here, as it is for the box: the click then does nothing further.
  connect(gotIt_, &QAbstractButton::clicked, this, [dismiss = std::move(dismiss)] {
    if (dismiss) dismiss();
  });
}

void WorkspaceReadReconstructionDialog::setDontShowAgain(bool dontShowAgain) {
  // Holds back toggled while the box is set from outside. Without it the new value would run the
  // store function again and could loop back here. The blocker lifts itself when the method
  // returns.
  const QSignalBlocker blocker(box_);
  box_->setChecked(dontShowAgain);
}

}  // namespace tessaloom::ui::window
