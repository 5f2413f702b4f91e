// Reads, drafts and coordinators for the write plans' tests: captures moved to the iOS
// version Apply takes, a Read whose installed-app evidence cannot be reviewed, icon
// states whose app records carry icon modification dates, and a coordinator over the
// real apply transport on a runner that is never asked (ScriptedCoordinator.h has the
// one over the scripted transport).
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>

#include "TessaloomLayout/apply/ApplyRecoveryCoordinator.h"
#include "TessaloomLayout/apply/DedicatedModernApplyTransport.h"
#include "TessaloomLayout/model/Layout.h"
#include "platform/plist/PlistValue.h"
#include "test-support/EncoderFixtures.h"
#include "test-support/ScriptedRecoveryStore.h"

namespace tessaloom::testing {

// The iOS version the capture fixtures are moved to: the one Apply is made for.
inline constexpr const char* kApplyIOSVersion = "27.0.1";

// The capture on kApplyIOSVersion: the phone's identity, the provenance and the capture
// metadata alike. A draft made from the Read needs the same change to keep its capture.
CapturedHomeScreen onApplyIOS(CapturedHomeScreen home);
model::Layout onApplyIOS(model::Layout layout);

// The Read with "BuildVersion" gone from its capture metadata: it still names its phone,
// but its installed-app evidence can no longer be reviewed for that phone.
model::Layout unreviewed(model::Layout layout);
CapturedHomeScreen unreviewed(CapturedHomeScreen home);

// `iconState` with "iconModDate" set to `secondsSince2001` on every record (folder
// contents included) whose "displayIdentifier" is `appID`.
plist::Value withIconModDate(plist::Value iconState, const std::string& appID, double secondsSince2001);

// The plan's inputs for `draft` of `home`: a trial page UUID for every page of both.
apply::RicherWritePlanInputs richerPlanInputs(const CapturedHomeScreen& home, const model::Layout& draft,
                                              std::set<std::string> fixedAppIDs,
                                              std::map<std::string, std::string> folderBindings = {});

// A coordinator over the dedicated transport for `identity` (its runner has nothing to
// answer: a plan never runs the worker) and a scripted store.
struct DedicatedPlanCoordinator {
  explicit DedicatedPlanCoordinator(const model::DeviceLayoutIdentity& identity, bool authoredTargetProfile = true);
  apply::DedicatedModernApplyTransport& transport;
  ScriptedRecoveryStore& store;
  apply::ApplyRecoveryCoordinator coordinator;

 private:
  DedicatedPlanCoordinator(std::unique_ptr<apply::DedicatedModernApplyTransport> ownedTransport,
                           std::unique_ptr<ScriptedRecoveryStore> ownedStore);
};

}  // namespace tessaloom::testing
