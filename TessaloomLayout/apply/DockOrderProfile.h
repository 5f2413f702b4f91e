// The Dock order profile: a draft that only puts the four apps of a full Dock in another
// order. Every Home page must come back exactly as read, every Home app stays pinned at its
// read cell and the Dock keeps the same four app records.
#pragma once

#include "TessaloomLayout/encoders/RicherLayoutDraftProposal.h"
#include "TessaloomLayout/model/DeviceLayoutState.h"

namespace tessaloom::apply {

// Whether `proposal`, planned on `original`, makes exactly that change. Never throws: any
// unreadable property list, failed import or unmet condition answers false.
bool dockOrderQualifies(const model::DeviceLayoutState& original, const encoders::RicherLayoutDraftProposal& proposal);

}  // namespace tessaloom::apply
