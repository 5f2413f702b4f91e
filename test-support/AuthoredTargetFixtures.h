// A canonical authored-target Apply request, valid as built: the whole baseline Home Screen
// rearranged in one write. Against the app-only request's Dock it keeps
//   - a retained folder "Tools" (with its UUID) where it stood on page 1,
//   - a medium widget at cell 8 of page 1,
//   - a new folder "Work" (no UUID in the returned record) made of two page apps,
//   - a restored captured folder "Games" (with its UUID) made of two page apps,
//   - the removal of the folder "Old", whose children become direct apps on page 2,
//   - "com.example.books" moved to the App Library, listed in the payload's "ignored".
// Every part is exposed, so a test can change one and build the request again. The
// request serves the simulated phone (the default) and the device emulator.
#pragma once

#include <string>

#include "platform/plist/PlistValue.h"
#include "test-support/ApplyRequestFixtures.h"

namespace tessaloom::testing {

// The folders' UUIDs as the records and locations write them (canonical, lower case).
// Tools and Old carry theirs in the baseline; Games in its captured and returned record;
// Work only in its location (and so in the modern payload).
inline constexpr const char* AUTHORED_TOOLS_UUID = "3b0f6a52-1c4d-4e8f-9a7b-2c5d6e7f8a01";
inline constexpr const char* AUTHORED_OLD_UUID = "3b0f6a52-1c4d-4e8f-9a7b-2c5d6e7f8a02";
inline constexpr const char* AUTHORED_GAMES_UUID = "3b0f6a52-1c4d-4e8f-9a7b-2c5d6e7f8a03";
inline constexpr const char* AUTHORED_WORK_UUID = "3b0f6a52-1c4d-4e8f-9a7b-2c5d6e7f8a04";
// The medium widget's identity and the app that goes to the App Library.
inline constexpr const char* AUTHORED_WIDGET_ID = "com.example.weather.widget.medium";
inline constexpr const char* AUTHORED_LIBRARY_APP = "com.example.books";

// The retained folder, the removed one, the restored one and the new one, as the
// returned Home state holds them.
plist::Value authoredToolsFolder();
plist::Value authoredOldFolder();
plist::Value authoredGamesFolder();
plist::Value authoredWorkFolder();
// {"iconType": "custom", "gridSize": "medium", "displayIdentifier": AUTHORED_WIDGET_ID}.
plist::Value authoredMediumWidget();

// The baseline: the Dock of four apps; page 1 notes, maps, Tools, photos, the widget;
// page 2 music, camera, weather, podcasts, books, Old (news, stocks), files.
plist::Value authoredBaselineState();
// The target: the same Dock; page 1 unchanged; page 2 Work (music, camera), Games
// (weather, podcasts), news, stocks, files.
plist::Value authoredExpectedState();
// One installed-app record for every app of the baseline, folder children included.
plist::Value authoredInventory();

// The modern payload of the target: its modern form with every folder's location UUID,
// the canonical page UUIDs, pins of every direct app, folder and the widget on the
// 6 x 4 grid, and "ignored" = [AUTHORED_LIBRARY_APP].
plist::Dictionary authoredModernPayload();

// The profile: operations appLibraryMembership, appPlacement, existingFolderPlacement,
// folderCreationOrRemoval, folderMembership; the page UUIDs as both page ID lists; source
// bindings of Tools ("local-tools") and Old ("local-old"); the captured restoration of
// Games ("local-games"); the three folder locations (Tools, Work as "local-work", Games);
// the baseline as the captured Home icon state.
plist::Dictionary authoredTargetProfile();

// An Apply request: what an app-only request holds (`parts` defaulting to the authored
// states, inventory and payload) and "authoredTargetApply" = `profile`.
ApplyRequestParts authoredTargetParts();
plist::Dictionary makeAuthoredTargetRequest(const ApplyRequestParts& parts = authoredTargetParts(),
                                            const plist::Value& profile = plist::Value(authoredTargetProfile()));

}  // namespace tessaloom::testing
