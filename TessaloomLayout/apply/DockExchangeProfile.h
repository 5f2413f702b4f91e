// The Dock exchange profile: one app of a full Dock of four and one app on a Home page trade
// places, each keeping its whole record, and nothing else changes. The app from the Home page
// takes the Dock slot; the app from the Dock takes the Home cell and its pin.
#pragma once

#include <cstddef>

#include "TessaloomLayout/encoders/RicherLayoutDraftProposal.h"
#include "TessaloomLayout/model/DeviceLayoutState.h"
#include "platform/plist/PlistValue.h"

namespace tessaloom::apply {

// One Home page position whose entry differs between the baseline and the expected
// returned order.
struct PageArrayDifference {
  size_t pageIndex = 0;  // zero-based Home page (list pageIndex + 1 of the icon state)
  size_t itemIndex = 0;  // zero-based position in that list
  plist::Value before;   // the baseline's entry
  plist::Value after;    // the expected returned order's entry

  bool operator==(const PageArrayDifference&) const = default;
};

// Whether `proposal`, planned on `original`, makes exactly that exchange. Never throws: any
// unreadable property list, failed import or unmet condition answers false.
bool dockExchangeQualifies(const model::DeviceLayoutState& original,
                           const encoders::RicherLayoutDraftProposal& proposal);

}  // namespace tessaloom::apply
