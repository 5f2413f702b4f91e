// Whether the Read behind a draft carries trustworthy installed-app evidence, and what the
// draft does with the apps that are not on the Home Screen: the gates the richer encoder
// and the recovery's write plan pass before a draft may touch the App Library.
//
// Every stored property list is read under the canonical property-list bounds; nothing
// here changes a layout.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "TessaloomLayout/model/DeviceLayoutState.h"
#include "TessaloomLayout/model/Layout.h"

namespace tessaloom::reading::InstalledAppInventory {

// Whether the layout is a SpringBoard Read (format "2", 4 x 6 grid) of exactly this
// iPhone, by its provenance and its capture metadata, whose App Bank holds exactly the
// apps its inventory added, in order, and whose stored inventory reads with
// parseRecords. Never throws: every failure is false.
bool reviewCaptureForDevice(const model::Layout& layout, const model::DeviceLayoutIdentity& identity);

// The bundle identifiers, ascending, of the placeable installed apps that are not on the
// layout's Home Screen; hidden, placeholder and App Clip records, and five system
// services, are left out. None when the layout has no stored inventory, the inventory does
// not import against the layout, or any record is not a dictionary, lacks a valid bundle
// identifier, is not placeable, or is a system app without a primary icon. Never throws.
std::optional<std::vector<std::string>> parseRecords(const model::Layout& layout);

// The ids, ascending, of the apps the draft keeps off the Home Screen: the installed-only
// apps of the baseline Read and the Home Screen apps the draft moved into the App Bank.
// Throws ReturnedOrderDraftEncoderError: bankNotEmpty when the Read's evidence is missing
// or unreadable, the draft is not structurally valid, changes an app definition or keeps
// anything but apps in its App Bank; inventoryRequiresValidation when the draft's App Bank
// disagrees with the inventory, e.g. an installed-only app was placed on the Home Screen.
std::vector<std::string> appRecordsForLayout(const model::Layout& baseline, const model::Layout& draft);

}  // namespace tessaloom::reading::InstalledAppInventory
