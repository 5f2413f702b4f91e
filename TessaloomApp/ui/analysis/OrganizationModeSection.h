// The Organization section of the analysis panel: the two organization modes, the sentence
// that describes the chosen one, and what choosing a mode or opening the mode's help tells
// the workspace's button guidance.
#pragma once

#include <functional>
#include <string>

#include "TessaloomLayout/editor/LayoutIssue.h"

namespace tessaloom::workspace {
class WorkspaceModel;
}

namespace tessaloom::ui::analysis {

// What the chosen mode does, as the section describes it under the picker.
std::string organizationModeDescription(editor::OrganizationMode mode, bool pageOrderMinimizesSwipes);
std::string organizationModeDescription(const workspace::WorkspaceModel& model);

// A write through the picker: the guidance first (the initial Read prompt is dropped and
// Optimize Layout becomes the suggested step), then the mode, whether or not it changes.
void chooseOrganizationMode(workspace::WorkspaceModel& model, editor::OrganizationMode mode);

// Opening the mode's help updates the guidance the same way before the help shows.
void noteOrganizationHelpOpened(workspace::WorkspaceModel& model);

// The share of the picker's width that the first segment's walkthrough anchor covers: each
// title's width in the standard font plus 16 points, the first over the sum of both.
double segmentWidthFraction(const std::function<double(const std::string&)>& titleWidth);

namespace OrganizationModeText {
inline constexpr const char* header = "Organization";
inline constexpr const char* totalEfficiency = "Total Efficiency";
inline constexpr const char* preserveMyOrganization = "Preserve My Organization";
inline constexpr const char* pickerLabel = "Organization mode";
inline constexpr const char* pickerIdentifier = "walkthrough.organizationMode";
}  // namespace OrganizationModeText

}  // namespace tessaloom::ui::analysis
