// What the live read coordinator asks of a reader. Every reader reads the phone; a reader
// may also read the installed-app inventory and prune older captures, and the coordinator
// finds out which by asking for the other two interfaces.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "TessaloomLayout/model/CaptureImport.h"
#include "platform/exec/Task.h"

namespace tessaloom::reading {

class LiveCustomizationReading {
 public:
  virtual ~LiveCustomizationReading() = default;
  // One read of the phone. Throws a LiveCustomizationReadError, or exec::Cancelled when
  // the task was stopped.
  virtual exec::Task<model::ImportedCustomization> read() = 0;
};

class LiveCustomizationInventoryReading {
 public:
  virtual ~LiveCustomizationInventoryReading() = default;
  // A read of the phone for its installed-app inventory, which travels inside the capture.
  virtual exec::Task<model::ImportedCustomization> readInstalledAppInventory() = 0;
};

class LiveCustomizationCaptureRetaining {
 public:
  virtual ~LiveCustomizationCaptureRetaining() = default;
  // Prunes captures older than the one named `keptCaptureIdentifier` (the 32 hexadecimal
  // characters of its folder's name), keeping those `furtherKeptIdentifiers` yields, and
  // returns the names of the folders removed. Blocks: call it off the main executor.
  virtual std::vector<std::string> retainCaptures(const std::string& keptCaptureIdentifier,
                                                  std::function<std::vector<std::string>()> furtherKeptIdentifiers) = 0;
};

}  // namespace tessaloom::reading
