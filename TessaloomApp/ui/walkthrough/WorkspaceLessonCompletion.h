// When the learner has carried out the current instruction. The practice model knows
// nothing of the lessons: it publishes its state and, after every successful practice
// gesture, an event. Each test here reads only the cue at the current instruction, the
// value that changed and what it names of the practice model; none keeps any state.
#pragma once

#include <map>
#include <optional>
#include <vector>

#include "TessaloomApp/ui/walkthrough/WorkspaceWalkthroughCue.h"
#include "TessaloomApp/workspace/WorkspaceModelTypes.h"
#include "TessaloomApp/workspace/WorkspacePracticePreset.h"
#include "TessaloomLayout/editor/FolderCreationSession.h"
#include "TessaloomLayout/editor/FolderViewing.h"
#include "TessaloomLayout/editor/LayoutIssue.h"
#include "TessaloomLayout/model/Layout.h"

namespace tessaloom::ui::walkthrough {

// A Read was accepted: completes `read` in a practice session that now has a capture.
bool readAcceptanceCompletes(WorkspaceWalkthroughCue cue, bool isPracticeSession, bool hasCapture);

// What is carried now: completes a pick-up cue when it is exactly the item the cue expects.
bool itemPickupCompletes(WorkspaceWalkthroughCue cue, const std::optional<model::Item>& carried);

// The group carried now: completes the two selection cues when, as a set, it is exactly the
// four sample group apps.
bool groupPickupCompletes(WorkspaceWalkthroughCue cue, const std::optional<std::vector<model::Item>>& carried);

// A successful practice gesture. `preset` is the preset stored for the current instruction
// (null when none is), `layout` the layout captured with the event or else the working
// layout, `folderCreation` the practice model's folder being created. False for every cue
// that no practice gesture completes.
bool actionCompletes(WorkspaceWalkthroughCue cue, const workspace::WorkspacePracticeAction& action,
                     const workspace::WorkspacePracticePreset* preset, const std::optional<model::Layout>& layout,
                     const std::optional<editor::FolderCreationSession>& folderCreation);

// The open folder changed: the folder cues, given the folder being created and what is
// carried now (the edge hold needs the contacts app in hand).
bool openFolderCompletes(WorkspaceWalkthroughCue cue, const std::optional<editor::FolderViewingSession>& openFolder,
                         const std::optional<editor::FolderCreationSession>& folderCreation,
                         const std::optional<model::Item>& carried);

// The organisation mode changed: the two choose cues.
bool organizationModeCompletes(WorkspaceWalkthroughCue cue, editor::OrganizationMode mode);

// The practice results changed: the two optimise cues, when the model is in the cue's mode
// and holds a fresh result for it. Results made for a skipped lesson do not count.
bool practiceModeResultsComplete(
    WorkspaceWalkthroughCue cue,
    const std::map<editor::OrganizationMode, workspace::WorkspacePracticeModeResult>& results,
    editor::OrganizationMode currentMode);

// The mode an optimise cue runs: Preserve My Organization at `optimizePreserveMode`, Total
// Efficiency at `optimizeTotalEfficiency`, none at every other cue.
std::optional<editor::OrganizationMode> optimizeModeOfCue(WorkspaceWalkthroughCue cue);

}  // namespace tessaloom::ui::walkthrough
