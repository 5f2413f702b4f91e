// Capture import: any input either imports or fails with one of the errors the import
// documents; anything else escaping is a finding. An import that succeeds has an icon
// result for every app of its layout.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "TessaloomLayout/model/CaptureImport.h"
#include "TessaloomLayout/model/InstalledAppInventory.h"
#include "TessaloomLayout/model/SpringBoardImporter.h"
#include "platform/plist/PlistCodec.h"

using namespace tessaloom;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    const model::ImportedCustomization imported =
        model::SpringBoardCaptureImporter::importCapture(std::span<const uint8_t>(data, size));
    for (const model::App& app : imported.layout.apps.get())
      if (!imported.icons.contains(app.id)) std::abort();
  } catch (const model::CaptureImportError&) {
  } catch (const model::SpringBoardImportError&) {
  } catch (const model::InstalledAppInventoryImportError&) {
  } catch (const plist::PlistError&) {
  }
  return 0;
}
