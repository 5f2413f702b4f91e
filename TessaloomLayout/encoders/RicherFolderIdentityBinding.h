// The richer encoder's folder passes and its narrow helpers: binding every draft folder to
// the UUID the phone is to keep for it, the authored-target encoding that runs the core
// steps with fixed choices and binds its folders, and the set of captured widgets that a
// single Dock transfer may move. Pure functions of values; every refusal is an
// editor::RicherLayoutDraftEncoderError or a reading::ReturnedOrderDraftEncoderError, and
// errors of called steps pass through where a function says so.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "TessaloomLayout/encoders/RicherLayoutDraftEncoder.h"
#include "TessaloomLayout/encoders/RicherLayoutDraftProposal.h"
#include "TessaloomLayout/model/DeviceLayoutState.h"
#include "TessaloomLayout/model/Layout.h"
#include "platform/plist/PlistValue.h"

namespace tessaloom::encoders::RicherLayoutDraftEncoder {

// The proposal rewritten so that every draft folder carries its "uniqueIdentifier" in the
// payload, is pinned on its Home page under "folder:" and its UUID, has a fixed folder
// location, and appears in the expected returned order as the record expected back.
// `folderBindings` maps each draft folder id to its UUID text. With `authoredTarget` the
// proposal also carries the captured folder records of the read and the baseline and
// `profile`. Throws invalidFolderIdentityBinding for every disagreement; errors of the
// canonical form, of the projection, of the folder packing and of serialising a matched
// baseline record pass through unchanged.
RicherLayoutDraftProposal bindFolderIdentities(const RicherLayoutDraftProposal& proposal,
                                               const model::DeviceLayoutState& readState, const model::Layout& read,
                                               const model::Layout& baseline,
                                               const model::DeviceLayoutState& baselineState,
                                               const model::Layout& draft, const UUIDBindings& folderBindings,
                                               bool authoredTarget,
                                               std::optional<RicherAuthoredTargetProposalProfile> profile);

// Every string under a "displayIdentifier" or "uniqueIdentifier" key, anywhere in the
// value, duplicates kept.
std::vector<std::string> capturedIdentifiers(const plist::Value& value);

// Whether `candidate` is a folder record holding the same as `record` once each folder
// page is cut after its last app (trailing empty slots dropped). Pages of more than 9
// entries, and any other shape, give false. Passes on an error of the canonical form.
bool folderRecordsEquivalent(const plist::Dictionary& record, const plist::Value& candidate);

// An authored target: a draft whose folders are all bound, encoded with the core steps and
// bound with bindFolderIdentities; the installed apps the Home Screen does not show are
// listed under the payload's "ignored".
RicherLayoutDraftProposal encodeAuthoredTarget(const model::DeviceLayoutState& sourceState, const model::Layout& read,
                                               const model::Layout& draft, const model::Layout& baseline,
                                               const model::DeviceLayoutState& baselineState,
                                               const UUIDBindings& trialPageUUIDBindings, const IDSet& fixedAppIDs,
                                               const UUIDBindings& folderUniqueIdentifierBindings);

// For a draft that only moves one app between the Dock and a Home page: the id of the one
// small widget on that page, or nothing when the page shows no widget. Every other draft
// is refused with bankNotEmpty.
IDSet movableCapturedWidgetIDs(const model::Layout& read, const model::Layout& baseline, const model::Layout& draft);

}  // namespace tessaloom::encoders::RicherLayoutDraftEncoder
