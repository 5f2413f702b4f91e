// Which presses end the Optimize highlight that changing the organisation sets: a press
// anywhere in the workspace's window, or in a dialog on it, except a left press on the
// analysis panel's organization-mode picker or its help button, which keeps it.
#pragma once

#include "TessaloomApp/ui/canvas/PointerEvent.h"

class QWidget;

namespace tessaloom::ui::chrome {

// The class names (without their namespace) by which the test knows the two controls; a
// subclass of either counts as well.
inline constexpr const char* kOrganizationModePickerClassName = "OrganizationModePicker";
inline constexpr const char* kOrganizationModeHelpButtonClassName = "OrganizationModeHelpButton";

// Whether `event` should end the Optimize highlight of the workspace shown in `workspace`
// (a widget of the workspace's window, which may hold more than the workspace):
//  - only left, right and other mouse-downs count;
//  - the event's window, followed up through the windows its dialogs sit on, must be the
//    workspace's top-level window;
//  - a right or other press there, or a left press in a dialog on it, ends the highlight;
//  - a left press in the window itself ends it unless the widget under it, or one of that
//    widget's ancestors, is the organization-mode picker or its help button.
bool clearsOptimizeHighlight(const canvas::PointerEvent& event, const QWidget* workspace);

}  // namespace tessaloom::ui::chrome
