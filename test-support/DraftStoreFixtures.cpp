/*
 * Builds the Reads, saved drafts and opaque records that store tests work on. A hand-built layout
 * goes through asRead, which lends it the provenance and opaque state of a captured layout.
 * makeDraftSnapshot then copies such a Read twice, as source and as draft, and edits the draft
 * alone. The capture ID ties the parts together: the snapshot takes it from the Read's
 * acquisition, so `read` must have one.
 */
#include "test-support/DraftStoreFixtures.h"

#include "platform/plist/PlistCodec.h"
#include "test-support/LayoutBuilder.h"

namespace tessaloom::testing {

using namespace model;

Layout asRead(Layout layout, const CapturedDeviceFacts& facts, const std::string& captureID,
              const std::optional<plist::Value>& metadata) {
  // Built just for its acquisition and opaque state; its own apps and pages are dropped.
  const Layout captured = makeCapturedLayout(facts);
  AcquisitionProvenance provenance = *captured.acquisition;
  provenance.captureID = captureID;
  // Without `metadata`, the dictionary makeCapturedLayout wrote stays in place.
  if (metadata) provenance.captureMetadata = Bytes(plist::writeBinary(*metadata));
  layout.acquisition = std::move(provenance);
  layout.opaqueState = captured.opaqueState;
  return layout;
}

Layout sampleRead(const CapturedDeviceFacts& facts, const std::string& captureID) {
  Layout layout = LayoutBuilder({4, 6}, 4)
                      .apps({"a", "b", "c", "d"})
                      .folder("f", "Folder", {{"c", "d"}})
                      .page("p1", {at(Item::app("a"), 0, 0), at(Item::folder("f"), 1, 0)})
                      .dock({Item::app("b")});
  return asRead(std::move(layout), facts, captureID);
}

model::DeviceLayoutIdentity identityOf(const CapturedDeviceFacts& facts) {
  return {facts.uniqueDeviceID, facts.productType, facts.productVersion, facts.buildVersion};
}

stores::LocalDraftSnapshot makeDraftSnapshot(const Layout& read, double savedAt) {
  stores::LocalDraftSnapshot snapshot;
  snapshot.savedAt = savedAt;
  snapshot.captureID = read.acquisition->captureID;
  snapshot.identity = identityOf();
  snapshot.source = read;
  snapshot.draft = read;
  // The search covers the first page alone, so `read` needs at least one page, and the draft
  // equals the source when app "a" is not on it.
  auto& pages = snapshot.draft.pages.edit();
  for (Placement& placement : pages.front().placements.edit()) {
    // In sampleRead's grid of 4 columns and 6 rows, (3, 5) is the last cell, clear of the folder
    // at (1, 0).
    if (placement.item == Item::app("a")) placement = at(Item::app("a"), 3, 5, 1, 1, PlacementOrigin::manualDraft);
  }
  // One icon of each kind, so that a store has both an available and an unavailable result to
  // keep.
  snapshot.icons.emplace("com.example.a", AppIconResult::available(AppIcon{Bytes::fromString("png-a"), 60, 60}));
  snapshot.icons.emplace("com.example.b", AppIconResult::unavailable(IconUnavailableReason::notReturned));
  return snapshot;
}

Bytes folderRecord(const std::string& uniqueIdentifier) {
  return Bytes(plist::writeBinary(plist::Value(
      plist::Dictionary{{"listType", plist::Value("folder")}, {"uniqueIdentifier", plist::Value(uniqueIdentifier)}})));
}

Bytes widgetRecord(const std::string& displayIdentifier) {
  return Bytes(plist::writeBinary(plist::Value(plist::Dictionary{
      {"iconType", plist::Value("custom")}, {"displayIdentifier", plist::Value(displayIdentifier)}})));
}

}  // namespace tessaloom::testing
