// Reads of one small Home Screen, with and without an installed-app inventory, imported
// the way a real capture is, for the inventory evidence tests.
#pragma once

#include <vector>

#include "TessaloomLayout/model/CaptureImport.h"
#include "platform/plist/PlistValue.h"
#include "test-support/CaptureFixtures.h"

namespace tessaloom::testing {

// The Home Screen of makeSmallIconState(): com.example.dock in the Dock, com.example.mail
// and com.example.notes on the one page.
model::ImportedCustomization importRead(const CaptureEnvelopeParts& parts = {});

// Records of the three Home Screen apps and of com.example.maps, which the Home Screen
// lacks: the one candidate.
std::vector<plist::Value> smallInventoryRecords();

// A Read whose envelope carries these records as its installed-app inventory.
model::ImportedCustomization importInventoryRead(const std::vector<plist::Value>& records = smallInventoryRecords(),
                                                 CaptureEnvelopeParts parts = {});

}  // namespace tessaloom::testing
