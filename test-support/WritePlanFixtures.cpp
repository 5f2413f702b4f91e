/*
 * Builds the inputs of write plan tests by changing captured Reads in place of recording new ones.
 * The capture metadata is a property list stored as bytes inside the layout, so a change to it
 * goes through a decode, an edit and a new encoding. The overloads for a whole captured home
 * screen change its Read through the layout overload and then whatever else must agree with it.
 * The plan coordinator is built from parts it gives away but still refers to.
 */
#include "test-support/WritePlanFixtures.h"

#include <utility>
#include <vector>

#include "platform/plist/PlistCodec.h"
#include "test-support/FakeBridgeRunner.h"
#include "test-support/FreshReadFixtures.h"

namespace tessaloom::testing {

namespace {

using plist::Value;

// The capture metadata of the layout, changed by `edit` and stored again. A layout without
// an acquisition throws std::bad_optional_access.
model::Layout withCaptureMetadata(model::Layout layout, void (*edit)(plist::Dictionary&)) {
  model::AcquisitionProvenance& acquisition = layout.acquisition.value();
  Value metadata = plist::read(acquisition.captureMetadata.span());
  // The metadata's root must be a dictionary; `edit` changes it in place.
  edit(*metadata.asDictionary());
  acquisition.captureMetadata = model::Bytes(plist::writeBinary(metadata));
  return layout;
}

// Walks the icon state recursively: an array passes the call to its elements, a record is stamped
// when its identifier matches and is then searched through "iconLists" alone. A match does not end
// the walk, so an app present twice is stamped twice, and an app that is absent leaves the state
// as it was.
void setDate(Value& value, const std::string& appID, double secondsSince2001) {
  if (plist::Array* array = value.asArray()) {
    for (Value& element : *array) setDate(element, appID, secondsSince2001);
  } else if (plist::Dictionary* record = value.asDictionary()) {
    const Value* id = record->find("displayIdentifier");
    if (id && id->asString() && *id->asString() == appID) record->set("iconModDate", Value::date(secondsSince2001));
    // Setting the date may have added an entry to this record, so the size is read again on every
    // pass.
    for (size_t i = 0; i < record->entries().size(); ++i) {
      if (record->entries()[i].first == "iconLists") setDate(record->valueAt(i), appID, secondsSince2001);
    }
  }
}

}  // namespace

model::Layout onApplyIOS(model::Layout layout) {
  // The version stands both in the provenance and in the metadata bytes; changing just one would
  // leave the layout contradicting itself.
  layout.acquisition.value().osVersion = kApplyIOSVersion;
  return withCaptureMetadata(std::move(layout),
                             [](plist::Dictionary& facts) { facts.set("ProductVersion", Value(kApplyIOSVersion)); });
}

CapturedHomeScreen onApplyIOS(CapturedHomeScreen home) {
  home.read = onApplyIOS(std::move(home.read));
  home.state.identity.osVersion = kApplyIOSVersion;
  return home;
}

model::Layout unreviewed(model::Layout layout) {
  return withCaptureMetadata(std::move(layout), [](plist::Dictionary& facts) {
    // The facts are copied into a new dictionary without the one key, so metadata that never had
    // it keeps all its facts.
    plist::Dictionary kept;
    for (const auto& [key, value] : facts) {
      if (key != "BuildVersion") kept.set(key, value);
    }
    facts = std::move(kept);
  });
}

CapturedHomeScreen unreviewed(CapturedHomeScreen home) {
  home.read = unreviewed(std::move(home.read));
  return home;
}

plist::Value withIconModDate(plist::Value iconState, const std::string& appID, double secondsSince2001) {
  setDate(iconState, appID, secondsSince2001);
  return iconState;
}

apply::RicherWritePlanInputs richerPlanInputs(const CapturedHomeScreen& home, const model::Layout& draft,
                                              std::set<std::string> fixedAppIDs,
                                              std::map<std::string, std::string> folderBindings) {
  return {home.state,
          home.read,
          draft,
          trialPageBindings({&home.read, &draft}),
          std::move(fixedAppIDs),
          std::move(folderBindings)};
}

DedicatedPlanCoordinator::DedicatedPlanCoordinator(const model::DeviceLayoutIdentity& identity,
                                                   bool authoredTargetProfile)
    : DedicatedPlanCoordinator(std::make_unique<apply::DedicatedModernApplyTransport>(
                                   std::make_unique<FakeBridgeRunner>(std::make_shared<FakeBridgeRunnerScript>()),
                                   applyReaderConfiguration(identity), authoredTargetProfile),
                               std::make_unique<ScriptedRecoveryStore>()) {}

// The references are taken before the pointers are moved into the coordinator. The members are
// initialised in declaration order, which is why `coordinator` has to stay the last of them.
// Moving a unique_ptr leaves its object where it is, so both references still hold afterwards.
DedicatedPlanCoordinator::DedicatedPlanCoordinator(std::unique_ptr<apply::DedicatedModernApplyTransport> ownedTransport,
                                                   std::unique_ptr<ScriptedRecoveryStore> ownedStore)
    : transport(*ownedTransport), store(*ownedStore), coordinator(std::move(ownedTransport), std::move(ownedStore)) {}

}  // namespace tessaloom::testing
