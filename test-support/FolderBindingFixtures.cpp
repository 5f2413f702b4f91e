/*
 * Produces richer proposals with no folder bound yet and cuts them into pieces that can be
 * compared. unboundProposal runs the encoder on a captured Home Screen and a draft. payloadLists
 * reads the lists out of the resulting payload, and projectedExpectedLists derives the matching
 * lists from the expected order. withoutFolderIdentities strips what binding adds, so that lists
 * from before and after it can be set side by side.
 */
#include "test-support/FolderBindingFixtures.h"

#include <cstdio>
#include <stdexcept>

#include "TessaloomLayout/encoders/RawItemRecordProjection.h"
#include "TessaloomLayout/model/InstalledAppInventory.h"
#include "TessaloomLayout/reading/InstalledAppInventoryAugmentation.h"
#include "platform/plist/PlistCodec.h"
#include "test-support/InventoryFixtures.h"

namespace tessaloom::testing {

namespace Encoder = encoders::RicherLayoutDraftEncoder;

// Shares its prefix with trialPageBindings, which counts in decimal: uuidText(1) is also the first
// page's UUID, and uuidText(16), ending in 10, the tenth's. Pick n with that in mind where folder
// and page identities must differ.
std::string uuidText(uint64_t n) {
  char tail[13];
  // Twelve digits hold n up to 2^48 - 1; a larger n would be cut to its leading twelve.
  std::snprintf(tail, sizeof tail, "%012llx", static_cast<unsigned long long>(n));
  return std::string("00000000-0000-4000-8000-") + tail;
}

// Names need not be unique in a layout; the first match wins.
std::string folderIDNamed(const model::Layout& layout, const std::string& name) {
  for (const model::Folder& folder : layout.folders) {
    if (folder.displayName == name) return folder.id;
  }
  throw std::invalid_argument("no folder named " + name);
}

// The captured state and the read layout are each passed twice, because here the phone has not
// changed since the Read.
encoders::RicherLayoutDraftProposal unboundProposal(const CapturedHomeScreen& home, const model::Layout& draft,
                                                    const Encoder::IDSet& fixedAppIDs) {
  return Encoder::encode(home.state, home.read, draft, home.read, {}, std::nullopt, home.state,
                         trialPageBindings({&home.read, &draft}), fixedAppIDs);
}

plist::Dictionary payloadDictionary(const encoders::RicherLayoutDraftProposal& proposal) {
  const plist::Value root = plist::read(proposal.modernWirePayload);
  const plist::Dictionary* dictionary = root.asDictionary();
  // Returned as a copy, since the pointer leads into the local `root`.
  return dictionary ? *dictionary : plist::Dictionary{};
}

plist::Array payloadLists(const encoders::RicherLayoutDraftProposal& proposal) {
  const plist::Dictionary payload = payloadDictionary(proposal);
  plist::Array lists;
  // With a Dock present, list 0 is the Dock and page n is list n + 1; a missing key adds nothing
  // and shifts the rest.
  if (const plist::Value* dock = payload.find("buttonBar")) lists.push_back(*dock);
  if (const plist::Value* pages = payload.find("iconLists"); pages && pages->asArray()) {
    for (const plist::Value& page : *pages->asArray()) lists.push_back(page);
  }
  return lists;
}

plist::Array projectedExpectedLists(const encoders::RicherLayoutDraftProposal& proposal, const model::Layout& draft) {
  encoders::AppIDSet appIDs;
  for (const model::App& app : draft.apps) appIDs.insert(app.id);
  plist::Array lists;
  const plist::Value expected = plist::read(proposal.expectedReturnedOrder);
  // The expected order must read as an array; it is dereferenced without a check.
  for (const plist::Value& list : *expected.asArray()) {
    lists.emplace_back(encoders::projectRawItemList(list, appIDs, {}));
  }
  return lists;
}

CapturedHomeScreen withInventoryRecording(const CapturedHomeScreen& home, const std::vector<std::string>& homeAppIDs,
                                          int installed) {
  std::vector<plist::Value> records;
  // The Home Screen apps are recorded first, each with its identifier as its name, followed by the
  // apps the Home Screen lacks.
  for (const std::string& id : homeAppIDs) records.emplace_back(makeInventoryRecord(id, id));
  for (int i = 0; i < installed; ++i) {
    records.emplace_back(
        makeInventoryRecord("com.example.installed" + std::to_string(i), "Installed " + std::to_string(i)));
  }
  model::Layout imported = home.read;
  const model::Bytes metadata = imported.acquisition->captureMetadata;
  imported.acquisition->captureMetadata = model::Bytes{};
  const model::InstalledAppInventoryReport report =
      model::InstalledAppInventory::makeReport(model::Bytes(makeInventory(records, InventoryFormat::binary)), imported);
  CapturedHomeScreen augmented = home;
  augmented.read = reading::InstalledAppInventoryReports::augmentedLayout(report, imported);
  augmented.read.acquisition->captureMetadata = metadata;
  return augmented;
}

plist::Array withoutFolderIdentities(plist::Array lists) {
  for (plist::Value& list : lists) {
    plist::Array* entries = list.asArray();
    if (!entries) continue;
    for (plist::Value& entry : *entries) {
      const plist::Dictionary* record = entry.asDictionary();
      const plist::Value* listType = record ? record->find("listType") : nullptr;
      // Apps, widgets and entries that are not dictionaries pass through untouched, and folders
      // are not searched inside.
      if (!listType || *listType != plist::Value("folder")) continue;
      plist::Dictionary stripped;
      for (const auto& [key, value] : *record) {
        if (key != "uniqueIdentifier") stripped.set(key, value);
      }
      // `record` points into `entry`, so the copy is finished before this assignment replaces what
      // it points to.
      entry = plist::Value(std::move(stripped));
    }
  }
  return lists;
}

}  // namespace tessaloom::testing
