// The Dock transfer profile: exactly one app moves between the Dock and a Home cell and
// nothing else changes. "homeToDock": a Home app joins a Dock of three; "dockToHome": an app
// of a full Dock of four goes to an empty Home cell. The app keeps its whole record, every
// other Home app keeps its cell and the small widget of the affected page, if any, stays.
// The profile found is sent to the apply worker with the request.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "TessaloomLayout/apply/ApplyIconStateReading.h"
#include "TessaloomLayout/encoders/RicherLayoutDraftProposal.h"
#include "TessaloomLayout/model/DeviceLayoutState.h"

namespace tessaloom::apply {

inline constexpr const char* kDockTransferHomeToDock = "homeToDock";
inline constexpr const char* kDockTransferDockToHome = "dockToHome";

struct DockTransferProfile {
  std::string direction;      // "homeToDock" or "dockToHome"
  std::string homePageID;     // the Home page the app leaves or enters
  int64_t homeCellIndex = 0;  // the app's cell on that page, row × 4 + column
  // The app's slot among the four Dock apps: in the expected Dock for "homeToDock", in the
  // baseline Dock for "dockToHome".
  int64_t dockIndex = 0;
  NormalizedPinMap sourceHomePins;  // the Home pins before the move
  // The small widgets that stay on the affected page, by display identifier (at most one).
  NormalizedPinMap stationaryWidgetPins;
  bool sourceHomePinsVerified = false;        // sourceHomePins are the verified Home pins given
  bool stationaryWidgetPinsVerified = false;  // stationaryWidgetPins are the verified widget pins given

  bool operator==(const DockTransferProfile&) const = default;
};

// The profile of `proposal`, planned on `original`, or none when the draft is not such a
// move. `verifiedHomePins` and `verifiedWidgetPins` are the pins the last write verified for
// this capture and icon state, when there are any. Never throws.
std::optional<DockTransferProfile> dockTransferProfile(const model::DeviceLayoutState& original,
                                                       const encoders::RicherLayoutDraftProposal& proposal,
                                                       const std::optional<NormalizedPinMap>& verifiedHomePins,
                                                       const std::optional<NormalizedPinMap>& verifiedWidgetPins);

}  // namespace tessaloom::apply
