/*
 * Feeds test data to the capture importer as encoded envelope bytes, not as ready-made model
 * objects. An inventory read first encodes its records into the envelope parts and then takes the
 * same path as a plain read.
 */
#include "test-support/InventoryReadFixtures.h"

#include "test-support/InventoryFixtures.h"

namespace tessaloom::testing {

model::ImportedCustomization importRead(const CaptureEnvelopeParts& parts) {
  return model::SpringBoardCaptureImporter::importCapture(makeCaptureEnvelopeBytes(parts));
}

std::vector<plist::Value> smallInventoryRecords() {
  return {plist::Value(makeInventoryRecord("com.example.dock", "Dock")),
          plist::Value(makeInventoryRecord("com.example.mail", "Mail")),
          plist::Value(makeInventoryRecord("com.example.notes", "Notes")),
          plist::Value(makeInventoryRecord("com.example.maps", "Maps"))};
}

model::ImportedCustomization importInventoryRead(const std::vector<plist::Value>& records, CaptureEnvelopeParts parts) {
  // Replaces any inventory the caller had put in `parts`; the other parts stay as given.
  parts.installedApps = makeInventory(records);
  return importRead(parts);
}

}  // namespace tessaloom::testing
