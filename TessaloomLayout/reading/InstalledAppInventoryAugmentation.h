// What is done with an installed-app inventory report after it is made: the layout gains
// the report's candidate apps in its App Bank and records the raw inventory; the check that
// a layout already carries exactly that augmentation; the decision whether a draft's Apply
// needs inventory evidence its Read lacks; and attaching the inventory of a second Read to
// the Read the owner accepted, once both are shown to be of one unchanged iPhone.
//
// Every operation is a pure function of its arguments and leaves them untouched.
#pragma once

#include <optional>

#include "TessaloomLayout/model/CaptureImport.h"
#include "TessaloomLayout/model/InstalledAppInventory.h"
#include "TessaloomLayout/model/Layout.h"
#include "platform/errors/DomainError.h"

namespace tessaloom::reading {

enum class InstalledAppInventoryAugmentationErrorCase {
  missingCaptureIdentity,
  missingDeviceIdentity,
  deviceMismatch,
  captureChanged,
  missingInventory,
  invalidInventory,
};

// Why the inventory of a second Read could not be attached; `what()` is the sentence
// shown to the owner.
class InstalledAppInventoryAugmentationError : public DomainError<InstalledAppInventoryAugmentationErrorCase> {
 public:
  explicit InstalledAppInventoryAugmentationError(Case errorCase) noexcept : DomainError(errorCase) {}

  static const char* description(Case errorCase) noexcept;
  const char* what() const noexcept override { return description(errorCase()); }

  bool operator==(const InstalledAppInventoryAugmentationError& other) const noexcept {
    return errorCase() == other.errorCase();
  }
};

namespace InstalledAppInventoryReports {

// The layout's acquisition with the report's raw inventory recorded and every candidate id
// not yet listed appended to `inventoryAppIDs`; none for a layout without acquisition.
std::optional<model::AcquisitionProvenance> augmentedAcquisition(const model::InstalledAppInventoryReport& report,
                                                                 const model::Layout& layout);

// The layout with each candidate app defined and placed at the end of the App Bank (an
// identical definition already there is kept), and its acquisition augmented. Applied to
// its own result it changes nothing. Throws InstalledAppInventoryImportError
// (augmentationConflict) for a candidate without bundle identifier, a different
// definition under a candidate's id, another app with a candidate's bundle identifier, or
// a candidate id on the Home Screen.
model::Layout augmentedLayout(const model::InstalledAppInventoryReport& report, const model::Layout& layout);

// Whether the layout is the report's matching layout augmented by exactly this report:
// its last apps and App Bank items are the candidates, in order, and the rest is the
// matching layout with the augmented acquisition.
bool isAppliedTo(const model::InstalledAppInventoryReport& report, const model::Layout& layout);

// The matching layout augmented; an already augmented layout unchanged. Throws
// InstalledAppInventoryImportError: foreignLayout for any other layout, or
// augmentationConflict as augmentedLayout.
model::Layout augment(const model::InstalledAppInventoryReport& report, const model::Layout& layout);

// The matching layout with the raw inventory recorded in its acquisition (a layout without
// acquisition as it is). Throws InstalledAppInventoryImportError (foreignLayout) for any
// other layout.
model::Layout attachRawInventory(const model::InstalledAppInventoryReport& report, const model::Layout& layout);

// The accepted Read with the installed-app evidence of the inventory Read: both Reads
// must carry a capture id, come from the same iPhone and hold the same icon state and
// metrics. The layout is not augmented; the candidates stay in the returned report.
// Throws InstalledAppInventoryAugmentationError, whatever failed below.
model::ImportedCustomization make(const model::ImportedCustomization& acceptedRead,
                                  const model::ImportedCustomization& inventoryRead);

}  // namespace InstalledAppInventoryReports

namespace InstalledAppInventoryAugmentation {

// Whether the draft's Apply needs installed-app evidence that the baseline Read lacks:
// the baseline is a Read without inventory bytes and the draft creates or removes a
// folder, changes a folder's members, changes the App Bank or places an app that the
// inventory added.
bool isRequired(const model::Layout& baseline, const model::Layout& draft);

}  // namespace InstalledAppInventoryAugmentation

}  // namespace tessaloom::reading
