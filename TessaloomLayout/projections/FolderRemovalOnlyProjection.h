// The single folder removal profile: a draft that removes exactly one two-app folder from
// one Home page and sets its two apps on that page at pinned cells, with nothing else on
// the phone changed. The decision is made on the phone's raw icon state and on the raw
// state the proposal expects back, plus the Layout re-imported from that baseline; the
// edited Layout is never consulted.
//
// Every refusal is reading::DedicatedLayoutBridgeError(collateralChange). Errors of
// the property-list reader and writer, of the canonical forms, of the SpringBoard import
// and of the structural projection pass through unchanged. Every operation is a pure
// function of its arguments and may run on any thread.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "TessaloomLayout/encoders/RicherLayoutDraftProposal.h"
#include "TessaloomLayout/model/DeviceLayoutState.h"
#include "TessaloomLayout/reading/ReturnedOrderDraftOperations.h"
#include "platform/plist/PlistValue.h"

namespace tessaloom::projections::FolderRemovalOnlyProjection {

// appPlacement, folderCreationOrRemoval and folderMembership: a proposal asks for this
// profile when its kinds of change are exactly these. Built once, read-only afterwards.
const reading::ReturnedOrderDraftOperationSet& permittedOperations();

// What the apply worker is told: the folder that goes and where its two apps land.
struct Profile {
  std::string homePageID;                           // the baseline Home page that held the folder
  int64_t sourceFolderRawIndex = 0;                 // the folder's index in that page's raw list
  std::string folderDisplayName;                    // "displayName" exactly as stored
  std::vector<std::string> childBundleIdentifiers;  // the two apps, in folder order
  std::map<std::string, int64_t> childTargetPins;   // app to cell index, row × 4 + column

  bool operator==(const Profile&) const = default;
};

// The whole check of a proposal against the approved baseline state.
Profile profile(const model::DeviceLayoutState& state, const encoders::RicherLayoutDraftProposal& proposal);

// --- The steps the profile is made of, open to their tests ---

// A Home page and a cell on it.
struct Pin {
  std::string pageID;
  int64_t cellIndex = 0;

  bool operator==(const Pin&) const = default;
};
// App identifier to pin.
using PinMap = std::map<std::string, Pin>;

// 1 to 255 UTF-8 bytes; at least two "."-separated parts, each non-empty and made only of
// ASCII letters, digits and "-".
bool isValidAppIdentifier(const std::string& identifier);

// The "displayIdentifier" of a plain app entry: a dictionary without "listType", whose
// "iconType", if present, is the text "app", whose "displayIdentifier" is a valid app
// identifier and whose "bundleIdentifier", if present, is the same text. None for
// folders, widgets, placeholders and every other entry.
std::optional<std::string> appLeafIdentifier(const plist::Value& entry);

// The last check of the profile: the modern payload is exactly the modern form of the
// baseline Dock and of the expected Home pages, bound page by page to the trial page
// UUIDs, with page metadata that repeats the pins of `pins` on a 4 by 6 grid, on a phone
// whose metrics report that grid and a Dock of 4.
//   profile: the profile built so far (its home page and child pins are read).
//   directApps: the apps standing directly on the expected Home pages.
//   pins: the pins of the proposal's fixed locations.
//   knownApps: the apps of the Layout re-imported from the baseline.
void validateModernPayload(const model::DeviceLayoutState& state, const encoders::RicherLayoutDraftProposal& proposal,
                           const Profile& profile, const std::set<std::string>& directApps, const PinMap& pins,
                           const std::set<std::string>& knownApps);

}  // namespace tessaloom::projections::FolderRemovalOnlyProjection
