// The Organization section of the analysis panel: the "Organization" header with the slot
// for the mode's help button, the mode picker, the sentence describing the chosen mode and
// a blank row.
#pragma once

#include <QHBoxLayout>
#include <QLabel>
#include <QWidget>

#include "TessaloomApp/ui/analysis/qt/OrganizationModePicker.h"

namespace tessaloom::ui::analysis {

class OrganizationModeSectionView final : public QWidget {
  Q_OBJECT
 public:
  explicit OrganizationModeSectionView(QWidget* parent = nullptr);

  // Shows the model's mode and its description (also the picker's accessibility hint).
  void refresh(editor::OrganizationMode mode, const std::string& description);
  // Puts the help button beside the header, in a 20 × 20 frame.
  void setHelpButton(QWidget* button);

  OrganizationModePicker& picker() const { return *picker_; }
  QLabel& description() const { return *description_; }
  QWidget& helpSlot() const { return *helpSlot_; }

 private:
  OrganizationModePicker* picker_;
  QLabel* description_;
  QWidget* helpSlot_;
};

}  // namespace tessaloom::ui::analysis
