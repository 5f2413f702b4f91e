// Canonical property-list check: any input either fails with ApplyRecoveryError
// (invalidState) or gives canonical bytes; the same content written again as a binary
// property list must give the same canonical bytes.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "TessaloomLayout/model/ApplyRecoveryError.h"
#include "TessaloomLayout/model/CanonicalPropertyList.h"
#include "platform/plist/PlistCodec.h"

using namespace tessaloom;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> input(data, size);
  std::vector<uint8_t> canonical;
  try {
    canonical = model::canonicalizePropertyListData(input);
  } catch (const model::ApplyRecoveryError& error) {
    if (error.errorCase() != model::ApplyRecoveryError::Case::invalidState) std::abort();
    return 0;
  }
  if (canonical.empty()) std::abort();

  // Shared binary objects are written once per occurrence, so the copy may outgrow the
  // size limit; only a copy within it has to be accepted.
  const std::vector<uint8_t> rewritten = plist::writeBinary(model::readCheckedPropertyList(input));
  if (rewritten.size() > model::kCanonicalPropertyListMaxBytes) return 0;
  if (model::canonicalizePropertyListData(rewritten) != canonical) std::abort();
  return 0;
}
