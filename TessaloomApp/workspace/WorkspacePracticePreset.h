// The starting state of one walkthrough instruction on the practice workspace: the layout
// shown (none before the sample phone was read), whether the sample activity is loaded,
// what the learner holds, how far a new folder has got, which folder page is open, the page
// the learner added and the organisation-mode state. The practice model installs one with
// installPracticePreset; the walkthrough keeps one per instruction it has reached.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "TessaloomApp/workspace/WorkspaceModelTypes.h"
#include "TessaloomLayout/editor/ItemGroupMoveSession.h"
#include "TessaloomLayout/editor/LayoutIssue.h"
#include "TessaloomLayout/model/Layout.h"

namespace tessaloom::workspace {

struct WorkspacePracticePreset {
  // Progress of the folder being made in the new-folder lessons.
  enum class NewFolderStage {
    menuOpen,            // made from the context menu, open and empty
    menuCollected,       // has received its app and is still open
    menuCarried,         // closed and held for placing
    doubleClickOpen,     // made by the folder gesture, open
    doubleClickCarried,  // closed and held for placing
  };

  // A group held in the hand, picked up as if by a marquee drawn on `source`.
  struct HeldGroup {
    std::vector<model::Item> items;
    editor::ItemGroupSource source;
    bool operator==(const HeldGroup&) const = default;
  };

  std::optional<model::Layout> layout;
  bool hasActivity = false;
  std::optional<model::Item> heldItem;
  std::optional<HeldGroup> heldGroup;
  std::optional<NewFolderStage> newFolderStage;
  // The name given to the folder made from the context menu.
  std::string newFolderName;
  // The sample folder "sample-tools" is open.
  bool toolsOpen = false;
  // The page of the open folder that is shown (0-based).
  int folderPage = 0;
  std::optional<std::string> addedPageID;
  editor::OrganizationMode mode = editor::OrganizationMode::totalEfficiency;
  std::map<editor::OrganizationMode, WorkspacePracticeModeResult> results;

  // The apps of the folder-gesture lessons: "sample-reminders", then "sample-podcasts" (the
  // target the held one is dropped on). Built once.
  static const std::vector<model::Item>& folderGestureApps();

  bool operator==(const WorkspacePracticePreset&) const = default;
};

}  // namespace tessaloom::workspace
