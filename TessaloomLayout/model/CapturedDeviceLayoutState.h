// The device layout state of a Layout that a Read of the phone produced: its identity,
// captured icon state and metrics, and capture time, taken only from the Layout's
// acquisition provenance and opaque state.
#pragma once

#include <optional>

#include "TessaloomLayout/model/DeviceLayoutState.h"
#include "TessaloomLayout/model/Layout.h"

namespace tessaloom::model {

// The same Layout always yields the same state; the icon state and metrics are the
// captured bytes unchanged.
//
// Throws ApplyRecoveryError: `wrongDevice` for a Layout without SpringBoard
// provenance (source "SpringBoardServices", format version "2"), without capture time,
// model, system version or build, whose capture metadata lacks a text
// "UniqueDeviceID", whose identity strings are empty or carry white space at either
// end, or whose metadata "ProductType", "ProductVersion" and "BuildVersion" disagree
// with the provenance; `invalidState` when the capture metadata, the icon state or the
// metrics fail the canonical property-list check.
DeviceLayoutState capturedDeviceLayoutState(const Layout& capturedLayout);

// The same, for callers that only ask whether the Layout is a Read of a phone: none
// where capturedDeviceLayoutState throws.
std::optional<DeviceLayoutState> tryCapturedDeviceLayoutState(const Layout& capturedLayout);

}  // namespace tessaloom::model
