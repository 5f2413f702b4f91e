// The result of a richer encoding: a modern icon-state payload that pins chosen apps,
// widgets and folders to exact cells under trial page identities, beside the
// returned-order lists the phone is expected to give back. Immutable values; the
// refusals of the richer encoder are editor::RicherLayoutDraftEncoderError.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "TessaloomLayout/model/LayoutElements.h"
#include "TessaloomLayout/projections/RicherNativeGeometryWitness.h"
#include "TessaloomLayout/reading/ReturnedOrderDraftOperations.h"

namespace tessaloom::encoders {

// An app pinned to one Home Screen cell (always one cell wide and high).
struct RicherLayoutFixedLocation {
  std::string appID;
  std::string pageID;
  int64_t row = 0;
  int64_t column = 0;
  int64_t cellIndex = 0;  // row × grid columns + column

  bool operator==(const RicherLayoutFixedLocation&) const = default;
};

// A widget pinned to its cells, keyed in the payload by its display identifier.
struct RicherLayoutFixedWidgetLocation {
  std::string widgetID;
  std::string displayIdentifier;
  std::string pageID;
  model::CellRect cells;
  int64_t cellIndex = 0;

  bool operator==(const RicherLayoutFixedWidgetLocation&) const = default;
};

// A folder pinned to one cell under the UUID the phone is to keep for it.
struct RicherLayoutFixedFolderLocation {
  std::string localFolderID;
  std::string uniqueIdentifier;
  std::string pageID;     // "dock" for a folder in the Dock
  int64_t row = 0;        // 0 in the Dock
  int64_t column = 0;     // the Dock index in the Dock
  int64_t cellIndex = 0;  // row × 4 + column
  // The folder record expected back from the phone, as a binary property list.
  std::vector<uint8_t> expectedRawRecord;

  // The key of the pin in a page's "fixedLocations": "folder:" and the UUID.
  std::string fixedLocationKey() const { return "folder:" + uniqueIdentifier; }

  bool operator==(const RicherLayoutFixedFolderLocation&) const = default;
};

// A captured folder record tied to its local folder.
struct RicherLayoutDraftSourceFolderRecordBinding {
  std::string localFolderID;
  std::vector<uint8_t> rawRecord;  // binary property list

  bool operator==(const RicherLayoutDraftSourceFolderRecordBinding&) const = default;
};

// How far the write may move widgets.
enum class RicherWidgetPlacementScope { none, observedSmallSamePage, hostOnlySmallWidgets, hostOnlyLargerWidgets };

enum class RicherAuthoredTargetProposalProfile { dedicatedTrial, ordinaryApply };

struct RicherLayoutDraftProposal {
  std::vector<uint8_t> modernWirePayload;
  std::vector<uint8_t> expectedReturnedOrder;
  std::string sourceCaptureID;
  std::map<std::string, std::string> trialPageUUIDBindings;
  std::vector<std::string> baselinePageIDs;
  std::vector<std::string> draftPageIDs;
  std::set<std::string> fixedAppIDs;
  std::set<std::string> changedPositionAppIDs;
  std::vector<RicherLayoutFixedLocation> fixedLocations;
  std::vector<RicherLayoutFixedWidgetLocation> fixedWidgetLocations;
  std::vector<RicherLayoutFixedFolderLocation> fixedFolderLocations;
  std::optional<std::vector<RicherLayoutDraftSourceFolderRecordBinding>> authoredTargetSourceFolderBindings;
  std::optional<std::vector<RicherLayoutDraftSourceFolderRecordBinding>> authoredTargetCapturedSourceFolderBindings;
  std::optional<RicherAuthoredTargetProposalProfile> authoredTargetProposalProfile;
  std::optional<std::vector<uint8_t>> librarySourceIconState;
  std::set<std::string> changedPositionWidgetIDs;
  RicherWidgetPlacementScope widgetPlacementScope = RicherWidgetPlacementScope::none;
  std::optional<projections::RicherNativeGeometryWitness> nativeGeometryWitness;
  reading::ReturnedOrderDraftOperationSet operations;
  std::vector<std::string> changedPageIDs;
  std::vector<std::string> removedPageIDs;
  bool geometryReadbackAvailable = false;
  bool wholeGeometryExact = false;
  bool exactRecoveryAvailable = false;
  bool needsDeviceValidation = true;

  // A copy with both payloads replaced and the read-back facts reset: no geometry
  // read-back, not exact, no exact recovery, device validation needed.
  RicherLayoutDraftProposal replacingPayloads(std::vector<uint8_t> payload, std::vector<uint8_t> expected) const {
    RicherLayoutDraftProposal copy = *this;
    copy.modernWirePayload = std::move(payload);
    copy.expectedReturnedOrder = std::move(expected);
    copy.resetReadbackFacts();
    return copy;
  }

  // As replacingPayloads, with the fixed folder locations replaced too and the authored
  // profile and library source state dropped.
  RicherLayoutDraftProposal replacingFolderPayload(std::vector<uint8_t> payload, std::vector<uint8_t> expected,
                                                   std::vector<RicherLayoutFixedFolderLocation> folders) const {
    RicherLayoutDraftProposal copy = replacingPayloads(std::move(payload), std::move(expected));
    copy.fixedFolderLocations = std::move(folders);
    copy.authoredTargetProposalProfile.reset();
    copy.librarySourceIconState.reset();
    return copy;
  }

  // Every field, in declared order; sets compare as sets, lists in order.
  bool operator==(const RicherLayoutDraftProposal&) const = default;

 private:
  void resetReadbackFacts() {
    geometryReadbackAvailable = false;
    wholeGeometryExact = false;
    exactRecoveryAvailable = false;
    needsDeviceValidation = true;
  }
};

}  // namespace tessaloom::encoders
