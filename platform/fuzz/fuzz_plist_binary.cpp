// Binary property-list reader: any input either fails with PlistError or gives a value
// that the writer turns into bytes the reader reads back as the same value.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "platform/plist/PlistCodec.h"

using namespace tessaloom::plist;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Value value;
  try {
    value = readBinary(std::span<const uint8_t>(data, size));
  } catch (const PlistError&) {
    return 0;
  }
  const std::vector<uint8_t> written = writeBinary(value);
  // Shared objects are written once per occurrence, so the copy may be larger than the
  // input; only the size bound is relaxed for reading it back.
  ReadLimits limits;
  limits.maxBytes = written.size();
  if (!(readBinary(written, limits) == value)) std::abort();
  return 0;
}
