// How apps enter folders: which apps may, where a drop on a folder page lands, when an
// open folder offers an extra page, and the page limits every folder obeys.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "TessaloomLayout/model/Layout.h"
#include "platform/plist/PlistValue.h"

namespace tessaloom::editor::FolderAppIntake {

// Slots on one folder page, and the most pages any folder may have.
inline constexpr int64_t slotsPerPage = 9;
inline constexpr int64_t maximumFolderPages = 15;

// --- Page limits ---

// The phone's folder page limit ("homeScreenIconFolderMaxPages" of the capture's
// metrics): a positive integer, or none when the phone reported none usable.
std::optional<int64_t> readFolderPageLimit(const model::Layout& layout);
inline std::optional<int64_t> deviceFolderPageLimit(const model::Layout& layout) { return readFolderPageLimit(layout); }
// The device limit clamped to 0...15; none when the phone reported none.
std::optional<int64_t> clampedDevicePageLimit(const model::Layout& layout);
// The effective limit: 15 without a device limit, else the limit clamped to 0...15.
int64_t pageLimit(std::optional<int64_t> deviceLimit);

// --- Intake ---

// Whether `item` may be put into a folder: an app that can be picked up and does not
// already stand in a folder slot; a Dock app only when `allowsDockApps`.
bool canEnterFolder(const model::Item& item, const model::Layout& layout, bool allowsDockApps);

// Where a drop at (pageIndex, slot) of the folder lands: the first empty position of
// that page, or none when the page, the slot or the page's fill does not allow one.
std::optional<int64_t> openSlot(const model::Folder& folder, int64_t pageIndex, int64_t slot);

// The folder with `appID` put at (pageIndex, slot); pageIndex equal to the page count
// asks for a new page. `limit` is what the caller knows of the device limit (none: the
// phone reported none). Throws EditError (folderPageLimitExceeded,
// invalidFolderDestination).
model::Folder intakePlacement(const std::string& appID, const model::Folder& folder, int64_t pageIndex, int64_t slot,
                              std::optional<int64_t> limit);

// The folder with one more empty page when it has room for one and has no page or a
// full last page; otherwise unchanged.
model::Folder appendIntakePageIfAllowed(const model::Folder& folder, std::optional<int64_t> limit);
inline model::Folder folderWithIntakePage(const model::Folder& folder, std::optional<int64_t> limit) {
  return appendIntakePageIfAllowed(folder, limit);
}

// Removes every placement of `item` from the Home pages, then every occurrence from the
// App Bank and the Dock. Folder slots are left alone.
void removeItemEverywhere(const model::Item& item, model::Layout& layout);

// The check the apply encoders run on a folder's pages in phone form: at least one
// page, each of 1 to 9 app leaves, no app twice. Throws
// RicherLayoutDraftEncoderError(invalidFolderIdentityBinding).
void validateFolderLeafPages(const std::vector<std::vector<plist::Value>>& pages);

}  // namespace tessaloom::editor::FolderAppIntake
