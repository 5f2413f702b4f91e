// Richer proposals before and after folder binding, for the tests of the folder passes and
// the authored target: the proposal the core richer encoder gives for a draft of a
// captured Home Screen, trial page identities for every page, Reads whose inventory lets
// apps leave the Home Screen, and the pieces of a bound proposal a test looks at.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "TessaloomLayout/encoders/RicherLayoutDraftEncoder.h"
#include "TessaloomLayout/model/Layout.h"
#include "platform/plist/PlistValue.h"
#include "test-support/EncoderFixtures.h"

namespace tessaloom::testing {

// A version 4 UUID text, distinct for each n, in lower case: "00000000-0000-4000-8000-" and
// n as 12 hexadecimal digits.
std::string uuidText(uint64_t n);

// The id of the layout's folder with that name; throws std::invalid_argument when there is
// none.
std::string folderIDNamed(const model::Layout& layout, const std::string& name);

// The proposal of the ordinary richer encoding of `draft` against the read layout of
// `home` (also its baseline), with trial bindings for the pages of both, before any
// folder is bound.
encoders::RicherLayoutDraftProposal unboundProposal(const CapturedHomeScreen& home, const model::Layout& draft,
                                                    const encoders::RicherLayoutDraftEncoder::IDSet& fixedAppIDs = {});

// The payload's dictionary; an empty one when it does not read as a dictionary.
plist::Dictionary payloadDictionary(const encoders::RicherLayoutDraftProposal& proposal);

// The lists of the payload as the phone reads them: "buttonBar", then each "iconLists" list.
plist::Array payloadLists(const encoders::RicherLayoutDraftProposal& proposal);

// The projection of each list of the proposal's expected returned order with the draft's
// apps: what the payload's lists hold before folders get their identities.
plist::Array projectedExpectedLists(const encoders::RicherLayoutDraftProposal& proposal, const model::Layout& draft);

// `home` as a Read with an installed-app inventory that also records the given Home Screen
// apps, so that a draft may move them into the App Bank: `installed` installed apps the
// Home Screen lacks ("com.example.installed0", ...) wait in the App Bank.
CapturedHomeScreen withInventoryRecording(const CapturedHomeScreen& home, const std::vector<std::string>& homeAppIDs,
                                          int installed);

// The lists with "uniqueIdentifier" removed from every top-level folder record.
plist::Array withoutFolderIdentities(plist::Array lists);

}  // namespace tessaloom::testing
