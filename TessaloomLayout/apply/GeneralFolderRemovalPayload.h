// The richer proposal of a draft that removes (or creates) folders the general way. The
// payload is not asked of the richer encoder: it is assembled from the phone's own raw item
// records, as the returned-order encoder re-emits them in draft order, with per-page pins
// for every app and widget whose cell must not move, and the general folder-removal
// projection then has to accept the proposal.
#pragma once

#include <map>
#include <set>
#include <string>

#include "TessaloomLayout/encoders/RicherLayoutDraftProposal.h"
#include "TessaloomLayout/model/DeviceLayoutState.h"
#include "TessaloomLayout/model/Layout.h"

namespace tessaloom::apply {

// original: the phone state of the Read; source: that Read's layout; draft: the layout to
// write; baseLayout: what the write starts from (the verified baseline's applied draft, else
// source); trialPageUUIDBindings: page id to list UUID; fixedAppIDs: the apps to pin.
//
// With the App Bank non-empty in source, baseLayout or draft, the returned order must be a
// pure general folder removal (reading::ReturnedOrderDraftEncoderError bankNotEmpty
// otherwise). An app whose Home page or cell changes must be pinned unless the draft keeps
// it in the App Bank (unfixedAppPlacement). A pinned page needs a list UUID, and so does
// every page before it (pageUUIDBindingMismatch); trailing pages without a binding and
// without pins are left out of "listUniqueIdentifiers". Refusals are
// editor::RicherLayoutDraftEncoderError unless said otherwise; the errors of the encoders,
// the projection and the property-list machinery pass through unchanged.
encoders::RicherLayoutDraftProposal generalFolderRemovalProposal(
    const model::DeviceLayoutState& original, const model::Layout& source, const model::Layout& draft,
    const model::Layout& baseLayout, const std::map<std::string, std::string>& trialPageUUIDBindings,
    const std::set<std::string>& fixedAppIDs);

}  // namespace tessaloom::apply
