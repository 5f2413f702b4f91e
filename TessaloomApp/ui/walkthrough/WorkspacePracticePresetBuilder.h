// The starting state of the instruction after the one just completed. The walkthrough keeps
// one preset per instruction it has reached and puts it back on Back and Next; the next one
// is built from the completed instruction's preset and, when the learner carried out the
// instruction themselves, from their practice draft at that moment, so that their own
// placement is kept. Built with the layout editor's own operations on the sample layout.
#pragma once

#include <optional>
#include <string>

#include "TessaloomApp/ui/walkthrough/WorkspaceWalkthroughCue.h"
#include "TessaloomApp/workspace/WorkspacePracticePreset.h"
#include "TessaloomLayout/model/Layout.h"
#include "TessaloomLayout/model/MoveDestination.h"

namespace tessaloom::ui::walkthrough {

// The preset of the first instruction: no layout, nothing held, the new folder to be named
// "Folder", the first folder page, Total Efficiency and no results.
workspace::WorkspacePracticePreset blankPracticePreset();

// The state that completing `cue` from `preset` leads to. `draft` and `addedPageID` are the
// practice layout and the page the learner added, captured when they completed the cue
// themselves; after Next both are absent and the canonical result is built. Throws the
// editor's EditError or LayoutValidationError when the layout cannot be changed so.
workspace::WorkspacePracticePreset afterCompleting(const workspace::WorkspacePracticePreset& preset,
                                                   WorkspaceWalkthroughCue cue,
                                                   const std::optional<model::Layout>& draft,
                                                   const std::optional<std::string>& addedPageID);

// "sample-new-folder-" and the number of folders in the layout.
std::string sampleFolderID(const model::Layout& layout);

// Where the item stands: the App Bank when it holds the item; else its first page placement
// (pages and placements in order); else its Dock position; else none (inside a folder, say).
std::optional<model::MoveDestination> itemLocation(const model::Item& item, const model::Layout& layout);

// The first cell, row by row, of the preferred page and then of the other pages in order,
// where the item fits at the size of its first page placement (1 x 1 when it has none)
// without overlapping anything placed there, its own placement included. On a 4 x 6 grid a
// widget starts only on an even row, a 2 x 2 one only on an even column too, and one of any
// other size only in column 0. Throws EditError invalidGroupDestination when nothing fits.
model::MoveDestination firstFreeDestination(const model::Item& item, const model::Layout& layout,
                                            const std::string& preferredPageID);

// The page cell of the page's music app; none when it has none.
std::optional<model::MoveDestination> locationOfSampleMusic(const model::Page& page);

// The index of the Home page with that identifier; none without a layout or such a page.
std::optional<int> pageIndex(const std::string& pageID, const std::optional<model::Layout>& layout);

}  // namespace tessaloom::ui::walkthrough
